#include "UpdateHistory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

#include "AppConstants.h"
#include "FileLock.h"
#include "Files.h"
#include "WholeFile.h"

namespace zorv {

namespace {
// What is read of a record larger than this: its end, the newest lines.
constexpr std::uintmax_t kHistoryReadMaxBytes = 32u << 20;

// The end of a file too large to read whole, from its first line start on.
bool ReadTail(const std::string& path, std::uintmax_t size, std::string* text, SystemError* error) {
  std::FILE* f = files::Open(path, "rb");
  if (!f) {
    *error = SystemErrorOfErrno(errno != 0 ? errno : EIO);
    return false;
  }
  const std::uintmax_t from = size - kHistoryReadMaxBytes;
  if (from > static_cast<std::uintmax_t>(LONG_MAX)) {
    std::fclose(f);
    return false;
  }
  bool ok = std::fseek(f, static_cast<long>(from), SEEK_SET) == 0;
  if (!ok) *error = SystemErrorOfErrno(errno != 0 ? errno : EIO);
  if (ok) {
    text->resize(static_cast<std::size_t>(kHistoryReadMaxBytes));
    text->resize(std::fread(text->data(), 1, text->size(), f));
    const std::size_t lineStart = text->find('\n');
    text->erase(0, lineStart == std::string::npos ? text->size() : lineStart + 1);
  }
  std::fclose(f);
  return ok;
}
// The file's text, or its end when it is too large to read whole; false
// when there is no file to read, with *error the system's account when
// there is one that could not be read (a folder in its place, no right to
// read it) and none when there is no file at all.
bool ReadRecordText(const std::string& path, std::string* text, SystemError* error) {
  *error = {};
  std::uintmax_t size = 0;
  if (const std::error_code ec = files::SizeOf(path, &size)) {
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) *error = SystemErrorOf(ec);
    return false;
  }
  if (size > kHistoryReadMaxBytes) return ReadTail(path, size, text, error);
  int number = 0;
  if (ReadWholeFile(path, text, kAnyFileSize, &number)) return true;
  *error = SystemErrorOfErrno(number != 0 ? number : EIO);
  return false;
}
}  // namespace

UpdateHistory::UpdateHistory(const std::string& dataFolder, const std::string& productName)
    : path_(files::Join(dataFolder, productName + kUpdateHistorySuffix)),
      lockPath_(files::Join(dataFolder, productName + kUpdateHistoryLockSuffix)) {}

ResultCode UpdateHistory::Append(const UpdateRecord& record, LogFile* log, SystemError* why) const {
  FileLock lock;  // let go on every way out
  const int lockError = lock.Lock(lockPath_);
  if (lockError != 0) {
    LogMessage(log, kLogError, kModuleHost, "Could not lock %s (error %d); going on without it", lockPath_.c_str(),
               lockError);
  }
  // A line a killed run left without its end, or one a person ended
  // without one, keeps this line from running on; a new file, or one whose
  // header names other columns, gets the header first.
  std::string text;
  std::string now;
  SystemError unread;
  if (!ReadRecordText(path_, &now, &unread)) now.clear();
  if (!now.empty() && now.back() != '\n') text = "\r\n";
  if (NeedsHeader(now)) text += HeaderLine();
  text += Line(record);

  std::error_code ec;
  std::FILE* f = files::Open(path_, "ab", &ec);
  if (f) {
    ec = files::Write(f, text);
    if (!ec) ec = files::Flush(f);
    errno = 0;
    if (std::fclose(f) != 0 && !ec) ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  }
  // The code stays the negated errno value; a Windows number (a file a
  // spreadsheet holds open) has its own account beside it.
  const int number = ec.category() == std::generic_category() ? ec.value() : errno;
  const ResultCode r = ec ? -(number > 0 ? number : EIO) : kResultOK;
  const SystemError error = SystemErrorOf(ec);
  if (why) *why = error;
  if (r < 0) {
    LogMessage(log, kLogError, kModuleHost, "Could not add this run to the update record %s (error %d): %s",
               path_.c_str(), -r, Describe(error).c_str());
  }
  return r;
}

std::vector<UpdateRecord> UpdateHistory::Read(SystemError* why) const {
  std::string text;
  SystemError error;
  const bool read = ReadRecordText(path_, &text, &error);
  if (why) *why = error;
  if (!read) return {};
  return Parse(text);
}

}  // namespace zorv
