// The HTTP client of the web services, without a toolkit: the Qt face and the
// Win32 face each give one (Qt Network, WinHTTP) and the version check and the
// feedback post use only this. Every client follows redirects (never from
// https down to http), keeps cookies, sends "Accept: text/html, */*", refuses
// answers over kAnswerMaxBytes and ends a request on which nothing moved for
// the idle limit. A request blocks its caller while the face keeps handling
// its window's events, so a window stays drawn and an upload can be stopped.
// One client serves the whole program: a request begun from such an event
// (feedback sent while a version check waits) runs beside the first, and
// each ends on its own terms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WebConstants.h"

namespace zorv::web {

// One part of a multipart/form-data post: a field, or a file when fileName
// is set (content holds the file's bytes, contentType its type, as
// ReadFilePart gives it; empty: the type the file name stands for).
struct FormPart {
  std::string name;
  std::string content;
  std::string fileName;
  std::string contentType;
};

class HttpClient {
 public:
  // Bytes done and the total (-1: not known yet).
  using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

  virtual ~HttpClient() = default;

  // True with *body set on an answer of the server (status 2xx after
  // redirects); false with *error set (a text for a person) when the request
  // failed, was aborted, ended at the idle limit or brought more than
  // kAnswerMaxBytes. *body is empty after a failure.
  virtual bool Get(const std::string& url, std::string* body, std::string* error) = 0;
  virtual bool Post(const std::string& url, const std::vector<FormPart>& form, std::string* body,
                    std::string* error) = 0;

  // Ends every request under way (closing its connection); each returns
  // false.
  virtual void Abort() = 0;
  virtual bool Busy() const = 0;

  void SetIdleLimitMs(int ms) { idleLimitMs_ = ms; }
  int IdleLimitMs() const { return idleLimitMs_; }

  // After a request that failed: whether the server was reached and
  // answered, with an HTTP error status or more than kAnswerMaxBytes. The
  // connection works then, and advice to make one cannot help.
  bool LastFailureAnswered() const { return lastFailureAnswered_; }

  // Told as a request's body goes out and as its answer comes in, on the
  // thread the request was made on; empty: nobody is told.
  void SetUploadProgress(Progress progress) { uploadProgress_ = std::move(progress); }
  void SetDownloadProgress(Progress progress) { downloadProgress_ = std::move(progress); }

 protected:
  void SetLastFailureAnswered(bool answered) { lastFailureAnswered_ = answered; }
  void ReportUpload(std::int64_t done, std::int64_t total) {
    if (uploadProgress_) uploadProgress_(done, total);
  }
  void ReportDownload(std::int64_t done, std::int64_t total) {
    if (downloadProgress_) downloadProgress_(done, total);
  }

 private:
  int idleLimitMs_ = kRequestIdleLimitMs;
  bool lastFailureAnswered_ = false;
  Progress uploadProgress_;
  Progress downloadProgress_;
};

}  // namespace zorv::web
