#include "VersionCheck.h"

#include <QString>

#include "FeedbackDialog.h"
#include "VersionAnswer.h"
#include "WebConstants.h"

namespace zorv::web {
namespace {

QString Fill(const char* pattern, const QString& title, const QString& address = {}) {
  QString text = QString::fromLatin1(pattern);
  text.replace(QLatin1String("{title}"), title);
  text.replace(QLatin1String("{address}"), address);
  return text;
}

}  // namespace

int CheckForNewerVersion(FeedbackDialog& dialog, int currentVersion, const std::string& versionFinderPath, bool quiet,
                         const std::string& productTitle) {
  if (versionFinderPath.empty() || currentVersion == 0) return 0;
  const QString title = QString::fromStdString(productTitle);

  QByteArray body;
  QString error;
  int result = 0;
  VersionAnswer answer;
  if (!dialog.Client().Get(At(VersionFinderServer(), QString::fromStdString(versionFinderPath)), &body, &error)) {
    result = kVersionConnectError;
  } else {
    answer = ParseVersionAnswer(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    result = answer.version;
  }
  if (result == kVersionConnectError || result == kVersionParseError) {
    if (!quiet) {
      QString text;
      if (result == kVersionConnectError) {
        text = QString::fromLatin1(wtext::kConnectError);
        if (!error.isEmpty()) text += QString::fromLatin1(wtext::kErrorSuffix) + error;
      } else {
        text = QString::fromLatin1(wtext::kParseError).replace(QLatin1String("{code}"), QString::number(result));
      }
      dialog.ShowWebMessage(text, QString::fromLatin1(wtext::kCapVersionError), false, WebMessageKind::Error);
    }
    return 0;
  }

  const QString address = QString::fromStdString(answer.address);
  if (currentVersion < result) {
    const QString offer = Fill(answer.directDownload ? wtext::kOfferDownload : wtext::kOfferPage, title, address);
    if (dialog.ShowWebMessage(offer, QString::fromLatin1(wtext::kCapNewVersion), true, WebMessageKind::Information) &&
        !dialog.OpenInBrowser(QUrl(address))) {
      dialog.ShowWebMessage(Fill(wtext::kBrowserError, title, address), QString::fromLatin1(wtext::kCapBrowserError),
                         false, WebMessageKind::Warning);
    }
  } else if (!quiet) {
    dialog.ShowWebMessage(Fill(currentVersion == result ? wtext::kLatest : wtext::kNewerThanServer, title),
                       QString::fromLatin1(wtext::kCapVersionFinder), false, WebMessageKind::Information);
  }
  return result;
}

}  // namespace zorv::web
