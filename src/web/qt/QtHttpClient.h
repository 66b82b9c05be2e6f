// The web services' HTTP client on Qt Network: redirects followed (never
// from https down to http), cookies kept, "text/html, */*" accepted. A
// request blocks its caller in a local event loop, so the windows keep
// handling their events while it waits; a request begun from one of those
// events (feedback sent while a version check waits on a slow server) runs
// beside it and ends first.
#pragma once

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

#include "HttpClient.h"

class QNetworkAccessManager;

namespace zorv::web {

class QtHttpClient : public QObject, public HttpClient {
 public:
  explicit QtHttpClient(QObject* parent = nullptr);

  bool Get(const std::string& url, std::string* body, std::string* error) override;
  // The form goes as the body every client sends (EncodeForm).
  bool Post(const std::string& url, const std::vector<FormPart>& form, std::string* body,
            std::string* error) override;
  void Abort() override;
  bool Busy() const override { return !replies_.isEmpty(); }

 private:
  bool Wait(QNetworkReply* reply, std::string* body, std::string* error);

  QNetworkAccessManager* manager_;
  // The requests under way, the latest last.
  QList<QPointer<QNetworkReply>> replies_;
};

}  // namespace zorv::web
