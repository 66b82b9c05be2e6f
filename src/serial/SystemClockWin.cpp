#include <windows.h>

#include "SystemClock.h"

namespace zorv::systemclock {

namespace {
constexpr LONGLONG kMsPerSecond = 1000;
}  // namespace

std::uint32_t MonotonicMs() {
  // The performance counter where it ticks at least once a millisecond,
  // otherwise the tick count.
  LARGE_INTEGER frequency{};
  LARGE_INTEGER counter{};
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart >= kMsPerSecond &&
      QueryPerformanceCounter(&counter)) {
    return static_cast<std::uint32_t>(counter.QuadPart / (frequency.QuadPart / kMsPerSecond));
  }
  return static_cast<std::uint32_t>(GetTickCount());
}

void SleepMs(std::uint32_t ms) { Sleep(ms); }

}  // namespace zorv::systemclock
