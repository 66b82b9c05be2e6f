/*
 * Checks IsBrowserAddress. It accepts only http and https in any letter case, with a non-empty
 * host and well-formed brackets, and with no space, tab, line end or DEL anywhere, a leading space
 * included.
 */
#include <gtest/gtest.h>

#include <string>

#include "WebAddress.h"

using zorv::web::IsBrowserAddress;

namespace {

TEST(WebAddress, OnlyWebPagesGoToTheBrowser) {
  const struct {
    const char* address;
    bool web;
  } cases[] = {
      {"https://www.zorvane.com/download/Z9DG-399.exe", true},
      {"http://www.zorvane.com", true},
      {"HTTPS://WWW.ZORVANE.COM/", true},
      {"Http://127.0.0.1:8080/page?x=1#top", true},
      {"http://user@host/", true},
      {"http://[::1]:80/", true},
      {"http://host:8080", true},
      {"", false},
      {"www.zorvane.com", false},
      {"ftp://www.zorvane.com/file", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"mailto:support@zorvane.com", false},
      {"httpx://host/", false},
      {"http:/host/", false},
      {"http://", false},
      {"https:///path", false},
      {"http://:8080/", false},
      {"http://user@/", false},
      {"http://[]/", false},
      {"http://[::1/", false},
      {" http://host/", false},
      {"http://host/a b", false},
      {"http://host/\r\nsecond line", false},
      {"http://host/\ttab", false},
      {"http://host/\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsBrowserAddress(c.address), c.web);
  }
}

TEST(WebAddress, AZeroByteEndsNothingEarly) {
  // Giving the length 21 keeps the zero byte and the text after it inside the string, so the check
  // must scan the whole std::string rather than stop at the first zero.
  EXPECT_FALSE(IsBrowserAddress(std::string("http://host/\0calc.exe", 21)));
}

}  // namespace
