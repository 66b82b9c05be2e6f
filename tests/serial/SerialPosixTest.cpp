// What only the POSIX serial backend shows: exclusive use through the
// terminal's own flag, the permission of a device file, device paths behind
// symbolic links. The rest of the serial tests are in SerialTest.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AsOtherUser.h"
#include "PtyPeer.h"
#include "SerialPort.h"
#include "TestLog.h"

using namespace zorv;
using zorvtest::PtyPeer;

namespace {

// 1 while somebody holds the terminal for exclusive use, 0 when not, -1 when
// the flag cannot be read.
int ExclusiveFlag(int fd) {
  int on = -1;
  return ::ioctl(fd, TIOCGEXCL, &on) == 0 ? on : -1;
}

TEST(SerialPort, ExclusiveUseEndsWithTheClose) {
  PtyPeer peer;
  const int watcher = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  SerialPort port;
  ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);
  EXPECT_EQ(ExclusiveFlag(watcher), 1);
  port.Close();
  EXPECT_EQ(ExclusiveFlag(watcher), 0);  // others may open the line again
  ::close(watcher);
}

// An open whose line settings cannot be applied (a rate this terminal does
// not have) fails without holding the port: the next try, or another
// program, finds it free.
TEST(SerialPort, FailedSetupLetsThePortGo) {
  constexpr std::uint32_t kRateNoTerminalHas = 12345;
  PtyPeer peer;
  const int watcher = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  SerialPort port;
  EXPECT_LT(port.Open(peer.SlavePath().c_str(), kRateNoTerminalHas), 0);
  EXPECT_EQ(port.Handle(), nullptr);
  EXPECT_EQ(ExclusiveFlag(watcher), 0);
  EXPECT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);
  ::close(watcher);
}

TEST(SerialPort, PortWithoutPermissionHasItsOwnCode) {
  if (!zorvtest::CanChangeUser()) GTEST_SKIP() << "only root can try the port as another user";
  PtyPeer peer;  // the line belongs to root, like a serial port to root and dialout
  const auto child = zorvtest::RunAsUnprivileged([&](std::string*) {
    SerialPort port;
    const bool refused = port.Open(peer.SlavePath().c_str(), 0) == kErrPortNoPermission;
    return refused && port.LastError().number == EACCES ? 0 : 1;
  });
  EXPECT_EQ(child.status, 0) << child.output;
}

// A program that is killed cannot let its port go: its claim must die with
// it, or the next run would be told the port is in use by a program that no
// longer exists. (A pseudo-terminal keeps its exclusive flag while its other
// side is open, where a serial port's is gone with its last close; only root
// gets past that flag, so only root can look at the lock here.)
TEST(SerialPort, ClaimOfAKilledProgramDiesWithIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a pseudo-terminal's exclusive flag outlives its holder; root gets past it";
  PtyPeer peer;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    SerialPort port;
    const char held = port.Open(peer.SlavePath().c_str(), 0) == 1 ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  {
    SerialPort other;
    EXPECT_EQ(other.Open(peer.SlavePath().c_str(), 0), kErrPortBusy);  // held by a living program
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  SerialPort next;
  EXPECT_EQ(next.Open(peer.SlavePath().c_str(), 0), 1);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A name that opens something other than a terminal: the open gets it, but
// it has no line settings to read (ENOTTY). That is the port that could not
// be set up, not one that is missing or held by another program.
TEST(SerialPort, DeviceThatIsNoTerminalCannotBeSetUp) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("zorv-not-a-port-" + std::to_string(::getpid()));
  std::ofstream(file) << "not a serial port";
  for (const std::string& name : {std::string("/dev/null"), file.string()}) {
    SCOPED_TRACE(name);
    zorvtest::TestLog log(kLogError);
    SerialPort port(log.get());
    EXPECT_EQ(port.Open(name.c_str(), 0), kErrPortSetUp);
    EXPECT_EQ(port.LastError().number, ENOTTY);
    EXPECT_EQ(port.LastError().text, "Inappropriate ioctl for device");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(log.Has(" - " + name + ": ZSOpen failed to open comm port (error " + std::to_string(ENOTTY) +
                        ") - Inappropriate ioctl for device (" + std::to_string(ENOTTY) + ")"))
        << log.Text();
  }
  fs::remove(file);
}

// A terminal of the test's own whose other side nothing reads: a large write
// fills it and waits, and the other side goes away under the write, as a
// USB adapter pulled out mid-upload does. Linux then gives EIO.
class LineTakenAway : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master_, name, sizeof name), 0);
    slave_ = name;
  }
  void TearDown() override {
    if (closer_.joinable()) closer_.join();
    if (master_ >= 0) ::close(master_);
  }
  // The other side goes away once the operation under test is under way.
  void TakeAwayDuringTheNextCall() {
    closer_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::close(master_);
      master_ = -1;
    });
  }

  int master_ = -1;
  std::string slave_;
  std::thread closer_;
};

TEST_F(LineTakenAway, MidWrite) {
  zorvtest::TestLog log(kLogError);
  SerialPort port(log.get());
  ASSERT_EQ(port.Open(slave_.c_str(), 0), 1);
  const std::vector<char> bytes(1 << 20, 'W');  // far more than the terminal holds
  TakeAwayDuringTheNextCall();
  std::uint32_t written = 0;
  EXPECT_EQ(port.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), kErrPortGone);
  EXPECT_EQ(port.LastFault(), kErrPortGone);
  EXPECT_EQ(port.LastError().number, EIO);
  EXPECT_EQ(port.LastError().text, "Input/output error");
  EXPECT_TRUE(log.Has(" - " + slave_ + ": ZSWrite WriteFile failed (error " + std::to_string(EIO) +
                      ") - Input/output error (" + std::to_string(EIO) + ")"))
      << log.Text();
}

TEST_F(LineTakenAway, MidWait) {
  zorvtest::TestLog log(kLogError);
  SerialPort port(log.get());
  ASSERT_EQ(port.Open(slave_.c_str(), 0), 1);
  TakeAwayDuringTheNextCall();
  EXPECT_EQ(port.WaitFor(5000, '>'), kErrPortGone);
  EXPECT_EQ(port.LastError().number, EIO);
  EXPECT_EQ(port.LastError().text, "Input/output error");
  EXPECT_TRUE(log.Has(" - " + slave_ + ": ZSWait ReadFile failed (error " + std::to_string(EIO) +
                      ") - Input/output error (" + std::to_string(EIO) + ")"))
      << log.Text();
}

TEST(SerialPort, LongDevicePathsOpen) {
  namespace fs = std::filesystem;
  PtyPeer peer;
  // like /dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0
  const fs::path dir = fs::temp_directory_path() / ("zorv-serial-by-id-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";
  fs::create_symlink(peer.SlavePath(), link);
  ASSERT_GT(link.string().size(), 64u);
  SerialPort port;
  EXPECT_EQ(port.Open(link.c_str(), 0), 1);
  EXPECT_EQ(std::string(port.PortName()), link.string());
  port.Close();
  fs::remove_all(dir);
}

}  // namespace
