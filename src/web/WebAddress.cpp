/*
 * Builds and checks the addresses the web services use. The server lookups read stored values with
 * https defaults. At joins a server with a path and query. IsBrowserAddress decides what may go to
 * a browser, and OpenInBrowser calls the launcher only after that check.
 */
#include "WebAddress.h"

#include <cctype>

#include "WebConstants.h"

namespace zorv::web {

namespace {

constexpr const char* kSchemeEnd = "://";

std::string StoredServer(const StoredValues& stored, const char* key, const char* fallback) {
  return stored.Text(key, fallback);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string VersionFinderServer(const StoredValues& stored) {
  return StoredServer(stored, kKeyVersionFinderServer, kDefaultVersionFinderServer);
}

std::string FeedbackServer(const StoredValues& stored) {
  return StoredServer(stored, kKeyFeedbackServer, kDefaultFeedbackServer);
}

std::string At(const std::string& base, const std::string& path) {
  std::size_t from = base.find(kSchemeEnd);
  // A base without a scheme is searched for its path from the start.
  from = from == std::string::npos ? 0 : from + std::char_traits<char>::length(kSchemeEnd);
  const std::size_t pathAt = base.find_first_of("/?#", from);
  const std::string server = base.substr(0, pathAt);
  std::string rest = pathAt == std::string::npos ? std::string() : base.substr(pathAt);
  std::string fragment;
  if (const std::size_t hash = rest.find('#'); hash != std::string::npos) {
    fragment = rest.substr(hash);
    rest.resize(hash);
  }
  std::string query;
  if (const std::size_t q = rest.find('?'); q != std::string::npos) query = rest.substr(q);

  const std::size_t q = path.find('?');
  std::string ownPath = path.substr(0, q);
  if (q != std::string::npos) query = path.substr(q);
  // A path after a host always begins at a slash.
  if (!ownPath.empty() && ownPath.front() != '/') ownPath.insert(ownPath.begin(), '/');
  return server + ownPath + query + fragment;
}

bool IsBrowserAddress(const std::string& address) {
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    // The limit 0x20 takes in the space, so any blank refuses the address.
    if (u <= 0x20 || u == 0x7f) return false;
  }
  const std::size_t schemeEnd = address.find(kSchemeEnd);
  if (schemeEnd == std::string::npos) return false;
  const std::string scheme = Lower(address.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return false;
  const std::size_t from = schemeEnd + std::char_traits<char>::length(kSchemeEnd);
  // With no path, npos minus from reaches past the end and substr takes the rest.
  std::string host = address.substr(from, address.find_first_of("/?#", from) - from);
  // Drops "user@" parts up to the last '@', so the host is what follows it.
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    // A bracketed literal needs a closing bracket with something inside; "[]" is refused.
    return close != std::string::npos && close > 1;
  }
  host = host.substr(0, host.find(':'));
  return !host.empty();
}

bool OpenInBrowser(const std::string& address, const std::function<bool(const std::string&)>& launch) {
  // An empty launch is never called.
  return IsBrowserAddress(address) && launch && launch(address);
}

}  // namespace zorv::web
