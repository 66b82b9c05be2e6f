// Where a redirect leads, for a client that follows them itself: the same
// rule on every system, whatever its HTTP library would have done.
#pragma once

#include <string>

namespace zorv::web {

// At most this many redirects for one request.
inline constexpr int kRedirectsMax = 10;

struct RedirectStep {
  // False: the redirect is refused and error says why.
  bool follow = false;
  std::string url;
  // 307 and 308 repeat the request as it was; the others ask for the new
  // address with GET and no body, as browsers do.
  bool keepMethodAndBody = false;
  std::string error;
};

// The answer status (301, 302, 303, 307 or 308) and its Location header, for
// a request to from (an absolute http or https address). Location may be
// absolute, scheme-relative ("//host/path"), an absolute path, a relative
// path or a query. An https request is never sent on to plain http, nor any
// request to something other than a web address.
RedirectStep NextRedirect(const std::string& from, int status, const std::string& location);

// True for the statuses NextRedirect follows.
bool IsRedirectStatus(int status);

}  // namespace zorv::web
