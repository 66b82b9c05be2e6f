#include <windows.h>
#include <io.h>
#include <shlobj.h>

#include <cerrno>
#include <vector>

#include "Files.h"
#include "Platform.h"
#include "WideText.h"

namespace zorv::platform {

bool LocalTime(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

int SyncFile(std::FILE* f) { return _commit(_fileno(f)) == 0 ? 0 : errno; }

std::string UserDataBase() {
  // The user's roaming application data, as the shell knows it (made when
  // missing); the variable only when the shell cannot say, since a process
  // may have been started with another. Both wide: a user folder such as
  // "C:\Users\Łukasz" has letters the system's code page may lack.
  wchar_t wide[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, wide)))
    return win32::Narrow(wide);
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData && *appData) return win32::Narrow(appData);
  return "";
}

std::string ProgramFolder() {
  // Paths past MAX_PATH exist; grow until the whole name fits.
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return "";
    if (n < name.size()) return files::FolderOf(win32::Narrow(std::wstring_view(name.data(), n)));
    name.resize(name.size() * 2);
  }
}

}  // namespace zorv::platform
