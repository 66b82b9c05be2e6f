// An exclusive lock on a file, held by one process (or one object) at a time:
// runs that share a data folder take it around what they write there. One
// implementation per platform, beside the serial backend.
#pragma once

#include <cstdint>
#include <string>

namespace zorv {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Creates the file when missing and waits until the lock is ours. 0, or
  // the system's error number (the lock is then not held).
  int Lock(const std::string& path);
  void Unlock();
  bool Held() const { return lock_ != kNoLock; }

 private:
  // The system's handle of the open lock file: a descriptor on POSIX
  // systems, a HANDLE on Windows.
  static constexpr std::intptr_t kNoLock = -1;
  std::intptr_t lock_ = kNoLock;
};

}  // namespace zorv
