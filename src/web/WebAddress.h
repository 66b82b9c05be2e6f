// Web addresses as the web services use them: the servers as stored, a path
// on a server, and which addresses may go to the browser.
#pragma once

#include <functional>
#include <string>

#include "StoredValues.h"

namespace zorv::web {

// The servers as stored beside the updater's own settings ("ZorvBSL"), with
// their https defaults, so a test or a user can point them elsewhere.
std::string VersionFinderServer(const StoredValues& stored);
std::string FeedbackServer(const StoredValues& stored);

// base with path put in place of its own path. The path may carry a query
// of its own ("?..."), which then replaces base's; base's fragment stays.
std::string At(const std::string& base, const std::string& path);

// True for an http or https address with a host and nothing a browser
// could be made to read as a second command (blanks, control characters).
bool IsBrowserAddress(const std::string& address);

// Hands address to launch when IsBrowserAddress; false otherwise and when
// launch fails or is empty.
bool OpenInBrowser(const std::string& address, const std::function<bool(const std::string&)>& launch);

}  // namespace zorv::web
