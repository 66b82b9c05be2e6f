/*
 * The Qt HTTP client runs one request at a time and blocks in a local QEventLoop. Get and Post
 * refuse while reply_ is set; otherwise Wait drives the reply to its end. Wait restarts an idle
 * timer on every progress or readyRead, caps the body at kAnswerMaxBytes, and turns a timeout, an
 * oversize answer or a network error into error text. The free functions read the server addresses
 * from QSettings and put a path on a server.
 */
#include "WebClient.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

namespace zorv::web {

WebClient::WebClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  // The jar is a child of the manager, so cookies last across this client's requests and go with
  // it.
  manager_->setCookieJar(new QNetworkCookieJar(manager_));
  // An https server may not send the client on to plain http.
  manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

namespace {
QNetworkRequest Request(const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", kAcceptHeader);
  return request;
}
}  // namespace

bool WebClient::Get(const QUrl& url, QByteArray* body, QString* error) {
  // reply_ is set for the whole of Wait, so a call made from an event handled in the loop is
  // refused.
  if (reply_) {
    *error = QStringLiteral("another request is under way");
    return false;
  }
  return Wait(manager_->get(Request(url)), body, error);
}

bool WebClient::Post(const QUrl& url, QHttpMultiPart* form, QByteArray* body, QString* error) {
  if (reply_) {
    // Post owns form on every path: it is deleted here when refused, and parented to the reply
    // otherwise.
    delete form;
    *error = QStringLiteral("another request is under way");
    return false;
  }
  QNetworkReply* reply = manager_->post(Request(url), form);
  form->setParent(reply);
  return Wait(reply, body, error);
}

void WebClient::Abort() {
  // The aborted reply finishes, the loop quits and Wait reports the reply's error.
  if (reply_) reply_->abort();
}

bool WebClient::Wait(QNetworkReply* reply, QByteArray* body, QString* error) {
  reply_ = reply;
  body->clear();
  error->clear();
  QEventLoop loop;
  QTimer idle;
  idle.setSingleShot(true);
  idle.setInterval(idleLimitMs_);
  bool timedOut = false;
  bool tooLarge = false;
  // The timer fires only after idleLimitMs_ without any progress, and the abort then ends the
  // loop.
  connect(&idle, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 done, qint64 total) {
    idle.start();
    if (onUploadProgress) onUploadProgress(done, total);
  });
  connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 done, qint64 total) {
    idle.start();
    if (onDownloadProgress) onDownloadProgress(done, total);
  });
  connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    idle.start();
    // The check runs before reading, so the body never passes the cap. Example: 1,048,000 bytes
    // held plus 1,000 available exceed 1,048,576 and abort.
    if (body->size() + reply->bytesAvailable() > kAnswerMaxBytes) {
      tooLarge = true;
      reply->abort();
      return;
    }
    body->append(reply->readAll());
  });
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  idle.start();
  // A reply that has already finished skips the loop.
  if (!reply->isFinished()) loop.exec();
  idle.stop();
  // Data still buffered when the reply finished is read under the same cap.
  if (!tooLarge && reply->bytesAvailable() > 0) {
    if (body->size() + reply->bytesAvailable() > kAnswerMaxBytes) {
      tooLarge = true;
    } else {
      body->append(reply->readAll());
    }
  }
  // An abort for time or size also sets the reply's error, but the two own texts below take
  // precedence.
  bool ok = reply->error() == QNetworkReply::NoError && !timedOut && !tooLarge;
  if (timedOut) {
    *error = QString::fromLatin1(wtext::kTimedOut);
  } else if (tooLarge) {
    *error = QString::fromLatin1(wtext::kTooLarge);
  } else if (!ok) {
    *error = reply->errorString();
  }
  // A failed request never hands back a partial body.
  if (!ok) body->clear();
  reply_ = nullptr;
  // deleteLater rather than delete, because the reply may still be delivering its signals.
  reply->deleteLater();
  return ok;
}

QUrl VersionFinderServer() {
  QSettings stored(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  // The stored value, or the https default when none is stored.
  return QUrl(stored.value(kKeyVersionFinderServer, QString::fromLatin1(kDefaultVersionFinderServer)).toString());
}

QUrl FeedbackServer() {
  QSettings stored(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  return QUrl(stored.value(kKeyFeedbackServer, QString::fromLatin1(kDefaultFeedbackServer)).toString());
}

QUrl At(const QUrl& base, const QString& path) {
  QUrl url = base;
  // The path may carry a query of its own.
  const qsizetype q = path.indexOf(QLatin1Char('?'));
  url.setPath(q < 0 ? path : path.left(q));
  if (q >= 0) url.setQuery(path.mid(q + 1));
  return url;
}

}  // namespace zorv::web
