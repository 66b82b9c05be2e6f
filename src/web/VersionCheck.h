// Asks the maker's version finder whether a newer firmware than the one
// carried exists and offers its page in the browser.
#pragma once

#include <string>

namespace zorv::web {

class FeedbackDialog;

// Asks with the feedback dialog's HTTP client and answers with its message
// boxes, so both share one connection set-up and one look.
// The server's version, or 0 when no check was made or it failed. Quiet
// (the automatic check) shows an offer but never a failure or "latest".
int CheckForNewerVersion(FeedbackDialog& dialog, int currentVersion, const std::string& versionFinderPath, bool quiet,
                         const std::string& productTitle);

}  // namespace zorv::web
