// An exclusive lock on a file, held by one process (or one object) at a time:
// runs that share a data folder take it around what they write there. One
// implementation per platform, beside the serial backend.
#pragma once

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
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zorv
