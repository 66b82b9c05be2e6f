// The Win32 face's HTTP client, over WinHTTP in its asynchronous mode: the
// transfer runs on WinHTTP's own threads while the calling thread waits in a
// message loop (MsgWaitForMultipleObjects, PeekMessage, DispatchMessage), so
// the windows stay drawn and a click can stop an upload. The progress
// callbacks run on the calling thread, between window messages. A request
// begun from one of those messages (feedback sent while a version check
// waits on a slow server) runs beside the first and ends before it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"

namespace zorv::web {

class WinHttpClient final : public HttpClient {
 public:
  // One WinHTTP session for the client's life: it keeps the cookies of the
  // client's requests, and only those.
  WinHttpClient();
  ~WinHttpClient() override;
  WinHttpClient(const WinHttpClient&) = delete;
  WinHttpClient& operator=(const WinHttpClient&) = delete;

  bool Get(const std::string& url, std::string* body, std::string* error) override;
  bool Post(const std::string& url, const std::vector<FormPart>& form, std::string* body,
            std::string* error) override;
  void Abort() override;
  bool Busy() const override { return !underWay_.empty(); }

  // A window message, before the wait dispatches it; true when the filter
  // took it (as IsDialogMessage does for a dialog's keys). The face sets the
  // one its own message loop uses.
  std::function<bool(void* msg)> messageFilter;

  struct Transfer;

 private:
  // One request and the redirects that follow it.
  bool Run(const wchar_t* verb, const std::string& url, const std::string& contentType, std::string upload,
           std::string* body, std::string* error);
  struct Outcome {
    bool ok = false;
    // Failed, though the server answered (an error status, too much).
    bool answered = false;
    bool redirected = false;
    int status = 0;
    std::string location;
    std::string body;
    std::string error;
  };
  // One request, no redirect followed.
  Outcome Exchange(const wchar_t* verb, const std::string& url, const std::string& contentType,
                   const std::string& upload);
  void Wait(Transfer& t);
  void StartClose(Transfer& t);

  void* session_ = nullptr;
  // The requests under way, the latest last.
  std::vector<std::shared_ptr<Transfer>> underWay_;
};

}  // namespace zorv::web
