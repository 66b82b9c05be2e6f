// The web services' HTTP client on Qt Network: redirects followed (never
// from https down to http), cookies kept, "text/html, */*" accepted. A
// request blocks its caller in a local event loop, so the windows keep
// handling their events while it waits.
#pragma once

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
  // Fields and files go as one multipart/form-data body; a file part without
  // a content type gets the one its name's extension stands for.
  bool Post(const std::string& url, const std::vector<FormPart>& form, std::string* body,
            std::string* error) override;
  void Abort() override;
  bool Busy() const override { return reply_ != nullptr; }

 private:
  bool Wait(QNetworkReply* reply, std::string* body, std::string* error);

  QNetworkAccessManager* manager_;
  QPointer<QNetworkReply> reply_;
};

}  // namespace zorv::web
