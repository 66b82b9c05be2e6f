/*
 * Checks how SystemError values are built from an error_code, from an errno number or from the
 * last failed call, and how Describe formats them as text followed by the number in parentheses.
 * The errno cases are compared with std::generic_category's message. The Windows-only cases go
 * through std::system_category and must set the windows flag.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "SystemError.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace zorv;

namespace {

TEST(SystemError, NoErrorSaysNothing) {
  // A default error_code and errno 0 both give an empty SystemError, which converts to false.
  EXPECT_FALSE(SystemErrorOf(std::error_code()));
  EXPECT_FALSE(SystemErrorOfErrno(0));
  EXPECT_EQ(Describe(SystemError{}), "");
}

// The system's own words, without the period or line end Windows puts
// after them, and the number beside them.
TEST(SystemError, ErrnoValuesKeepTheSystemsText) {
  for (const int number : {ENOSPC, EACCES, ENOENT, EIO}) {
    SCOPED_TRACE(number);
    const SystemError e = SystemErrorOfErrno(number);
    EXPECT_EQ(e.number, number);
    EXPECT_FALSE(e.windows);
    // Only a prefix of the category's message is compared, because the stored text may be shorter
    // once trailing punctuation is removed.
    EXPECT_EQ(e.text, std::generic_category().message(number).substr(0, e.text.size()));
    ASSERT_FALSE(e.text.empty());
    EXPECT_NE(e.text.back(), '.');
    EXPECT_EQ(Describe(e), e.text + " (" + std::to_string(number) + ")");
  }
  EXPECT_EQ(SystemErrorOfErrno(ENOSPC).text, "No space left on device");
}

TEST(SystemError, TheLastFailedCallIsReadBack) {
  // fopen on a path under a folder that does not exist fails and sets errno. On Windows the number
  // check is left out.
  std::FILE* f = std::fopen("/a folder that is not there/file", "rb");
  ASSERT_EQ(f, nullptr);
#ifndef _WIN32
  const SystemError e = LastSystemError();
  EXPECT_EQ(e.number, ENOENT);
#endif
}

#ifdef _WIN32
TEST(SystemError, WindowsNumbersKeepWindowsText) {
  for (const DWORD number : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
    SCOPED_TRACE(number);
    const SystemError e = SystemErrorOf(std::error_code(static_cast<int>(number), std::system_category()));
    EXPECT_EQ(e.number, static_cast<int>(number));
    EXPECT_TRUE(e.windows);
    ASSERT_FALSE(e.text.empty());
    EXPECT_NE(e.text.back(), '.');
    EXPECT_NE(e.text.back(), '\n');
    EXPECT_EQ(e.text.find("system error"), std::string::npos) << e.text;
  }
  // SetLastError sets the thread's last error directly, so this checks that LastSystemError
  // reports that same number.
  SetLastError(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(LastSystemError().number, static_cast<int>(ERROR_SHARING_VIOLATION));
}
#endif

}  // namespace
