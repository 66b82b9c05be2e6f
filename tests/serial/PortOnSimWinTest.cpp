// The Win32 serial backend and port list against a simulated comm device on
// a real COM port: under wine, a comm port linked in the prefix's dosdevices
// folder to the simulator's pseudo-terminal on the Linux side
// (scripts/windows-check.sh sets it up). ZORV_TEST_PORT names the port the
// simulator serves and ZORV_TEST_ABSENT_PORT one that nothing is behind.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommPortEnum.h"
#include "SerialPort.h"

using namespace zorv;

namespace {

// wine opens a serial device again however it was opened before: no second
// open there is refused, so what rests on Windows' exclusive opens cannot be
// seen under it.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class PortOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = Env("ZORV_TEST_PORT");
    if (port_.empty()) GTEST_SKIP() << "ZORV_TEST_PORT is not set: no simulator behind a COM port";
  }
  // After a close the simulator puts a fresh pseudo-terminal behind its link;
  // an open in that moment finds the old one going away.
  ResultCode Open(SerialPort& port) {
    ResultCode r = port.Open(port_.c_str(), 0);
    for (int attempt = 1; r != kResultOK && attempt < kOpenAttempts; ++attempt) {
      port.Close();
      Sleep(kOpenRetryMs);
      r = port.Open(port_.c_str(), 0);
    }
    return r;
  }
  static constexpr int kOpenAttempts = 20;
  static constexpr DWORD kOpenRetryMs = 100;
  // Sends a command to the comm device and returns its answer up to the prompt.
  std::string Exchange(SerialPort& port, const std::string& command, std::uint32_t msTimeout) {
    port.Purge(PurgeScope::kReceiveQueue);
    std::uint32_t written = 0;
    EXPECT_EQ(port.Write(command.data(), static_cast<std::uint32_t>(command.size()), &written),
              static_cast<ResultCode>(command.size()));
    EXPECT_EQ(port.WaitFor(msTimeout, '>'), '>');
    std::string answer(kSerialReadBufferSize, '\0');
    std::uint32_t got = 0;
    EXPECT_GE(port.Read(answer.data(), static_cast<std::uint32_t>(answer.size()), &got), 0);
    answer.resize(got);
    return answer;
  }
  std::string port_;
};

TEST_F(PortOnSim, OpensAndExchangesWithTheCommDevice) {
  SerialPort port;
  ASSERT_EQ(Open(port), kResultOK);
  EXPECT_EQ(port.BaudRate(), kSerialDefaultBaud);
  const std::string answer = Exchange(port, "get -ver\r", 2000);
  EXPECT_NE(answer.find("VCD 1.05"), std::string::npos) << answer;
  EXPECT_EQ(answer.back(), '>');
  // A long wait naps between reads; the answer ends it all the same.
  const std::string again = Exchange(port, "get -ver\r", 20000);
  EXPECT_NE(again.find("VCD 1.05"), std::string::npos) << again;
  EXPECT_EQ(port.SetBaud(kSerialDefaultBaud), kResultNothing);
  EXPECT_EQ(port.SetBaud(19200), kResultOK);
  EXPECT_EQ(port.SetBaud(kSerialDefaultBaud), kResultOK);
  EXPECT_EQ(port.Close(), kResultOK);
  EXPECT_EQ(port.Close(), kResultNothing);
}

TEST_F(PortOnSim, WaitWithoutItsCharacterEndsAtItsLimit) {
  SerialPort port;
  ASSERT_EQ(Open(port), kResultOK);
  port.Purge(PurgeScope::kReceiveQueue);
  EXPECT_EQ(port.WaitFor(300, '>'), 0);  // the device says nothing unasked
}

TEST_F(PortOnSim, PortHeldByAnotherOpenIsBusy) {
  if (UnderWine()) GTEST_SKIP() << "wine does not refuse a second open of a comm port";
  SerialPort holder;
  ASSERT_EQ(Open(holder), kResultOK);
  SerialPort second;
  EXPECT_EQ(second.Open(port_.c_str(), 0), kErrPortBusy);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.Close(), kResultNothing);

  // The port list shows it busy while it is held, and free after.
  const auto listed = [&](bool* busy) {
    std::vector<CommPortEntry> entries(kCommPortListCapacity);
    std::int32_t count = kCommPortListCapacity;
    EXPECT_GE(CommPortEnum(nullptr, entries.data(), &count, true), 0);
    for (std::int32_t i = 0; i < count; ++i) {
      if (port_ == entries[i].name.data()) {
        *busy = entries[i].busy != 0;
        const std::string description = entries[i].description.data();
        EXPECT_EQ(description.find(" (busy)") != std::string::npos, *busy) << description;
        return true;
      }
    }
    return false;
  };
  bool busy = false;
  ASSERT_TRUE(listed(&busy));
  EXPECT_TRUE(busy);
  holder.Close();
  ASSERT_TRUE(listed(&busy));
  EXPECT_FALSE(busy);
}

// Probing finds the simulator's port among COM1..COM16 and nothing where no
// port is; the database's own ports (none under wine) come first.
TEST_F(PortOnSim, ProbingListsThePortOnce) {
  std::vector<CommPortEntry> entries(kCommPortListCapacity);
  std::int32_t count = kCommPortListCapacity;
  ASSERT_GE(CommPortEnum(nullptr, entries.data(), &count, true), 0);
  int seen = 0;
  const std::string absent = Env("ZORV_TEST_ABSENT_PORT");
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string name = entries[i].name.data();
    EXPECT_NE(name, absent);
    if (name != port_) continue;
    ++seen;
    EXPECT_EQ(entries[i].portNumber, std::atoi(port_.c_str() + 3));
    EXPECT_FALSE(entries[i].busy);
    EXPECT_EQ(std::string(entries[i].description.data()).rfind(port_ + " ", 0), 0u) << entries[i].description.data();
  }
  EXPECT_EQ(seen, 1);
}

// wine enters no mapped port in the device database: the list comes from
// the names the system knows, without "Force Find All Comm Ports".
TEST_F(PortOnSim, TheMappedPortIsListedWithoutProbing) {
  auto db = MakeSystemDeviceDatabase();
  std::vector<PortDevice> devices;
  db->ListPorts(&devices);
  int databasePorts = 0;
  for (const PortDevice& d : devices) databasePorts += d.portName.rfind("COM", 0) == 0 ? 1 : 0;
  if (databasePorts > 0) GTEST_SKIP() << "this system's device database lists its ports itself";
  const std::vector<std::string> known = db->KnownPortNames();
  EXPECT_NE(std::find(known.begin(), known.end(), port_), known.end());

  std::vector<CommPortEntry> entries(kCommPortListCapacity);
  std::int32_t count = kCommPortListCapacity;
  EXPECT_GE(CommPortEnum(nullptr, entries.data(), &count, false), 1);
  int seen = 0;
  const std::string absent = Env("ZORV_TEST_ABSENT_PORT");
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string name = entries[i].name.data();
    EXPECT_NE(name, absent);
    if (i > 0) {
      EXPECT_LT(entries[i - 1].portNumber, entries[i].portNumber);
    }
    if (name != port_) continue;
    ++seen;
    EXPECT_EQ(entries[i].portNumber, std::atoi(port_.c_str() + 3));
    EXPECT_EQ(std::string(entries[i].description.data()), port_ + " Communications Port");
  }
  EXPECT_EQ(seen, 1);
}

TEST_F(PortOnSim, AbsentPortGivesFileNotFound) {
  const std::string absent = Env("ZORV_TEST_ABSENT_PORT");
  if (absent.empty()) GTEST_SKIP() << "ZORV_TEST_ABSENT_PORT is not set";
  SerialPort port;
  EXPECT_EQ(port.Open(absent.c_str(), 0), kErrPortAbsent);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
