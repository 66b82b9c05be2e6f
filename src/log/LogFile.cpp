#include "LogFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "Files.h"
#include "Platform.h"

namespace zorv {

namespace {
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool ValidLevel(std::uint32_t level) {
  return level == kLogNone || level == kLogError || level == kLogProgress || level == kLogDetail ||
         level == kLogTrace;
}

using files::FilePtr;
}  // namespace

std::string FormatLogStamp(const std::tm& t) {
  const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %s %d %d:%02d:%02d", t.tm_mday, kMonths[month], t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

LogFile::LogFile(const char* fileName, std::uint32_t level)
    : fileName_(fileName ? fileName : kLogDefaultFileName), level_(ValidLevel(level) ? level : kLogError) {}

std::int32_t LogFile::GetLogSize() const {
  FilePtr f(files::Open(fileName_, "r"));
  if (!f) return -(errno ? errno : 1);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return -(errno ? errno : 1);
  const long size = std::ftell(f.get());
  if (size < 0) return -(errno ? errno : 1);
  // A file past 2 GiB is still a big file, never an error or an empty one.
  return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

bool LogFile::TrimToTail(long n) {
  if (n < 0) return false;
  FilePtr in(files::Open(fileName_, "rb"));
  if (!in) return false;
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(in.get());
  if (size < 0) return false;
  if (size < n) return true;
  if (std::fseek(in.get(), size - n, SEEK_SET) != 0) return false;
  for (;;) {
    const int c = std::fgetc(in.get());
    if (c == EOF || c == '\n') break;
  }

  // A stale copy from an interrupted trim must not end up in the log, so the
  // temporary file is started afresh rather than appended to.
  const std::string tempName = fileName_ + kLogTrimSuffix;
  FilePtr out(files::Open(tempName, "wb"));
  if (!out) return false;

  std::vector<char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    out.reset();
    files::Remove(tempName);
    return false;
  }
  const std::size_t got = buffer.empty() ? 0 : std::fread(buffer.data(), 1, buffer.size(), in.get());
  const bool readFailed = std::ferror(in.get()) != 0;
  const bool wrote = got == 0 || std::fwrite(buffer.data(), 1, got, out.get()) == got;
  const bool flushed = std::fflush(out.get()) == 0;
  in.reset();
  const bool closed = std::fclose(out.release()) == 0;
  if (readFailed || !wrote || !flushed || !closed) {
    files::Remove(tempName);
    return false;
  }
  // Renaming over the old file replaces it in one step: there is never a
  // moment without a log, and a failed rename leaves the original alone.
  if (files::Rename(tempName, fileName_)) {
    files::Remove(tempName);
    return false;
  }
  return true;
}

int LogMessageV(LogFile* log, std::uint32_t level, const char* module, const char* format, va_list args) {
  if (!log || level > log->level_) return 0;
  std::error_code opened;
  FilePtr f(files::Open(log->fileName_, "ab", &opened));
  if (!f) {
    log->writeFailure_ = SystemErrorOf(opened);
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  platform::LocalTime(now, &local);
  std::string line = FormatLogStamp(local) + " - ";
  if (!log->tag_.empty()) line += "[" + log->tag_ + "] ";
  line += module ? module : "";
  line += ": ";
  if (format) {
    va_list measure;
    va_copy(measure, args);
    const int bodySize = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (bodySize > 0) {
      const std::size_t at = line.size();
      line.resize(at + static_cast<std::size_t>(bodySize) + 1);
      std::vsnprintf(line.data() + at, static_cast<std::size_t>(bodySize) + 1, format, args);
      line.resize(at + static_cast<std::size_t>(bodySize));
    }
  }
  line += "\r\n";
  // Unbuffered, the whole line goes out in one write, and an append-mode
  // write of one piece is not split by another process's line.
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  std::error_code wrote = files::Write(f.get(), line);
  errno = 0;
  if (std::fclose(f.release()) != 0 && !wrote) wrote = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  if (wrote) {
    log->writeFailure_ = SystemErrorOf(wrote);
    return 0;
  }
  return static_cast<int>(line.size());
}

int LogMessage(LogFile* log, std::uint32_t level, const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = LogMessageV(log, level, module, format, args);
  va_end(args);
  return n;
}

}  // namespace zorv
