// An HTTP client that plays what a test scripts: it notes each request and
// answers with a set body or error, reporting the upload progress it is
// given first. For the rules of the window logic around a request (which
// address, which form, what the bar does); the client on the wire is tested
// against a loopback server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "HttpClient.h"

namespace zorvtest {

struct ScriptedRequest {
  std::string method;
  std::string url;
  std::vector<zorv::web::FormPart> form;
};

class ScriptedHttpClient : public zorv::web::HttpClient {
 public:
  std::vector<ScriptedRequest> requests;
  // What every request gets: the answer when ok, else error.
  bool ok = true;
  std::string answer = "ok";
  std::string error = "connection refused";
  // A failure the server answered (an error status, too much).
  bool answered = false;
  // Upload reports (done, total) a post makes before it answers.
  std::vector<std::pair<std::int64_t, std::int64_t>> uploadReports;
  // Called after the reports, as a person's action during the request.
  std::function<void()> duringRequest;
  int aborts = 0;

  // An upload report, as the transfer would make it.
  void SendUploadReport(std::int64_t done, std::int64_t total) { ReportUpload(done, total); }

  bool Get(const std::string& url, std::string* body, std::string* err) override {
    requests.push_back({"GET", url, {}});
    return Answer(body, err);
  }
  bool Post(const std::string& url, const std::vector<zorv::web::FormPart>& form, std::string* body,
            std::string* err) override {
    requests.push_back({"POST", url, form});
    busy_ = true;
    for (const auto& [done, total] : uploadReports) ReportUpload(done, total);
    if (duringRequest) duringRequest();
    const bool aborted = aborts > 0;
    busy_ = false;
    if (aborted) {
      body->clear();
      *err = "Operation canceled";
      return false;
    }
    return Answer(body, err);
  }
  void Abort() override {
    if (busy_) ++aborts;
  }
  bool Busy() const override { return busy_; }

 private:
  bool Answer(std::string* body, std::string* err) {
    body->assign(ok ? answer : std::string());
    err->assign(ok ? std::string() : error);
    SetLastFailureAnswered(!ok && answered);
    return ok;
  }
  bool busy_ = false;
};

}  // namespace zorvtest
