#include <windows.h>
#include <io.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Platform.h"

namespace zorv::platform {

bool LocalTime(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

int SyncFile(std::FILE* f) { return _commit(_fileno(f)) == 0 ? 0 : errno; }

std::string UserDataBase() {
  // The user's roaming application data, as the shell knows it (made when
  // missing); the variable only when the shell cannot say, since a process
  // may have been started with another.
  wchar_t wide[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, wide))) {
    // The rest of the program names files in the system's code page; a
    // folder that code page cannot spell is no folder it could open.
    char narrow[MAX_PATH * 2] = {};
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow,
                                      static_cast<int>(sizeof narrow), nullptr, &lossy);
    return n > 0 && !lossy ? std::string(narrow) : std::string();
  }
  if (const char* appData = std::getenv("APPDATA"); appData && *appData) return appData;
  return "";
}

std::string ProgramFolder() {
  // Paths past MAX_PATH exist; grow until the whole name fits.
  std::vector<char> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return "";
    if (n < name.size()) return std::filesystem::path(std::string(name.data(), n)).parent_path().string();
    name.resize(name.size() * 2);
  }
}

}  // namespace zorv::platform
