// The running system's own version numbers, for the feedback form's
// description (DescribeSystem).
#pragma once

#include "SystemDescription.h"

namespace zorv::web {

// From ntdll's RtlGetVersion: GetVersionEx answers a program without a
// matching manifest entry with the numbers of an older release.
SystemVersion RunningSystemVersion();

}  // namespace zorv::web
