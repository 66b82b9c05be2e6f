// Asks the maker's version finder whether a newer firmware than the one
// carried exists and offers its page in the browser.
#pragma once

#include <functional>
#include <string>

#include "FeedbackView.h"
#include "HttpClient.h"

namespace zorv::web {

// What one check works with: the feedback form's client and message boxes
// (one connection set-up and one look for both), the shell's "open" (given
// only http and https addresses), and the version finder's server.
struct VersionCheckServices {
  HttpClient& client;
  WebMessages& messages;
  std::function<bool(const std::string& address)> browser;
  std::string server;
};

// The server's version, or 0 when no check was made or it failed. Quiet
// (the automatic check) shows an offer but never a failure or "latest".
int CheckForNewerVersion(const VersionCheckServices& services, int currentVersion, const std::string& versionFinderPath,
                         bool quiet, const std::string& productTitle);

}  // namespace zorv::web
