// The one HTTP client of the web services: redirects followed, cookies kept,
// "text/html, */*" accepted. A request blocks its caller in a local event
// loop, so the windows keep handling their events while it waits.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include "WebConstants.h"

class QHttpMultiPart;
class QNetworkAccessManager;


namespace zorv::web {

class WebClient : public QObject {
 public:
  explicit WebClient(QObject* parent = nullptr);

  // Both true on an answer of the server (status 2xx after redirects); false
  // with *error set when the request failed, was aborted, ended at the idle
  // limit or brought more than kAnswerMaxBytes.
  bool Get(const QUrl& url, QByteArray* body, QString* error);
  // The form goes to the reply and is released with it.
  bool Post(const QUrl& url, QHttpMultiPart* form, QByteArray* body, QString* error);

  // Ends the request under way (closing the connection); it returns false.
  void Abort();
  bool Busy() const { return reply_ != nullptr; }

  void SetIdleLimitMs(int ms) { idleLimitMs_ = ms; }
  // Progress of the request under way: bytes done, total (-1: unknown).
  std::function<void(qint64, qint64)> onUploadProgress;
  std::function<void(qint64, qint64)> onDownloadProgress;

 private:
  bool Wait(QNetworkReply* reply, QByteArray* body, QString* error);

  QNetworkAccessManager* manager_;
  QPointer<QNetworkReply> reply_;
  int idleLimitMs_ = kRequestIdleLimitMs;
};

// The servers as stored (https defaults).
QUrl VersionFinderServer();
QUrl FeedbackServer();
// base with path put in place of its own.
QUrl At(const QUrl& base, const QString& path);

}  // namespace zorv::web
