// The port list over this machine's own device database and over real
// pseudo-terminals given to it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CommPortEnum.h"
#include "PtyPeer.h"
#include "SerialPort.h"

using namespace zorv;
using zorvtest::PtyPeer;

namespace {

std::vector<CommPortEntry> List(DeviceDatabase& db, bool force, ResultCode* result) {
  std::vector<CommPortEntry> entries(kCommPortListCapacity);
  std::int32_t count = kCommPortListCapacity;
  *result = CommPortEnum(nullptr, entries.data(), &count, force, db);
  entries.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return entries;
}

const CommPortEntry* Find(const std::vector<CommPortEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (name == e.name.data()) return &e;
  }
  return nullptr;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whatever ports this machine has (none is fine), each is a device that is
// there, described after its name, in ascending order within the database's
// group, and listed once.
TEST(PortListSystem, ListsThisMachinesPorts) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "probing forced" : "database only");
    auto db = MakeSystemDeviceDatabase();
    ResultCode result = 0;
    const auto entries = List(*db, force, &result);
    EXPECT_GE(result, 0);
    std::set<std::string> names;
    for (const auto& e : entries) {
      const std::string name = e.name.data();
      const std::string description = e.description.data();
      SCOPED_TRACE(name + ": " + description);
      std::error_code ec;
      EXPECT_TRUE(std::filesystem::exists(name, ec));
      EXPECT_EQ(description.rfind(name + " ", 0), 0u);
      EXPECT_EQ(e.busy != 0, EndsWith(description, " (busy)") || EndsWith(description, "Zorvane USB Tz2"));
      EXPECT_TRUE(names.insert(name).second);
    }
    if (!force) {
      for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LE(entries[i - 1].portNumber, entries[i].portNumber);
      EXPECT_EQ(result, static_cast<ResultCode>(entries.size()));
    }
  }
}

TEST(PortListSystem, DefaultDatabaseGivesTheSameList) {
  auto db = MakeSystemDeviceDatabase();
  ResultCode viaDb = 0;
  const auto expected = List(*db, false, &viaDb);
  std::vector<CommPortEntry> entries(kCommPortListCapacity);
  std::int32_t count = kCommPortListCapacity;
  EXPECT_EQ(CommPortEnum(nullptr, entries.data(), &count, false), viaDb);
  ASSERT_EQ(static_cast<std::size_t>(count), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(entries[i].name.data(), expected[i].name.data());
  }
}

class PortListOnPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.Ok()); }
  PtyPeer peer;
};

// A port the serial layer holds is busy for every later list, and free again
// once let go; listing it never takes it from its holder.
TEST_F(PortListOnPty, PortHeldElsewhereIsMarkedBusy) {
  const std::string path = peer.SlavePath();
  auto db = MakeSystemDeviceDatabase({path});
  ResultCode result = 0;

  auto entries = List(*db, false, &result);
  const CommPortEntry* e = Find(entries, path);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->busy, 0);
  EXPECT_EQ(std::string(e->description.data()), path + " Communications Port");

  {
    SerialPort holder;
    ASSERT_EQ(holder.Open(path.c_str(), 0), kResultOK);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      entries = List(*db, false, &result);
      e = Find(entries, path);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->busy, 1);
      EXPECT_EQ(std::string(e->description.data()), path + " Communications Port (busy)");
      SerialPort other;
      EXPECT_EQ(other.Open(path.c_str(), 0), kErrPortBusy);
    }
  }

  entries = List(*db, false, &result);
  e = Find(entries, path);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->busy, 0);
  SerialPort after;
  EXPECT_EQ(after.Open(path.c_str(), 0), kResultOK);
}

// Programs that keep others out by the terminal's own exclusive flag alone;
// a privileged list gets past the flag but must neither take the port nor
// clear the flag on its way out.
TEST_F(PortListOnPty, PortHeldByTheTerminalFlagAloneIsBusy) {
  const std::string path = peer.SlavePath();
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
  EXPECT_TRUE(CommPortHeldElsewhere(path));
  int exclusive = 0;
  EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
  EXPECT_FALSE(CommPortHeldElsewhere(path));
}

speed_t OutputSpeed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  const bool ok = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
  if (fd >= 0) ::close(fd);
  return ok ? ::cfgetospeed(&tio) : B0;
}

// The busy test opens the port but is no connection: the rate another run
// left on the line stays.
TEST_F(PortListOnPty, BusyTestLeavesTheLineSettingsAlone) {
  const std::string path = peer.SlavePath();
  {
    SerialPort earlier;
    ASSERT_EQ(earlier.Open(path.c_str(), 0), kResultOK);
    ASSERT_EQ(earlier.SetBaud(57600), kResultOK);
  }
  // The peer keeps the terminal open, so its settings outlive the close.
  ASSERT_EQ(OutputSpeed(path), B57600);
  EXPECT_FALSE(CommPortHeldElsewhere(path));
  EXPECT_EQ(OutputSpeed(path), B57600);
  EXPECT_TRUE(CommPortHeldElsewhere("/dev/zorv-no-such-port"));
}

TEST_F(PortListOnPty, ExtraPortIsListedOnceUnderAnyOfItsNames) {
  const std::string path = peer.SlavePath();
  const std::string link = "/tmp/zorv-ports-" + std::to_string(::getpid());
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  auto db = MakeSystemDeviceDatabase({link, path, link});
  std::vector<PortDevice> devices;
  ASSERT_TRUE(db->ListPorts(&devices));
  int seen = 0;
  for (const auto& d : devices) {
    if (d.portName == link || d.portName == path) ++seen;
  }
  EXPECT_EQ(seen, 1);
  ResultCode result = 0;
  const auto entries = List(*db, false, &result);
  EXPECT_NE(Find(entries, link), nullptr);
  ::unlink(link.c_str());
}

// A terminal that opens is not yet a legacy serial port: no UART is behind it.
TEST_F(PortListOnPty, ProbingWantsAUartBehindTheNode) {
  auto db = MakeSystemDeviceDatabase();
  EXPECT_EQ(db->ProbePort(peer.SlavePath()), ProbeResult::Absent);
  EXPECT_EQ(db->ProbePort("/dev/null"), ProbeResult::Absent);
  EXPECT_EQ(db->ProbePort("relative/ttyS0"), ProbeResult::Absent);
  const LegacyPort first = db->LegacyPortAt(0);
  const LegacyPort last = db->LegacyPortAt(kCommPortLegacyCount - 1);
  EXPECT_EQ(first.name, "/dev/ttyS0");
  EXPECT_EQ(last.name, "/dev/ttyS15");
  EXPECT_EQ(last.portNumber, 15);
}

}  // namespace
