/*
 * Builds a SystemError from an errno value, an error_code or the thread's last failure, trimming
 * trailing punctuation from the system's text. On Windows, system-category codes take their text
 * from FormatMessageW; other codes use the errno text or the category's own message.
 */
#include "SystemError.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include "WideText.h"
#endif

namespace zorv {

namespace {

// Windows ends its texts with ".\r\n"; a message puts its own punctuation.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

#ifdef _WIN32
std::string WindowsText(DWORD number) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, number, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) text = win32::Narrow(std::wstring_view(buffer, n));
  if (buffer) LocalFree(buffer);
  // When FormatMessageW gives nothing, the number itself stands as text, so a Windows error with a
  // number never has empty text.
  if (text.empty()) text = "system error " + std::to_string(number);
  return text;
}
#endif

}  // namespace

SystemError SystemErrorOfErrno(int number) {
  SystemError e;
  // Zero means no failure: the result stays empty and tests false.
  if (number == 0) return e;
  e.number = number;
  e.text = Trimmed(std::generic_category().message(number));
  return e;
}

SystemError SystemErrorOf(const std::error_code& ec) {
  if (!ec) return {};
#ifdef _WIN32
  if (ec.category() == std::system_category()) {
    SystemError e;
    e.number = ec.value();
    e.windows = true;
    e.text = Trimmed(WindowsText(static_cast<DWORD>(ec.value())));
    return e;
  }
#endif
  // Off Windows the system category holds errno values too, so both categories take the errno
  // path.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return SystemErrorOfErrno(ec.value());
  SystemError e;
  e.number = ec.value();
  e.text = Trimmed(ec.message());
  return e;
}

SystemError LastSystemError() {
#ifdef _WIN32
  return SystemErrorOf(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
#else
  return SystemErrorOfErrno(errno);
#endif
}

std::string Describe(const SystemError& error) {
  if (!error) return "";
  return error.text + " (" + std::to_string(error.number) + ")";
}

}  // namespace zorv
