// The error and trace file every layer writes to.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "SystemError.h"

namespace zorv {

// Message levels: a message is written when its level <= the log's level.
inline constexpr std::uint32_t kLogNone = 0;
inline constexpr std::uint32_t kLogError = 1;      // failures and everything shown to the user
inline constexpr std::uint32_t kLogProgress = 10;  // progress of the main steps
inline constexpr std::uint32_t kLogDetail = 30;    // commands, answers, parsed values
inline constexpr std::uint32_t kLogTrace = 40;     // serial byte traces

inline constexpr const char* kLogDefaultFileName = "error.txt";
inline constexpr const char* kLogTrimSuffix = ".temp";
inline constexpr long kLogFeedbackTailBytes = 32768;

// "%d %s %d %d:%02d:%02d" with English month names whatever the locale.
std::string FormatLogStamp(const std::tm& t);

class LogFile {
 public:
  // A null name stands for "error.txt" in the current folder; a level outside
  // {0, 1, 10, 30, 40} becomes 1. The file is not touched here.
  LogFile(const char* fileName, std::uint32_t level);

  // Size of the file in bytes (at most INT32_MAX), or the negated system error
  // number.
  std::int32_t GetLogSize() const;

  // Cuts the file to at most its last n bytes, starting after a line feed.
  // The original stays in place whenever the shortened copy cannot be put
  // there in one step.
  bool TrimToTail(long n);

  const std::string& FileName() const { return fileName_; }
  // Writes the following lines to another file (the person chose another
  // data folder); a failure of the file left behind is no longer told.
  void MoveTo(std::string fileName) {
    fileName_ = std::move(fileName);
    writeFailure_ = {};
    failureTold_ = false;
  }
  std::uint32_t Level() const { return level_; }

  // Several runs may append to one file at once (one per port in a parallel
  // update); a tag such as the port then heads each of this log's lines as
  // "stamp - [tag] module: message". Empty: no tag.
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  const std::string& Tag() const { return tag_; }

  // The system's account of the last line that could not be written (a full
  // disk, a folder gone); none while every line was.
  const SystemError& WriteFailure() const { return writeFailure_; }
  // True the first time it is asked after a line could not be written, and
  // never again: the person is told once, not at every line.
  bool FailureToTell() {
    if (!writeFailure_ || failureTold_) return false;
    failureTold_ = true;
    return true;
  }

 private:
  friend int LogMessageV(LogFile*, std::uint32_t, const char*, const char*, va_list);
  std::string fileName_;
  std::uint32_t level_;
  std::string tag_;
  SystemError writeFailure_;
  bool failureTold_ = false;
};

// Writes one line "stamp - module: message\r\n" (with the log's tag, if any,
// before the module) in one write, so lines of processes sharing the file
// never interleave; returns the characters
// written, 0 when nothing was written. A null log writes nothing.
int LogMessage(LogFile* log, std::uint32_t level, const char* module, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int LogMessageV(LogFile* log, std::uint32_t level, const char* module, const char* format, va_list args);

}  // namespace zorv
