/*
 * Checks NextRedirect, which takes the current URL, a status and a Location header. It returns
 * whether to follow, the resolved URL, an error text and whether method and body are kept. The
 * cases cover resolving relative locations against the current URL, which schemes may be followed,
 * and which status codes count as redirects.
 */
#include <gtest/gtest.h>

#include <string>

#include "Redirects.h"

using zorv::web::NextRedirect;

namespace {

TEST(Redirects, WhereEachLocationLeads) {
  // The base has a port, a three-segment path, a query and a fragment, so each case shows what
  // survives. The fragment is never carried over, a relative path replaces only the last segment,
  // and a query-only location keeps the path but swaps the query.
  const std::string from = "http://h:8080/a/b/page.txt?x=1#top";
  const struct {
    const char* location;
    const char* url;
  } cases[] = {
      {"http://other/x", "http://other/x"},
      {"HTTPS://other:444/x?y", "HTTPS://other:444/x?y"},
      {"//other/y", "http://other/y"},
      {"/new", "http://h:8080/new"},
      {"/new?from=old", "http://h:8080/new?from=old"},
      {"next.txt", "http://h:8080/a/b/next.txt"},
      {"c/next.txt", "http://h:8080/a/b/c/next.txt"},
      {"../up.txt", "http://h:8080/a/up.txt"},
      {"./same.txt", "http://h:8080/a/b/same.txt"},
      {"../../../../top", "http://h:8080/top"},
      {"/x/./y/../z", "http://h:8080/x/z"},
      {"..", "http://h:8080/a/"},
      {"?q=2", "http://h:8080/a/b/page.txt?q=2"},
      {"  /padded  ", "http://h:8080/padded"},
      {"/a?next=http://elsewhere/", "http://h:8080/a?next=http://elsewhere/"},
  };
  // Dot segments cannot climb above the root ("../../../../top" stops at /top), surrounding spaces
  // are trimmed, and text after "?" is left alone even when it looks like another URL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const auto step = NextRedirect(from, 302, c.location);
    EXPECT_TRUE(step.follow) << step.error;
    EXPECT_EQ(step.url, c.url);
  }
}

TEST(Redirects, ASecureRequestStaysSecureAndOnlyWebAddressesAreFollowed) {
  const struct {
    const char* from;
    const char* location;
    bool follow;
    const char* url;
  } cases[] = {
      {"https://h/a", "http://h/b", false, ""},
      {"https://h/a", "HTTP://h/b", false, ""},
      {"https://h/a", "//h/b", true, "https://h/b"},
      {"https://h/a", "/b", true, "https://h/b"},
      {"https://h/a", "https://other/b", true, "https://other/b"},
      {"http://h/a", "https://h/b", true, "https://h/b"},
      {"http://h/a", "ftp://h/file", false, ""},
      {"http://h/a", "file:///C:/Windows/win.ini", false, ""},
      {"http://h/a", "javascript:alert(1)", false, ""},
      {"http://h/a", "mailto:someone@h", false, ""},
      {"http://h/a", "http://", false, ""},
      {"http://h/a", "", false, ""},
      {"http://h/a", "   ", false, ""},
  };
  // An https page may never move to plain http in any letter case, and a scheme-relative location
  // inherits https. Only http and https targets pass; an empty host or an empty or blank location
  // is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    const auto step = NextRedirect(c.from, 301, c.location);
    EXPECT_EQ(step.follow, c.follow);
    EXPECT_EQ(step.url, c.url);
    // error is filled exactly when the step is refused, so a caller can report why it stopped.
    EXPECT_EQ(step.error.empty(), c.follow);
  }
}

TEST(Redirects, OnlyTheTemporaryAndPermanentKeepTheRequest) {
  const struct {
    int status;
    bool follow;
    bool keep;
  } cases[] = {{301, true, false}, {302, true, false}, {303, true, false}, {307, true, true},
               {308, true, true},  {300, false, false}, {304, false, false}, {200, false, false}};
  // Only 307 and 308 keep method and body. 301 to 303 are followed with both dropped, and 300, 304
  // and 200 are not followed at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto step = NextRedirect("http://h/form", c.status, "/next");
    EXPECT_EQ(step.follow, c.follow);
    EXPECT_EQ(step.keepMethodAndBody, c.keep);
  }
}

}  // namespace
