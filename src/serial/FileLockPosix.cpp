#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "FileLock.h"

namespace zorv {

int FileLock::Lock(const std::string& path) {
  Unlock();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  // Each lock takes its own open file, so two objects in one process exclude
  // each other as two processes do.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return err;
    }
  }
  lock_ = fd;
  return 0;
}

void FileLock::Unlock() {
  if (lock_ == kNoLock) return;
  const int fd = static_cast<int>(lock_);
  ::flock(fd, LOCK_UN);
  ::close(fd);
  lock_ = kNoLock;
}

}  // namespace zorv
