/*
 * Drives a terminal device from the computer's side: the constructor opens it non-blocking in raw
 * mode and discards pending bytes, Send writes a whole string, and both readers run through
 * ReadWhile, which gathers bytes until its predicate is satisfied or a deadline passes. A failed
 * open leaves fd_ negative, so every call returns at once; a hard failure sets broken_, which
 * nothing clears.
 */
#include "RawPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace simtest {

RawPort::RawPort(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios tio{};
  if (::tcgetattr(fd_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ::tcflush(fd_, TCIOFLUSH);
}

void RawPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawPort::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    } else {
      broken_ = true;
      return false;
    }
  }
  return fd_ >= 0;
}

std::string RawPort::ReadUntil(const std::string& marker, int timeoutMs) {
  // An empty marker never matches, so this reads for the whole timeout.
  return ReadWhile([&marker](const std::string& got) { return marker.empty() || got.find(marker) == std::string::npos; },
                   timeoutMs);
}

std::string RawPort::ReadCount(std::size_t count, int timeoutMs) {
  return ReadWhile([count](const std::string& got) { return got.size() < count; }, timeoutMs);
}

std::string RawPort::ReadWhile(const std::function<bool(const std::string&)>& more, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  while (fd_ >= 0 && more(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // On a poll timeout or error, loop so the deadline is checked again.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      broken_ = true;
      break;
    }
  }
  return got;
}

}  // namespace simtest
