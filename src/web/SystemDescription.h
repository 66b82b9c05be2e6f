// The feedback form's "Computer Information": the operating system's name
// and version as the maker's support reads it, made from the numbers the
// system reports. Plain C++, so the rules are tested on every platform; the
// numbers themselves come from the platform's file (win32/SystemVersionWin).
#pragma once

#include <cstdint>
#include <string>

namespace zorv::web {

// The platform families, numbered as the system numbers them.
inline constexpr std::uint32_t kPlatformWin32s = 0;
inline constexpr std::uint32_t kPlatformWindows9x = 1;
inline constexpr std::uint32_t kPlatformWindowsNT = 2;

struct SystemVersion {
  std::uint32_t platform = kPlatformWindowsNT;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  // The service pack as the system names it ("Service Pack 3"), or empty.
  std::string servicePack;
};

// The name of the family and release, the service pack, then
// " (Version {major}.{minor} build {build})".
std::string DescribeSystem(const SystemVersion& version);

}  // namespace zorv::web
