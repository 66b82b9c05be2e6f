#include "QtHttpClient.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "MultipartForm.h"
#include "WebConstants.h"

namespace zorv::web {

namespace {

// The HTTP statuses of an answer the server gave as asked.
constexpr int kStatusOkFirst = 200;
constexpr int kStatusOkLast = 299;

QNetworkRequest Request(const std::string& url) {
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setRawHeader("Accept", kAcceptHeader);
  return request;
}

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QtHttpClient::QtHttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  manager_->setCookieJar(new QNetworkCookieJar(manager_));
  // An https server may not send the client on to plain http.
  manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool QtHttpClient::Get(const std::string& url, std::string* body, std::string* error) {
  return Wait(manager_->get(Request(url)), body, error);
}

bool QtHttpClient::Post(const std::string& url, const std::vector<FormPart>& form, std::string* body,
                        std::string* error) {
  const EncodedForm encoded = EncodeForm(form);
  QNetworkRequest request = Request(url);
  request.setRawHeader("Content-Type", Bytes(encoded.contentType));
  // Qt holds back reports less than 100 ms apart, so a fast upload would
  // show only its start and its end; the caller's bar should move with
  // every piece.
  request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
  return Wait(manager_->post(request, Bytes(encoded.body)), body, error);
}

void QtHttpClient::Abort() {
  // A copy: an aborted reply may finish, and leave the list, at once.
  const QList<QPointer<QNetworkReply>> underWay = replies_;
  for (const QPointer<QNetworkReply>& reply : underWay) {
    if (reply) reply->abort();
  }
}

bool QtHttpClient::Wait(QNetworkReply* reply, std::string* body, std::string* error) {
  replies_.append(reply);
  QByteArray received;
  error->clear();
  QEventLoop loop;
  QTimer idle;
  idle.setSingleShot(true);
  idle.setInterval(IdleLimitMs());
  bool timedOut = false;
  bool tooLarge = false;
  connect(&idle, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  // Qt reports (0, 0) once the whole body has gone; passed on, it would take
  // the caller's progress back to nothing, so after a known total a report
  // without one is dropped.
  qint64 uploadTotal = 0;
  connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 done, qint64 total) {
    idle.start();
    if (total <= 0 && uploadTotal > 0) return;
    if (total > 0) uploadTotal = total;
    ReportUpload(done, total);
  });
  connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 done, qint64 total) {
    idle.start();
    ReportDownload(done, total);
  });
  connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    idle.start();
    if (received.size() + reply->bytesAvailable() > kAnswerMaxBytes) {
      tooLarge = true;
      reply->abort();
      return;
    }
    received.append(reply->readAll());
  });
  // A request begun meanwhile holds this loop until it ends; the time that
  // takes is not this request's idleness.
  connect(reply, &QNetworkReply::finished, &loop, [&] {
    idle.stop();
    loop.quit();
  });
  idle.start();
  if (!reply->isFinished()) loop.exec();
  idle.stop();
  if (!tooLarge && reply->bytesAvailable() > 0) {
    if (received.size() + reply->bytesAvailable() > kAnswerMaxBytes) {
      tooLarge = true;
    } else {
      received.append(reply->readAll());
    }
  }
  const bool ok = reply->error() == QNetworkReply::NoError && !timedOut && !tooLarge;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const bool errorStatus =
      status.isValid() && (status.toInt() < kStatusOkFirst || status.toInt() > kStatusOkLast);
  SetLastFailureAnswered(!ok && !timedOut && (tooLarge || errorStatus));
  if (timedOut) {
    *error = wtext::kTimedOut;
  } else if (tooLarge) {
    *error = wtext::kTooLarge;
  } else if (!ok) {
    *error = reply->errorString().toStdString();
  }
  body->assign(ok ? received.toStdString() : std::string());
  replies_.removeAll(reply);
  reply->deleteLater();
  return ok;
}

}  // namespace zorv::web
