// Exchanges use only the buffers their objects own: not one call of operator
// new from the start of a command to its end, whatever the device answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "PtyPeer.h"
#include "CommDevice.h"
#include "InstrumentConnection.h"

namespace {
// Only the test's own thread is watched: the peer's thread allocates freely.
thread_local bool counting = false;
thread_local std::size_t newCalls = 0;

// A zero-byte request is taken as one byte so that each call returns a distinct pointer, and a
// failed malloc throws bad_alloc, as throwing operator new must.
void* Allocate(std::size_t n) {
  if (counting) ++newCalls;
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// The nothrow forms return null on failure instead of throwing.
void* AllocateNoThrow(std::size_t n) noexcept {
  if (counting) ++newCalls;
  return std::malloc(n ? n : 1);
}
}  // namespace

// These replace the global operators for the whole test binary; every delete, sized or not, calls
// std::free to match the malloc above.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace zorv;
using zorvtest::PtyPeer;

namespace {

// Without this the zero counts below would prove nothing.
TEST(CountedAllocations, CounterSeesAnAllocation) {
  counting = true;
  newCalls = 0;
  // A 100-character string is longer than the library's in-object storage, so it has to reach
  // operator new.
  auto* probe = new std::string(100, 'x');
  counting = false;
  delete probe;
  EXPECT_GE(newCalls, 1u);
}

class CountedExchanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    // Each command has one fixed answer; "nobody\r" has no rule, so it meets silence.
    peer.On("get -ver\r", "\rVCD 1.05\r>")
        .On("refuse\r", "\rERROR\r>")
        .On("empty\r", "\r\r>")
        .On("long\r", "\r" + std::string(3000, 'L') + "\r>")
        .On("get -batt\r", "\r77\r>")
        .Start();
    ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 9600), 1);
    LinkOptions options{};
    options.serialTries = 3;
    ASSERT_EQ(device.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  }

  ResultCode Command(const char* command, std::uint32_t capacity) {
    // The answer lands in a stack buffer, so the exchange needs no heap; a capacity below 64
    // forces a cut.
    char answer[64];
    std::uint32_t size = capacity;
    std::uint32_t elapsed = 0;
    return device.Command(command, '>', 360, answer, &size, &elapsed);
  }

  PtyPeer peer;
  // The log stays off here: writing a line is the log's business, not the exchange's.
  LogFile quiet{"/dev/null", kLogNone};
  SerialPort port{&quiet};
  CommDevice device{&quiet, port};
};

TEST_F(CountedExchanges, DeviceCommandAllocatesNothing) {
  // The first exchange runs before counting starts, so allocations made only on a first use are
  // not counted.
  ASSERT_EQ(Command("get -ver\r", 64), 11);  // warm-up outside the count
  counting = true;
  newCalls = 0;
  const ResultCode answered = Command("get -ver\r", 64);
  const ResultCode refused = Command("refuse\r", 64);
  const ResultCode empty = Command("empty\r", 64);
  // The 3003-byte answer into a capacity of 16 returns its full size, above 16.
  const ResultCode cut = Command("long\r", 16);
  const ResultCode silent = Command("nobody\r", 64);
  counting = false;
  EXPECT_EQ(answered, 11);
  EXPECT_EQ(refused, kErrRefused);
  EXPECT_EQ(empty, kErrEmptyAnswer);
  EXPECT_GT(cut, 16);
  EXPECT_EQ(silent, kErrNoAnswer);
  EXPECT_EQ(newCalls, 0u);
}

TEST_F(CountedExchanges, IdentificationAllocatesNothing) {
  counting = true;
  newCalls = 0;
  // With kSkip only "get -ver" is sent, and "VCD 1.05" gives version 105.
  const ResultCode rc = device.ReadVersion(OldTr7Show::kSkip);
  counting = false;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(device.Identity().versionNumber, 105);
  EXPECT_EQ(newCalls, 0u);
}

TEST(CountedConnection, BatteryQueryAllocatesNothing) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  peer.On("get -ver\r", "\rVCD 1.05\r>").On("get -batt\r", "\r77\r>").Start();
  LogFile quiet("/dev/null", kLogNone);
  // The connection owns its own port and device; only the CheckBattery call is counted, and it
  // reads 77 from "get -batt".
  InstrumentConnection zp(&quiet);
  ASSERT_EQ(zp.Port().Open(peer.SlavePath().c_str(), 9600), 1);
  LinkOptions options{};
  ASSERT_EQ(zp.Device().ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  std::int32_t percent = 0;
  counting = true;
  newCalls = 0;
  const ResultCode rc = zp.CheckBattery(&percent);
  counting = false;
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(percent, 77);
  EXPECT_EQ(newCalls, 0u);
}

}  // namespace
