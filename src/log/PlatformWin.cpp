#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Platform.h"

namespace zorv::platform {

bool LocalTime(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

int SyncFile(std::FILE* f) { return _commit(_fileno(f)) == 0 ? 0 : errno; }

std::string UserDataBase() {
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
