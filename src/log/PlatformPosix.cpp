#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Files.h"
#include "Platform.h"

namespace zorv::platform {

bool LocalTime(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

int SyncFile(std::FILE* f) { return ::fsync(fileno(f)) == 0 ? 0 : errno; }

std::string UserDataBase() {
  // A relative XDG_DATA_HOME names no folder of the user's (it would move
  // with the working folder), so it counts as unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return files::Join(home, ".local/share");
  }
  return "";
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : files::FolderOf(files::NameOf(self));
}

}  // namespace zorv::platform
