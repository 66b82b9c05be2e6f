// The base of the updater's data folder pointed at a folder of the test's for
// one scope, so that the data folder's files (the error file, the record of
// the updates) are the test's own: on Linux through XDG_DATA_HOME, on
// Windows through the current user's shell folder for the roaming
// application data, which the shell reads at each call. The Windows one
// changes a setting of the whole user: a test that uses it runs alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace zorvtest {

class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::filesystem::path& folder) {
#ifdef _WIN32
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key_, kAppData, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
      std::wstring old(bytes / sizeof(wchar_t) + 1, L'\0');
      if (RegQueryValueExW(key_, kAppData, nullptr, &type, reinterpret_cast<BYTE*>(old.data()), &bytes) ==
          ERROR_SUCCESS) {
        old.resize(bytes / sizeof(wchar_t));
        while (!old.empty() && old.back() == L'\0') old.pop_back();
        old_ = old;
        oldType_ = type;
      }
    }
    const std::wstring path = folder.wstring();
    RegSetValueExW(key_, kAppData, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
#else
    if (const char* v = ::getenv(kVariable)) old_ = v;
    ::setenv(kVariable, folder.c_str(), 1);
#endif
  }

  ~ScopedDataHome() {
#ifdef _WIN32
    if (!key_) return;
    if (old_) {
      RegSetValueExW(key_, kAppData, 0, oldType_, reinterpret_cast<const BYTE*>(old_->c_str()),
                     static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, kAppData);
    }
    RegCloseKey(key_);
#else
    if (old_) {
      ::setenv(kVariable, old_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
#endif
  }

  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;

 private:
#ifdef _WIN32
  static constexpr const wchar_t* kShellFolders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr const wchar_t* kAppData = L"AppData";
  HKEY key_ = nullptr;
  std::optional<std::wstring> old_;
  DWORD oldType_ = REG_EXPAND_SZ;
#else
  static constexpr const char* kVariable = "XDG_DATA_HOME";
  std::optional<std::string> old_;
#endif
};

}  // namespace zorvtest
