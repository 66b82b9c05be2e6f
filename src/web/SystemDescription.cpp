#include "SystemDescription.h"

namespace zorv::web {
namespace {

// The 9x family kept the release in the build number's high half.
constexpr std::uint32_t kBuild9xMask = 0xFFFF;

std::string Windows9xName(std::uint32_t major, std::uint32_t minor) {
  if (major != 4) return "Unknown Win32 ";
  switch (minor) {
    case 0: return "Windows 95 ";
    case 10: return "Windows 98 ";
    case 90: return "Windows ME ";
    default: return "";
  }
}

// The list stops where the maker's support stopped naming releases: every
// 6.x is reported as Vista and anything newer as unknown, which is what the
// support staff's records are sorted by.
std::string WindowsNTName(std::uint32_t major, std::uint32_t minor) {
  if (major <= 4) return "Windows NT " + std::to_string(major) + "." + std::to_string(minor) + " ";
  if (major == 5) {
    switch (minor) {
      case 0: return "Windows 2000 ";
      case 1: return "Windows XP ";
      case 2: return "Windows Server 2003 ";
      default: return "";
    }
  }
  if (major == 6) return "Windows Vista ";
  return "Unknown WinNT ";
}

}  // namespace

std::string DescribeSystem(const SystemVersion& v) {
  std::string name;
  std::uint32_t build = v.build;
  if (v.platform == kPlatformWindows9x) {
    name = Windows9xName(v.major, v.minor);
    build &= kBuild9xMask;
  } else if (v.platform == kPlatformWindowsNT) {
    name = WindowsNTName(v.major, v.minor);
  } else {
    name = "Unknown Windows Platform ";
  }
  return name + v.servicePack + " (Version " + std::to_string(v.major) + "." + std::to_string(v.minor) + " build " +
         std::to_string(build) + ")";
}

}  // namespace zorv::web
