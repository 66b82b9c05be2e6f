// Where the updater keeps its error file, settings files and snapshots: the
// one folder that the window and zorvbsl-cli both find, so that a run cut off
// in one is finished by the other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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
