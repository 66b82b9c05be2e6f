/*
 * Runs one version check. It fetches the finder's path on the server and parses the answer. On
 * failure it shows an error unless quiet and returns 0. When the server's version is newer, it
 * offers the page or download and opens the browser if the offer is accepted, warning when the
 * launch fails. Otherwise, unless quiet, it says the version carried is the latest or newer.
 */
#include "VersionCheck.h"

#include "VersionAnswer.h"
#include "WebAddress.h"
#include "TextFill.h"
#include "WebConstants.h"

namespace zorv::web {
namespace {

std::string Fill(const char* pattern, const std::string& title, const std::string& address = {}) {
  return FillText(pattern, {{"{title}", title}, {"{address}", address}});
}

}  // namespace

int CheckForNewerVersion(const VersionCheckServices& services, int currentVersion, const std::string& versionFinderPath,
                         bool quiet, const std::string& productTitle) {
  // With no path or no known current version, no request is made.
  if (versionFinderPath.empty() || currentVersion == 0) return 0;

  std::string body;
  std::string error;
  int result = 0;
  VersionAnswer answer;
  if (!services.client.Get(At(services.server, versionFinderPath), &body, &error)) {
    result = kVersionConnectError;
  } else {
    answer = ParseVersionAnswer(body);
    result = answer.version;
  }
  if (result == kVersionConnectError || result == kVersionParseError) {
    if (!quiet) {
      std::string text;
      if (result == kVersionConnectError) {
        // A server that answered but failed gets its own text, apart from one that could not be
        // reached.
        text = services.client.LastFailureAnswered() ? wtext::kServiceRefused : wtext::kConnectError;
        if (!error.empty()) text += wtext::kErrorSuffix + error;
      } else {
        text = FillText(wtext::kParseError, {{"{code}", std::to_string(result)}});
      }
      services.messages.ShowWebMessage(text, wtext::kCapVersionError, false, WebMessageKind::Error);
    }
    return 0;
  }

  // Both numbers are in hundredths, so 398 against 400 offers the newer one.
  if (currentVersion < result) {
    const std::string offer =
        Fill(answer.directDownload ? wtext::kOfferDownload : wtext::kOfferPage, productTitle, answer.address);
    // The browser is opened only when the offer box returns true.
    if (services.messages.ShowWebMessage(offer, wtext::kCapNewVersion, true, WebMessageKind::Information) &&
        !OpenInBrowser(answer.address, services.browser)) {
      services.messages.ShowWebMessage(Fill(wtext::kBrowserError, productTitle, answer.address),
                                       wtext::kCapBrowserError, false, WebMessageKind::Warning);
    }
  } else if (!quiet) {
    services.messages.ShowWebMessage(Fill(currentVersion == result ? wtext::kLatest : wtext::kNewerThanServer,
                                          productTitle),
                                     wtext::kCapVersionFinder, false, WebMessageKind::Information);
  }
  return result;
}

}  // namespace zorv::web
