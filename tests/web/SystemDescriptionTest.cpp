/*
 * Checks DescribeSystem, which builds one line from a platform id, major and minor version, build
 * number and an extra text. The line is a release name, a space, the extra text, a space, then the
 * version and build in brackets, so an empty extra leaves two spaces.
 */
#include <gtest/gtest.h>

#include "SystemDescription.h"

using zorv::web::DescribeSystem;
using zorv::web::kPlatformWin32s;
using zorv::web::kPlatformWindows9x;
using zorv::web::kPlatformWindowsNT;
using zorv::web::SystemVersion;

namespace {

TEST(SystemDescription, NamesEachReleaseAsTheSupportRecordsDo) {
  // On the 9x platform only the low 16 bits of the build are printed: 0x12345678 gives 22136 and
  // 0x040A08AE gives 2222. NT and Win32s print the build whole. An unmatched minor within a known
  // major gives an empty name, while an unknown major, Win32s or an unknown platform id gives an
  // Unknown label.
  const struct {
    SystemVersion version;
    const char* text;
  } cases[] = {
      {{kPlatformWindows9x, 4, 0, 950, ""}, "Windows 95  (Version 4.0 build 950)"},
      {{kPlatformWindows9x, 4, 10, 0x040A08AE, " A "}, "Windows 98  A  (Version 4.10 build 2222)"},
      {{kPlatformWindows9x, 4, 90, 0x045A0BB8, ""}, "Windows ME  (Version 4.90 build 3000)"},
      {{kPlatformWindows9x, 4, 3, 0x12345678, ""}, " (Version 4.3 build 22136)"},
      {{kPlatformWindows9x, 5, 0, 100, ""}, "Unknown Win32  (Version 5.0 build 100)"},
      {{kPlatformWindowsNT, 3, 51, 1057, "Service Pack 5"}, "Windows NT 3.51 Service Pack 5 (Version 3.51 build 1057)"},
      {{kPlatformWindowsNT, 4, 0, 1381, "Service Pack 6"}, "Windows NT 4.0 Service Pack 6 (Version 4.0 build 1381)"},
      {{kPlatformWindowsNT, 5, 0, 2195, "Service Pack 4"}, "Windows 2000 Service Pack 4 (Version 5.0 build 2195)"},
      {{kPlatformWindowsNT, 5, 1, 2600, "Service Pack 3"}, "Windows XP Service Pack 3 (Version 5.1 build 2600)"},
      {{kPlatformWindowsNT, 5, 2, 3790, ""}, "Windows Server 2003  (Version 5.2 build 3790)"},
      {{kPlatformWindowsNT, 5, 3, 4000, ""}, " (Version 5.3 build 4000)"},
      {{kPlatformWindowsNT, 6, 0, 6002, "Service Pack 2"}, "Windows Vista Service Pack 2 (Version 6.0 build 6002)"},
      {{kPlatformWindowsNT, 6, 1, 7601, "Service Pack 1"}, "Windows Vista Service Pack 1 (Version 6.1 build 7601)"},
      {{kPlatformWindowsNT, 6, 3, 9600, ""}, "Windows Vista  (Version 6.3 build 9600)"},
      {{kPlatformWindowsNT, 10, 0, 19045, ""}, "Unknown WinNT  (Version 10.0 build 19045)"},
      {{kPlatformWindowsNT, 7, 0, 1, ""}, "Unknown WinNT  (Version 7.0 build 1)"},
      // The NT family's build number is taken whole.
      {{kPlatformWindowsNT, 10, 0, 0x00012345, ""}, "Unknown WinNT  (Version 10.0 build 74565)"},
      {{kPlatformWin32s, 1, 30, 0x12340005, ""}, "Unknown Windows Platform  (Version 1.30 build 305397765)"},
      {{3, 10, 0, 1, "x"}, "Unknown Windows Platform x (Version 10.0 build 1)"},
  };
  // The expected text doubles as the trace name, so a failing case is reported by the line it
  // should have produced.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeSystem(c.version), c.text);
  }
}

}  // namespace
