// Serial ports on POSIX systems: termios for the line, poll for the time limits,
// flock and TIOCEXCL so that only one program holds a port.
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "SerialBackend.h"

namespace zorv::port {

struct PortHandle {
  int fd = -1;
};

namespace {

speed_t SpeedFor(std::uint32_t baud, bool* ok) {
  *ok = true;
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: *ok = false; return B9600;
  }
}

// Puts the line's speed into tio and tio onto the port: 0 or the error.
int ApplySpeed(int fd, termios* tio, std::uint32_t baud) {
  bool ok = false;
  const speed_t speed = SpeedFor(baud, &ok);
  if (!ok) return EINVAL;
  ::cfsetispeed(tio, speed);
  ::cfsetospeed(tio, speed);
  return ::tcsetattr(fd, TCSANOW, tio) != 0 ? errno : 0;
}

int MapOpenError(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kAbsent;
    case EBUSY:
    case EWOULDBLOCK:
      return kInUse;
    case EACCES:
    case EPERM:
      return kNoPermission;
    default:
      return err;
  }
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Fault FaultOf(Step step, int number) {
  switch (step) {
    case Step::Open:
      switch (number) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
          return Fault::Absent;
        case EBUSY:
        case EWOULDBLOCK:
          return Fault::Busy;
        case EACCES:
        case EPERM:
          return Fault::NoPermission;
        default:
          // ENOTTY (a device or file that is no terminal), EIO (a chip that
          // does not answer its driver) and the rest: the device is there
          // and ours, but it cannot be used as a serial port.
          return Fault::SetUp;
      }
    case Step::SetUp:
      return Fault::SetUp;
    case Step::Transfer:
      switch (number) {
        case EIO:     // the other end hung up, or the USB adapter was pulled out
        case ENXIO:
        case ENODEV:
        case EPIPE:
        case EBADF:   // a handle the driver already let go
          return Fault::Gone;
        default:
          return Fault::Failed;
      }
  }
  return Fault::Failed;
}

int Open(const char* name, OwnedPortHandle* handle, Step* failedAt) {
  handle->reset();
  *failedAt = Step::Open;
  if (!name || !*name) return ENOENT;
  const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!isatty(fd)) {
    // No terminal: no line settings to read. isatty says why in errno.
    const int err = errno != 0 ? errno : ENOTTY;
    ::close(fd);
    *failedAt = Step::SetUp;
    return err;
  }
  // Another program of ours (or an earlier open in this one) holding the lock
  // means the port is busy; TIOCEXCL keeps other programs out while we hold it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? EBUSY : err;
  }
  ::ioctl(fd, TIOCEXCL);
  OwnedPortHandle h(new (std::nothrow) PortHandle);
  if (!h) {
    ::close(fd);
    return ENOMEM;
  }
  h->fd = fd;
  *handle = std::move(h);
  return 0;
}

int TryExclusive(const char* name) {
  if (!name || !*name) return kAbsent;
  const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return MapOpenError(errno);
  int result = 0;
  int exclusive = 0;
  if (!isatty(fd)) {
    result = ENOTTY;
  } else if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
    // A privileged open gets past another holder's TIOCEXCL; the port is
    // still theirs, and clearing the flag on close would take it from them.
    result = kInUse;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    result = MapOpenError(err == EWOULDBLOCK ? EBUSY : err);
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return result;
}

int SetQueues(PortHandle*, std::uint32_t, std::uint32_t) { return 0; }  // the kernel sizes its own queues

int ReadLineSettings(PortHandle* h) {
  termios tio{};
  return ::tcgetattr(h->fd, &tio) == 0 ? 0 : errno;
}

int ApplyLineSettings(PortHandle* h, std::uint32_t baud) {
  termios tio{};
  if (::tcgetattr(h->fd, &tio) != 0) return errno;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
  tio.c_cflag |= CS8 | HUPCL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (const int err = ApplySpeed(h->fd, &tio, baud)) return err;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(h->fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines: ignored
  return 0;
}

int SetBaud(PortHandle* h, std::uint32_t baud) {
  termios tio{};
  ::tcgetattr(h->fd, &tio);
  return ApplySpeed(h->fd, &tio, baud);
}

int SetDTR(PortHandle* h, bool on) {
  int line = TIOCM_DTR;
  return ::ioctl(h->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : errno;
}

int Read(PortHandle* h, void* buf, std::size_t cap, std::uint32_t firstByteMs, std::size_t* got) {
  *got = 0;
  if (cap == 0) {
    // A full buffer takes nothing: behave like a read that found no byte in
    // its time limit rather than return at once and let the caller spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(firstByteMs));
    return 0;
  }
  bool readable = false;
  const int e = WaitReadable(h, firstByteMs, &readable);
  if (e != 0 || !readable) return e;  // an error, or nothing within the limit
  for (;;) {
    const ssize_t n = ::read(h->fd, buf, cap);
    if (n > 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (n == 0) return EIO;  // the other end has gone
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    return errno;
  }
}

int WaitReadable(PortHandle* h, std::uint32_t ms, bool* readable) {
  *readable = false;
  pollfd p{h->fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int r = ::poll(&p, 1, RemainingMs(deadline));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A hang-up or error counts too: the read that follows reports it.
    *readable = r > 0;
    return 0;
  }
}

int Write(PortHandle* h, const void* buf, std::size_t count, std::uint32_t msPerByte, std::uint32_t constantMs,
          std::size_t* written) {
  *written = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(msPerByte * count + constantMs);
  const auto* bytes = static_cast<const unsigned char*>(buf);
  while (*written < count) {
    const ssize_t n = ::write(h->fd, bytes + *written, count - *written);
    if (n > 0) {
      *written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno;
    const int left = RemainingMs(deadline);
    if (left == 0) return 0;  // time limit: a short write
    pollfd p{h->fd, POLLOUT, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) return errno;
    // A hang-up or a device error: the system's own number, as the write
    // would give it (POLLNVAL: the handle is no longer the driver's).
    if (p.revents & POLLNVAL) return EBADF;
    if (p.revents & (POLLERR | POLLHUP)) return EIO;
  }
  return 0;
}

int PurgeReceive(PortHandle* h) { return ::tcflush(h->fd, TCIFLUSH) == 0 ? 0 : errno; }

void PortHandleFree::operator()(PortHandle* handle) const noexcept { std::default_delete<PortHandle>{}(handle); }

int Close(OwnedPortHandle h) {
  const int fd = h->fd;
  // Exclusive use ends with our use: the flag would otherwise outlive the
  // close while anything else still holds the line open.
  ::ioctl(fd, TIOCNXCL);
  ::flock(fd, LOCK_UN);
  return ::close(fd) == 0 ? 0 : errno;
}

int ClosedPortError() { return EBADF; }

long HandleNumber(const PortHandle* h) { return h ? h->fd : -1; }

}  // namespace zorv::port
