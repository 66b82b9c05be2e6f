// A file of the data folder the run could not write, and why: the file, and
// the system's own account beside it, so that what the person is told names
// both and gives the advice that fits the cause.
#pragma once

#include <string>

#include "SystemError.h"
#include "TextFill.h"

namespace zorv {

struct FileFailure {
  std::string path;
  SystemError why;

  explicit operator bool() const { return !path.empty(); }
};

// What a person can do about a file that could not be written.
enum class FileFault { DiskFull, ReadOnly, FolderGone, HeldOpen, Denied, Other };

// The kind of a system error on a file, on either numbering.
FileFault FaultOf(const SystemError& error);

// The advice for a failure (RunTexts' kAdvice...), filled with the folder
// and orChoose, the way to choose another data folder ("": none).
std::string FileAdvice(const FileFailure& failure, const std::string& orChoose);

// "file: reason (number)" for a log line.
std::string DescribeFailure(const FileFailure& failure);

}  // namespace zorv
