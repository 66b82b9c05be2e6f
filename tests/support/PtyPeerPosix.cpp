// The peer's side of the line on POSIX: the master side of a pseudo-terminal
// of its own.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "PtyPeer.h"

namespace zorvtest {

namespace {
int Fd(std::intptr_t d) { return static_cast<int>(d); }
}  // namespace

void PtyPeer::Link() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return;
  char name[256] = {0};
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return;
  }
  master_ = master;
  slavePath_ = name;
  // Holding the slave open keeps the master readable while the port under
  // test closes and reopens, and lets us put the line in raw mode first.
  const int keep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keep >= 0) {
    slaveKeep_ = keep;
    termios tio{};
    if (::tcgetattr(keep, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(keep, TCSANOW, &tio);
    }
  }
}

void PtyPeer::Unlink() {
  CloseMaster();
  if (slaveKeep_ != kNoMaster) ::close(Fd(slaveKeep_));
  slaveKeep_ = kNoMaster;
}

void PtyPeer::CloseMaster() {
  if (master_ != kNoMaster) ::close(Fd(master_));
  master_ = kNoMaster;
}

bool PtyPeer::WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!Linked()) return false;
    const ssize_t n = ::write(Fd(master_), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

void PtyPeer::Pump(std::uint32_t sliceMs) {
  if (!Linked()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    return;
  }
  pollfd p{Fd(master_), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(sliceMs)) <= 0) return;
  if (!(p.revents & POLLIN)) {
    // No reader on the slave side right now; don't spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    return;
  }
  char buf[4096];
  const ssize_t n = ::read(Fd(master_), buf, sizeof buf);
  if (n <= 0) return;
  Collect(buf, static_cast<std::size_t>(n));
}

const char* PtyPeer::AbsentPortName() { return "/dev/zorv-no-such-port"; }
const char* PtyPeer::NotAPortName() { return "/dev/null"; }
bool PtyPeer::SecondOpenRefused() { return true; }
bool PtyPeer::HangUpFailsReads() { return true; }

}  // namespace zorvtest
