// The running system's numbers, against those the system keeps in its
// registry (on Windows 10 and later GetVersionEx would report an older
// release to a program without a manifest entry for it).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

#include "SystemDescription.h"
#include "SystemVersionWin.h"

namespace {

// Opens the system's version key read-only; if that fails, key_ stays null and Open reports it.
class CurrentVersionKey {
 public:
  CurrentVersionKey() {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~CurrentVersionKey() {
    if (key_) RegCloseKey(key_);
  }
  bool Open() const { return key_ != nullptr; }
  bool Dword(const wchar_t* name, DWORD* value) const {
    // The buffer holds one DWORD, so a longer value fails the query, and any type other than
    // REG_DWORD is rejected.
    DWORD size = sizeof *value, type = 0;
    return RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
  }
  std::wstring Text(const wchar_t* name) const {
    wchar_t text[128] = {};
    // One wchar is held back so the zeroed buffer stays terminated even when the stored text has
    // no null; a longer value fails and gives an empty string.
    DWORD size = sizeof text - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      return {};
    }
    return text;
  }

 private:
  HKEY key_ = nullptr;
};

TEST(RunningSystemVersion, TheNumbersTheSystemKeepsForItself) {
  CurrentVersionKey key;
  ASSERT_TRUE(key.Open());
  DWORD major = 0, minor = 0;
  // Windows 10 and later keep the numbers apart; older releases as "6.1".
  if (!key.Dword(L"CurrentMajorVersionNumber", &major) || !key.Dword(L"CurrentMinorVersionNumber", &minor)) {
    const std::wstring version = key.Text(L"CurrentVersion");
    // "6.1" gives major 6 and minor 1; anything with fewer than two numbers stops the test.
    ASSERT_EQ(swscanf(version.c_str(), L"%lu.%lu", &major, &minor), 2) << "no version in the registry";
  }
  const std::wstring build = key.Text(L"CurrentBuildNumber");
  ASSERT_FALSE(build.empty());
  // With no service pack value this is empty, and the expected service pack is then empty too.
  const std::wstring servicePack = key.Text(L"CSDVersion");

  const zorv::web::SystemVersion v = zorv::web::RunningSystemVersion();
  EXPECT_EQ(v.platform, zorv::web::kPlatformWindowsNT);
  EXPECT_EQ(v.major, major);
  EXPECT_EQ(v.minor, minor);
  // _wtoi turns a build text such as "7601" into 7601.
  EXPECT_EQ(v.build, static_cast<std::uint32_t>(_wtoi(build.c_str())));
  EXPECT_EQ(v.servicePack, std::string(servicePack.begin(), servicePack.end()));
  // For 6, 1 and build 7601 this gives " (Version 6.1 build 7601)".
  const std::string tail = " (Version " + std::to_string(major) + "." + std::to_string(minor) + " build " +
                           std::to_string(_wtoi(build.c_str())) + ")";
  const std::string text = zorv::web::DescribeSystem(v);
  // The min stops substr from starting before the text when the text is shorter than the tail; the
  // whole text is then compared instead.
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
  std::printf("this system: %s\n", text.c_str());
}

}  // namespace
