/*
 * Sorts a system error on a file into a FileFault and builds the advice and the log line for a
 * file that could not be written. The error is read by Windows numbers when it is marked as such
 * and by errno otherwise. FileAdvice picks its text from FaultOf's kind, then fills in the folder
 * of the failed file and the way to choose another.
 */
#include "FileFailure.h"

#include <cerrno>

#include "Files.h"
#include "RunTexts.h"

namespace zorv {

namespace {
// Windows' numbers for the same faults (winerror.h); the app layer names no
// system header.
constexpr int kWinFileNotFound = 2;
constexpr int kWinPathNotFound = 3;
constexpr int kWinAccessDenied = 5;
constexpr int kWinWriteProtect = 19;
constexpr int kWinNotReady = 21;
constexpr int kWinSharingViolation = 32;
constexpr int kWinLockViolation = 33;
constexpr int kWinHandleDiskFull = 39;
constexpr int kWinDeviceGone = 55;
constexpr int kWinDiskFull = 112;
constexpr int kWinDeviceRemoved = 1617;
}  // namespace

FileFault FaultOf(const SystemError& error) {
  const int n = error.number;
  if (error.windows) {
    switch (n) {
      case kWinHandleDiskFull:
      case kWinDiskFull:
        return FileFault::DiskFull;
      case kWinWriteProtect:
        return FileFault::ReadOnly;
      case kWinFileNotFound:
      case kWinPathNotFound:
      case kWinNotReady:
      case kWinDeviceGone:
      case kWinDeviceRemoved:
        return FileFault::FolderGone;
      case kWinSharingViolation:
      case kWinLockViolation:
        return FileFault::HeldOpen;
      case kWinAccessDenied:
        return FileFault::Denied;
      default:
        return FileFault::Other;
    }
  }
  // On the errno side, EDQUOT (a quota) also counts as a full disk and ETXTBSY as a file held
  // open, each only where the system defines it.
  if (n == ENOSPC) return FileFault::DiskFull;
#ifdef EDQUOT
  if (n == EDQUOT) return FileFault::DiskFull;
#endif
  if (n == EROFS) return FileFault::ReadOnly;
  // A path that vanished, a part of it that is no folder, or a device gone all mean the folder is
  // no longer there.
  if (n == ENOENT || n == ENOTDIR || n == ENODEV || n == ENXIO) return FileFault::FolderGone;
#ifdef ETXTBSY
  if (n == ETXTBSY) return FileFault::HeldOpen;
#endif
  if (n == EACCES || n == EPERM) return FileFault::Denied;
  return FileFault::Other;
}

std::string FileAdvice(const FileFailure& failure, const std::string& orChoose) {
  // Any fault the switch does not match keeps this general advice.
  const char* advice = text::kAdviceOther;
  switch (FaultOf(failure.why)) {
    case FileFault::DiskFull: advice = text::kAdviceDiskFull; break;
    case FileFault::ReadOnly: advice = text::kAdviceReadOnly; break;
    case FileFault::FolderGone: advice = text::kAdviceFolderGone; break;
    case FileFault::HeldOpen: advice = text::kAdviceHeldOpen; break;
    case FileFault::Denied: advice = text::kAdviceDenied; break;
    case FileFault::Other: break;
  }
  return FillText(advice, {{"{folder}", files::FolderOf(failure.path)},
                           {"{orChoose}", orChoose}});
}

std::string DescribeFailure(const FileFailure& failure) {
  // A why that tests false is logged as "no reason given" instead of being described.
  return failure.path + ": " + (failure.why ? Describe(failure.why) : std::string("no reason given"));
}

}  // namespace zorv
