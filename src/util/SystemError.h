// The operating system's own account of a failure, kept beside a result
// code rather than folded into it: its number, and its text as the system
// words it ("No space left on device", "Access is denied"), so that a
// message can say why a file or a port failed.
#pragma once

#include <string>
#include <system_error>

namespace zorv {

struct SystemError {
  // The system's number: an errno value, or on Windows a GetLastError value
  // when the failure came from a Windows call. 0 when the system gave none.
  int number = 0;
  // Which of the two numberings number is in.
  bool windows = false;
  // The system's text, UTF-8, without a trailing period or line end.
  std::string text;

  explicit operator bool() const { return number != 0; }
};

// The system's account of an error_code: errno values (generic category)
// and, on Windows, the system category's GetLastError values.
SystemError SystemErrorOf(const std::error_code& ec);
// An errno value.
SystemError SystemErrorOfErrno(int number);
// The last error of this thread's last failed system call: errno on POSIX
// systems, GetLastError on Windows.
SystemError LastSystemError();

// "text (number)", the way log lines show a system error; "" for none.
std::string Describe(const SystemError& error);

}  // namespace zorv
