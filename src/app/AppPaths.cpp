#include "AppPaths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zorv {

namespace {
constexpr const char* kDataSubfolder = "Zorvane/ZorvBSL";
constexpr int kLegacyPortCount = 16;  // /dev/ttyS0 .. /dev/ttyS15
}  // namespace

std::string DefaultDataFolder() {
  std::error_code ec;
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".local/share";
  }
  if (!base.empty()) {
    const fs::path folder = base / kDataSubfolder;
    fs::create_directories(folder, ec);
    if (!ec) return folder.string();
  }
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec).string() : self.parent_path().string();
}

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> ports;
  std::error_code ec;
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) ports.push_back(entry.path().string());
    }
  }
  std::sort(ports.begin(), ports.end());
  for (int i = 0; i < kLegacyPortCount; ++i) {
    const std::string path = "/dev/ttyS" + std::to_string(i);
    if (fs::exists(path, ec)) ports.push_back(path);
  }
  return ports;
}

}  // namespace zorv
