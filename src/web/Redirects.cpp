/*
 * Works out where a redirect leads and whether to follow it. NextRedirect checks the status and
 * that Location is not blank, trims the blanks around it, and resolves it against the request's
 * address with Resolve. It then refuses anything IsBrowserAddress rejects and any step from https
 * to http. Resolve handles absolute, scheme-relative, absolute-path, query-only and relative
 * locations through Origin, PathOf and WithoutDotSegments. Each of these expects the request's
 * address to contain "://".
 */
#include "Redirects.h"

#include <cctype>
#include <vector>

#include "WebAddress.h"

namespace zorv::web {
namespace {

constexpr const char* kRefusedScheme = "The server sent the request on to an address that is not allowed.";
constexpr const char* kRefusedDowngrade = "The server sent a secure request on to an address that is not secure.";
constexpr const char* kNoLocation = "The server sent the request on without saying where.";

bool IsHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// "scheme://host[:port]" of an absolute web address.
std::string Origin(const std::string& url) {
  const std::size_t hostStart = url.find("://") + 3;
  const std::size_t pathStart = url.find_first_of("/?#", hostStart);
  return url.substr(0, pathStart);
}

// The address's path and query, without its fragment; "/" at least.
std::string PathOf(const std::string& url) {
  const std::size_t hostStart = url.find("://") + 3;
  std::size_t pathStart = url.find_first_of("/?#", hostStart);
  if (pathStart == std::string::npos) return "/";
  std::string path = url.substr(pathStart);
  const std::size_t hash = path.find('#');
  if (hash != std::string::npos) path.resize(hash);
  if (!path.empty() && path.front() == '/') return path;
  std::string rooted(1, '/');
  rooted += path;
  return rooted;
}

// A scheme ("http:", "javascript:") before any path, query or fragment.
bool HasScheme(const std::string& location) {
  // A scheme starts with a letter and holds only letters, digits, '+', '-' or '.' before its
  // colon. So "a/b:c" stops at '/' and counts as a relative path.
  if (location.empty() || !std::isalpha(static_cast<unsigned char>(location.front()))) return false;
  for (char c : location) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// "." and ".." taken out of an absolute path, as a browser does before it
// asks for it.
std::string WithoutDotSegments(const std::string& path) {
  const std::size_t queryAt = path.find('?');
  const std::string segments = path.substr(0, queryAt);
  const std::string query = queryAt == std::string::npos ? std::string() : path.substr(queryAt);
  std::vector<std::string> kept;
  // Starts at 1 to skip the path's leading slash. The loop runs up to size inclusive, so "/a/"
  // keeps an empty last segment and comes back as "/a/".
  std::size_t from = 1;
  bool endsInFolder = false;
  while (from <= segments.size()) {
    std::size_t to = segments.find('/', from);
    if (to == std::string::npos) to = segments.size();
    const std::string segment = segments.substr(from, to - from);
    // A final "." or ".." names a folder, so the result ends in "/". Example: "/a/b/.." gives
    // "/a/".
    endsInFolder = segment == "." || segment == "..";
    if (segment == "..") {
      // A ".." at the root is dropped. Example: "/a/b/../c" keeps a and c and gives "/a/c".
      if (!kept.empty()) kept.pop_back();
    } else if (segment != ".") {
      kept.push_back(segment);
    }
    from = to + 1;
  }
  std::string out;
  for (const std::string& segment : kept) out += "/" + segment;
  if (endsInFolder || out.empty()) out += "/";
  return out + query;
}

std::string Resolve(const std::string& from, const std::string& location) {
  if (HasScheme(location)) return location;
  const std::string origin = Origin(from);
  // Only the request's scheme is kept: "https:" + "//cdn/x".
  if (location.rfind("//", 0) == 0) return origin.substr(0, origin.find("://") + 1) + location;
  // An absolute path stays on the request's origin.
  if (!location.empty() && location.front() == '/') return origin + WithoutDotSegments(location);
  std::string path = PathOf(from);
  const std::size_t query = path.find('?');
  // A query-only location keeps the current path and replaces the query: ".../a/b?x" with "?y"
  // gives ".../a/b?y".
  if (!location.empty() && location.front() == '?') return origin + path.substr(0, query) + location;
  if (query != std::string::npos) path.resize(query);
  // Cuts back to the current folder; PathOf always starts with '/'. Example: "/a/b?x" with "c"
  // gives "/a/c".
  path.resize(path.rfind('/') + 1);
  return origin + WithoutDotSegments(path + location);
}

}  // namespace

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep NextRedirect(const std::string& from, int status, const std::string& location) {
  RedirectStep step;
  // A status outside the redirect set and a blank Location both end as kNoLocation.
  if (!IsRedirectStatus(status) || location.find_first_not_of(" \t") == std::string::npos) {
    step.error = kNoLocation;
    return step;
  }
  const std::size_t first = location.find_first_not_of(" \t");
  const std::size_t last = location.find_last_not_of(" \t");
  // first is never npos here, since blank locations were refused above.
  const std::string to = Resolve(from, first == std::string::npos ? std::string() : location.substr(first, last - first + 1));
  // This also refuses results with blanks or control characters, and schemes such as
  // "javascript:".
  if (!IsBrowserAddress(to)) {
    step.error = kRefusedScheme;
    return step;
  }
  if (IsHttps(from) && !IsHttps(to)) {
    step.error = kRefusedDowngrade;
    return step;
  }
  step.follow = true;
  step.url = to;
  // 301, 302 and 303 are repeated as GET without a body.
  step.keepMethodAndBody = status == 307 || status == 308;
  return step;
}

}  // namespace zorv::web
