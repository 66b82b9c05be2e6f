#include <windows.h>

#include "FileLock.h"
#include "WideText.h"

namespace zorv {

namespace {
// The whole file, however long it grows.
constexpr DWORD kLockAllLow = MAXDWORD;
constexpr DWORD kLockAllHigh = MAXDWORD;
}  // namespace

int FileLock::Lock(const std::string& path) {
  Unlock();
  // Others may open the file too: what excludes them is the lock, not the open.
  HANDLE h = CreateFileW(win32::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  // Each lock takes its own handle, so two objects in one process exclude
  // each other as two processes do.
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, kLockAllLow, kLockAllHigh, &whole)) {
    const int err = static_cast<int>(GetLastError());
    CloseHandle(h);
    return err;
  }
  lock_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

void FileLock::Unlock() {
  if (lock_ == kNoLock) return;
  HANDLE h = reinterpret_cast<HANDLE>(lock_);
  OVERLAPPED whole{};
  UnlockFileEx(h, 0, kLockAllLow, kLockAllHigh, &whole);
  CloseHandle(h);
  lock_ = kNoLock;
}

}  // namespace zorv
