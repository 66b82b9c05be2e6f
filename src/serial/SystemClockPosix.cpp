/*
 * Reads the steady clock as milliseconds cut to 32 bits, so the count wraps, and sleeps through
 * std::this_thread.
 */
#include <chrono>
#include <thread>

#include "SystemClock.h"

namespace zorv::systemclock {

std::uint32_t MonotonicMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace zorv::systemclock
