// Where the updater keeps its error file, settings files and snapshots: the
// one folder that the window and zorvbsl-cli both find, so that a run cut off
// in one is finished by the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "AppPaths.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include "TempFolder.h"
#include "TestFiles.h"

using namespace zorv;
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

// The roaming application-data folder as the known-folder call names it, so
// the check does not repeat the call the updater makes.
fs::path RoamingAppData() {
  PWSTR path = nullptr;
  fs::path found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) found = path;
  CoTaskMemFree(path);
  return found;
}

// The data folder follows the user's roaming application data, whatever the
// APPDATA variable of this process says, and is there once named.
TEST(DataFolder, IsZorvaneZorvBSLUnderTheRoamingApplicationData) {
  const fs::path roaming = RoamingAppData();
  ASSERT_FALSE(roaming.empty());
  for (const char* appData : {static_cast<const char*>(nullptr), "C:\\nowhere\\AppData\\Local"}) {
    SCOPED_TRACE(appData ? appData : "APPDATA as the system set it");
    if (appData) _putenv_s("APPDATA", appData);
    const std::string folder = zorv::DefaultDataFolder();
    EXPECT_EQ(fs::path(folder), roaming / "Zorvane" / "ZorvBSL");
    EXPECT_TRUE(folder.ends_with("\\Zorvane\\ZorvBSL")) << folder;
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
  }
}

// The user shell folder value that names the roaming application data, in
// place for one scope: the shell then finds this user's folder there.
class ScopedAppDataFolder {
 public:
  explicit ScopedAppDataFolder(const std::wstring& folder) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    if (RegQueryValueExW(key_, L"AppData", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size);
      had_ = RegQueryValueExW(key_, L"AppData", nullptr, &type_, old_.data(), &size) == ERROR_SUCCESS;
    }
    set_ = RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~ScopedAppDataFolder() {
    if (!key_) return;
    if (had_) {
      RegSetValueExW(key_, L"AppData", 0, type_, old_.data(), static_cast<DWORD>(old_.size()));
    } else {
      RegDeleteValueW(key_, L"AppData");
    }
    RegCloseKey(key_);
  }
  ScopedAppDataFolder(const ScopedAppDataFolder&) = delete;
  ScopedAppDataFolder& operator=(const ScopedAppDataFolder&) = delete;
  bool Set() const { return set_; }

 private:
  static constexpr const wchar_t* kUserShellFolders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key_ = nullptr;
  DWORD type_ = REG_EXPAND_SZ;
  std::vector<BYTE> old_;
  bool had_ = false;
  bool set_ = false;
};

// A user folder named with a letter the Western ANSI code page lacks: the
// data folder is below it, named as UTF-8, and made under that exact name,
// not as "Lukasz" nor left for the program's own folder.
TEST(DataFolder, IsBelowAUserFolderOutsideTheAnsiCodePage) {
  const fs::path user = fs::temp_directory_path() / (L"Łukasz-" + std::to_wstring(GetCurrentProcessId()));
  const fs::path roaming = user / L"AppData" / L"Roaming";
  std::string folder;
  {
    const ScopedAppDataFolder appData(roaming.native());
    ASSERT_TRUE(appData.Set());
    folder = zorv::DefaultDataFolder();
  }
  const std::wstring expected = (roaming / L"Zorvane" / L"ZorvBSL").native();
  const int size = WideCharToMultiByte(CP_UTF8, 0, expected.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string expectedUtf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, expected.c_str(), -1, expectedUtf8.data(), size, nullptr, nullptr);
  EXPECT_EQ(folder, expectedUtf8);
  const DWORD attributes = GetFileAttributesW(expected.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / (L"Lukasz-" + std::to_wstring(GetCurrentProcessId()))));
  std::error_code ec;
  fs::remove_all(user, ec);
}

#else

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

enum class Expect { UnderXdg, UnderHome, ProgramFolder };

struct FolderCase {
  const char* name;
  std::optional<std::string> xdgDataHome;  // "{tmp}" stands for the test's folder
  bool homeSet;
  Expect expect;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class DataFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    tmp_ = zorvtest::MakeTempFolder("zorvpaths");
    ASSERT_FALSE(tmp_.empty());
    // Where nothing can be made: a folder cannot go inside a plain file,
    // whoever runs the test.
    zorvtest::WriteFile(tmp_ / "plain-file", "not a folder\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  std::string Fill(const std::string& value) const {
    std::string out = value;
    if (const auto at = out.find("{tmp}"); at != std::string::npos) out.replace(at, 5, tmp_.string());
    return out;
  }
  fs::path tmp_;
};

TEST_P(DataFolderTest, FollowsTheUsersDataFolderOrTheProgramsOwn) {
  const FolderCase& c = GetParam();
  const fs::path home = tmp_ / "home";
  ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome ? std::optional<std::string>(Fill(*c.xdgDataHome)) : std::nullopt);
  ScopedEnv homeEnv("HOME", c.homeSet ? std::optional<std::string>(home.string()) : std::nullopt);

  const fs::path folder = zorv::DefaultDataFolder();

  switch (c.expect) {
    case Expect::UnderXdg:
      EXPECT_EQ(folder, fs::path(Fill(*c.xdgDataHome)) / "Zorvane" / "ZorvBSL");
      EXPECT_TRUE(fs::is_directory(folder));
      break;
    case Expect::UnderHome:
      EXPECT_EQ(folder, home / ".local" / "share" / "Zorvane" / "ZorvBSL");
      EXPECT_TRUE(fs::is_directory(folder));
      break;
    case Expect::ProgramFolder:
      // The folder this test program was started from.
      EXPECT_TRUE(folder.is_absolute()) << folder;
      EXPECT_TRUE(fs::is_regular_file(folder / "app_paths_tests")) << folder;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DataFolder, DataFolderTest,
    ::testing::Values(
        FolderCase{"XdgDataHome", std::string("{tmp}/xdg"), true, Expect::UnderXdg},
        FolderCase{"XdgDataHomeMissingParents", std::string("{tmp}/a/b/c"), true, Expect::UnderXdg},
        FolderCase{"NoXdgDataHome", std::nullopt, true, Expect::UnderHome},
        FolderCase{"EmptyXdgDataHome", std::string(""), true, Expect::UnderHome},
        // A relative value is no base directory at all: it would name a
        // different folder from every working folder.
        FolderCase{"RelativeXdgDataHome", std::string("relative/data"), true, Expect::UnderHome},
        FolderCase{"UncreatableFolder", std::string("{tmp}/plain-file"), true, Expect::ProgramFolder},
        FolderCase{"NeitherXdgDataHomeNorHome", std::nullopt, false, Expect::ProgramFolder}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
