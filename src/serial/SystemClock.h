// The clock and the plain sleep under NowMs and DelayMs. One implementation
// per platform, beside the serial backend.
#pragma once

#include <cstdint>

namespace zorv::systemclock {

// Monotonic milliseconds, wrapping after 2^32.
std::uint32_t MonotonicMs();

// Sleeps ms milliseconds without handling window events.
void SleepMs(std::uint32_t ms);

}  // namespace zorv::systemclock
