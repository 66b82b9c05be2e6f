#include "WinHttpClient.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "MultipartForm.h"
#include "Redirects.h"
#include "WideText.h"

namespace zorv::web {
namespace {

using win32::Narrow;
using win32::Wide;

// An upload goes out in pieces of this size, each one a progress report
// and a restart of the idle wait.
constexpr DWORD kUploadChunkBytes = 64 * 1024;
constexpr DWORD kReadChunkBytes = 64 * 1024;
// After the request is closed WinHTTP says when it has let go of it. wine
// lets go of a connection stalled in a read only when that read's own time
// limit (the idle limit, below) ends; the call does not wait for that: the
// transfer is left to WinHTTP, which still holds it.
constexpr ULONGLONG kCloseWaitMs = 2000;
constexpr DWORD kStatusOkFirst = 200;
constexpr DWORD kStatusOkLast = 299;
constexpr const wchar_t* kAgent = L"ZorvBSL/" ZORV_VERSION_TEXT;

constexpr const char* kAborted = "The request was stopped.";
constexpr const char* kNoSession = "The system's HTTP service could not be started.";
constexpr const char* kNotHttp = "Only http and https addresses can be requested.";
constexpr const char* kTooManyRedirects = "The server sent the request on too many times.";

enum class EventKind { Activity, Upload, Download, Finished, Closed };

struct Event {
  EventKind kind;
  std::int64_t done = 0;
  std::int64_t total = -1;
};

std::string WithCode(const std::string& text, DWORD code) { return text + " (error " + std::to_string(code) + ")"; }

// A text for the person, in the words of this program rather than the
// system's, which wine and older systems may not carry.
std::string ErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // wine passes its socket's own on
    case ERROR_TIMEOUT:
      return wtext::kTimedOut;
    case ERROR_WINHTTP_OPERATION_CANCELLED: return kAborted;
    case ERROR_WINHTTP_CANNOT_CONNECT: return WithCode("The server could not be reached.", code);
    case ERROR_WINHTTP_CONNECTION_ERROR: return WithCode("The connection to the server was broken.", code);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return WithCode("The server's name could not be found.", code);
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return WithCode("The server sent the request on to an address that is not allowed.", code);
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return WithCode("The server's answer could not be read.", code);
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return WithCode(kNotHttp, code);
    case ERROR_WINHTTP_SECURE_FAILURE:
      return WithCode("The server's secure connection could not be trusted.", code);
    default: return WithCode("The request failed.", code);
  }
}

std::string QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(wchar_t));
  return Narrow(text);
}

}  // namespace

// What the calling thread and WinHTTP's threads share for one request. The
// callbacks own the transfer's fields until the request is closed; the
// caller reads them only after WinHTTP's last word (HANDLE_CLOSING).
struct WinHttpClient::Transfer {
  Transfer() : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Transfer() {
    if (wake) CloseHandle(wake);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void Post(Event e) {
    {
      std::lock_guard<std::mutex> hold(queueLock);
      queue.push_back(e);
    }
    SetEvent(wake);
  }
  std::deque<Event> Take() {
    std::lock_guard<std::mutex> hold(queueLock);
    std::deque<Event> taken;
    taken.swap(queue);
    return taken;
  }
  // Callbacks only, under issueLock.
  // The server answered, but with an error status or too much: a failure
  // of the request, not of the connection.
  void Refused(std::string text) {
    if (!finished) answered = true;
    Finish(false, std::move(text));
  }
  void Finish(bool good, std::string text) {
    if (finished) return;
    finished = true;
    ok = good;
    error = std::move(text);
    Post({EventKind::Finished});
  }

  HANDLE wake;
  std::mutex queueLock;
  std::deque<Event> queue;

  // Held while a callback decides on and starts WinHTTP's next step, and by
  // the caller while it marks the request as closing, so that no step starts
  // on a handle being closed. A step may call back on the same thread.
  std::recursive_mutex issueLock;
  bool closing = false;
  bool finished = false;
  HINTERNET request = nullptr;

  std::string upload;
  std::size_t sent = 0;
  DWORD inFlight = 0;
  std::vector<char> readBuffer = std::vector<char>(kReadChunkBytes);
  std::string body;
  std::int64_t expectedLength = -1;
  // A redirect, left to the caller: the status and where it leads.
  bool redirected = false;
  int status = 0;
  std::string location;
  bool ok = false;
  bool answered = false;
  std::string error;

  // The caller's own, on the calling thread.
  bool closeStarted = false;
  bool aborted = false;
  bool timedOut = false;
  bool closed = false;
  ULONGLONG closeStartedAt = 0;
};

namespace {

using Transfer = WinHttpClient::Transfer;

// Under issueLock: the next write of the upload, or the wait for the answer.
void WriteNextOrReceive(Transfer& t) {
  if (t.closing || t.finished) return;
  if (t.sent < t.upload.size()) {
    t.inFlight = static_cast<DWORD>(std::min<std::size_t>(kUploadChunkBytes, t.upload.size() - t.sent));
    if (!WinHttpWriteData(t.request, t.upload.data() + t.sent, t.inFlight, nullptr)) {
      t.Finish(false, ErrorText(GetLastError()));
    }
    return;
  }
  if (!WinHttpReceiveResponse(t.request, nullptr)) t.Finish(false, ErrorText(GetLastError()));
}

void AskForData(Transfer& t) {
  if (t.closing || t.finished) return;
  if (!WinHttpQueryDataAvailable(t.request, nullptr)) t.Finish(false, ErrorText(GetLastError()));
}

void OnHeaders(Transfer& t) {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(t.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    t.Finish(false, ErrorText(GetLastError()));
    return;
  }
  if (IsRedirectStatus(static_cast<int>(status))) {
    t.redirected = true;
    t.status = static_cast<int>(status);
    t.location = QueryText(t.request, WINHTTP_QUERY_LOCATION);
    t.Finish(true, {});
    return;
  }
  if (status < kStatusOkFirst || status > kStatusOkLast) {
    std::string reason = QueryText(t.request, WINHTTP_QUERY_STATUS_TEXT);
    t.Refused("The server answered " + std::to_string(status) + (reason.empty() ? "" : " " + reason) + ".");
    return;
  }
  const std::string length = QueryText(t.request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (!length.empty()) {
    const long long declared = std::strtoll(length.c_str(), nullptr, 10);
    if (declared > kAnswerMaxBytes) {
      t.Refused(wtext::kTooLarge);
      return;
    }
    t.expectedLength = declared;
  }
  t.Post({EventKind::Activity});
  AskForData(t);
}

void OnData(Transfer& t, DWORD available) {
  if (t.closing || t.finished) return;
  if (available == 0) {
    t.Finish(true, {});
    return;
  }
  const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(t.readBuffer.size()));
  if (!WinHttpReadData(t.request, t.readBuffer.data(), wanted, nullptr)) t.Finish(false, ErrorText(GetLastError()));
}

void OnRead(Transfer& t, DWORD count) {
  if (t.closing || t.finished) return;
  if (count == 0) {
    t.Finish(true, {});
    return;
  }
  if (static_cast<std::int64_t>(t.body.size()) + count > kAnswerMaxBytes) {
    t.Refused(wtext::kTooLarge);
    return;
  }
  t.body.append(t.readBuffer.data(), count);
  t.Post({EventKind::Download, static_cast<std::int64_t>(t.body.size()), t.expectedLength});
  AskForData(t);
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (!context) return;
  auto* holder = reinterpret_cast<std::shared_ptr<Transfer>*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    // WinHTTP's last word on this request: the context it held comes back,
    // and the transfer is the caller's again.
    const std::unique_ptr<std::shared_ptr<Transfer>> held(holder);
    const std::shared_ptr<Transfer> t = *held;
    t->Post({EventKind::Closed});
    return;
  }
  Transfer& t = **holder;
  std::lock_guard<std::recursive_mutex> hold(t.issueLock);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!t.upload.empty()) t.Post({EventKind::Upload, 0, static_cast<std::int64_t>(t.upload.size())});
      WriteNextOrReceive(t);
      break;
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
      t.sent += t.inFlight;
      t.inFlight = 0;
      t.Post({EventKind::Upload, static_cast<std::int64_t>(t.sent), static_cast<std::int64_t>(t.upload.size())});
      WriteNextOrReceive(t);
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      if (!t.closing && !t.finished) OnHeaders(t);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      OnData(t, info && length >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      OnRead(t, length);
      break;
    case WINHTTP_CALLBACK_STATUS_REDIRECT:
      t.Post({EventKind::Activity});
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      t.Finish(false, t.closing ? std::string(kAborted) : ErrorText(result ? result->dwError : 0));
      break;
    }
    default: break;
  }
}

}  // namespace

WinHttpClient::WinHttpClient() {
  HINTERNET session = WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session) {
    // Redirects are followed by Run itself (wine's WinHTTP leaves 303 to
    // the caller); should one ever be left to WinHTTP, a secure request
    // still may not go on in the clear.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  }
  session_ = session;
}

WinHttpClient::~WinHttpClient() {
  Abort();
  if (session_) WinHttpCloseHandle(static_cast<HINTERNET>(session_));
}

bool WinHttpClient::Get(const std::string& url, std::string* body, std::string* error) {
  return Run(L"GET", url, {}, {}, body, error);
}

bool WinHttpClient::Post(const std::string& url, const std::vector<FormPart>& form, std::string* body,
                         std::string* error) {
  EncodedForm encoded = EncodeForm(form);
  return Run(L"POST", url, encoded.contentType, std::move(encoded.body), body, error);
}

void WinHttpClient::Abort() {
  // A copy: a request's own wait takes it off the list.
  const std::vector<std::shared_ptr<Transfer>> underWay = underWay_;
  for (const std::shared_ptr<Transfer>& t : underWay) {
    t->aborted = true;
    StartClose(*t);
  }
}

void WinHttpClient::StartClose(Transfer& t) {
  if (t.closeStarted) return;
  t.closeStarted = true;
  t.closeStartedAt = GetTickCount64();
  {
    std::lock_guard<std::recursive_mutex> hold(t.issueLock);
    t.closing = true;
  }
  // Closing the request ends whatever WinHTTP is doing on it and drops its
  // connection; HANDLE_CLOSING follows, perhaps on another thread.
  WinHttpCloseHandle(t.request);
}

bool WinHttpClient::Run(const wchar_t* verb, const std::string& url, const std::string& contentType,
                        std::string upload, std::string* body, std::string* error) {
  body->clear();
  error->clear();
  if (!session_) {
    *error = kNoSession;
    return false;
  }
  std::string at = url;
  const wchar_t* method = verb;
  std::string type = contentType;
  SetLastFailureAnswered(false);
  for (int redirects = 0;; ++redirects) {
    Outcome o = Exchange(method, at, type, upload);
    if (!o.ok) {
      *error = o.error;
      SetLastFailureAnswered(o.answered);
      return false;
    }
    if (!o.redirected) {
      *body = std::move(o.body);
      return true;
    }
    if (redirects == kRedirectsMax) {
      *error = kTooManyRedirects;
      return false;
    }
    const RedirectStep step = NextRedirect(at, o.status, o.location);
    if (!step.follow) {
      *error = step.error;
      return false;
    }
    at = step.url;
    if (!step.keepMethodAndBody) {
      method = L"GET";
      type.clear();
      upload.clear();
    }
  }
}

WinHttpClient::Outcome WinHttpClient::Exchange(const wchar_t* verb, const std::string& url,
                                               const std::string& contentType, const std::string& upload) {
  Outcome out;
  const std::wstring wideUrl = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wideUrl.empty() || !WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0) {
    out.error = kNotHttp;
    return out;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment stays with the browser.
  const std::size_t hash = target.find(L'#');
  if (hash != std::wstring::npos) target.resize(hash);
  if (target.empty() || target.front() != L'/') target.insert(0, L"/");

  HINTERNET connection = WinHttpConnect(static_cast<HINTERNET>(session_), host.c_str(), parts.nPort, 0);
  if (!connection) {
    out.error = ErrorText(GetLastError());
    return out;
  }
  HINTERNET request =
      WinHttpOpenRequest(connection, verb, target.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!request) {
    out.error = ErrorText(GetLastError());
    WinHttpCloseHandle(connection);
    return out;
  }

  auto t = std::make_shared<Transfer>();
  t->request = request;
  t->upload = upload;
  // WinHTTP holds the context until it closes the request; OnStatus takes
  // it back then.
  auto holder = std::make_unique<std::shared_ptr<Transfer>>(t);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder.release());
  WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  WinHttpSetStatusCallback(request, OnStatus,
                           WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                               WINHTTP_CALLBACK_FLAG_REDIRECT,
                           0);
  // The client follows redirects itself, by one rule everywhere.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  // WinHTTP's own limits are per step and per read or write, so they mean
  // what the idle limit means; they end a stalled read where closing the
  // request does not (wine), and the client's own wait sees every step.
  int limit = std::max(1, IdleLimitMs());
  WinHttpSetTimeouts(request, limit, limit, limit, limit);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &limit, sizeof limit);
  std::wstring headers = L"Accept: " + Wide(kAcceptHeader) + L"\r\n";
  if (!contentType.empty()) headers += L"Content-Type: " + Wide(contentType) + L"\r\n";

  underWay_.push_back(t);
  {
    std::lock_guard<std::recursive_mutex> hold(t->issueLock);
    if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                            static_cast<DWORD>(t->upload.size()), context)) {
      t->Finish(false, ErrorText(GetLastError()));
    }
  }
  Wait(*t);
  underWay_.erase(std::find(underWay_.begin(), underWay_.end(), t));
  WinHttpCloseHandle(connection);

  if (!t->closed) {
    // WinHTTP still holds the transfer; none of its fields may be read.
    out.error = t->timedOut ? wtext::kTimedOut : kAborted;
    return out;
  }
  if (t->timedOut || t->aborted || !t->ok) {
    out.error = t->timedOut ? std::string(wtext::kTimedOut) : t->aborted ? std::string(kAborted) : t->error;
    out.answered = !t->timedOut && !t->aborted && t->answered;
    return out;
  }
  out.ok = true;
  out.redirected = t->redirected;
  out.status = t->status;
  out.location = std::move(t->location);
  out.body = std::move(t->body);
  return out;
}


void WinHttpClient::Wait(Transfer& t) {
  ULONGLONG lastMove = GetTickCount64();
  bool quit = false;
  WPARAM quitCode = 0;
  while (!t.closed) {
    const ULONGLONG now = GetTickCount64();
    DWORD waitMs = INFINITE;
    if (t.closeStarted) {
      if (now - t.closeStartedAt >= kCloseWaitMs) break;
      waitMs = static_cast<DWORD>(kCloseWaitMs - (now - t.closeStartedAt));
    } else {
      const ULONGLONG idle = static_cast<ULONGLONG>(std::max(0, IdleLimitMs()));
      waitMs = now - lastMove >= idle ? 0 : static_cast<DWORD>(idle - (now - lastMove));
    }
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &t.wake, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 + 1) {
      MSG msg;
      while (!quit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          // The program is ending: the request goes, the quit is passed on.
          quit = true;
          quitCode = msg.wParam;
          Abort();
          break;
        }
        if (messageFilter && messageFilter(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    for (const Event& e : t.Take()) {
      switch (e.kind) {
        case EventKind::Activity: lastMove = GetTickCount64(); break;
        // A report may begin another request, which holds this loop until
        // it ends; the time that takes is not this request's idleness.
        case EventKind::Upload:
          if (!t.closeStarted) ReportUpload(e.done, e.total);
          lastMove = GetTickCount64();
          break;
        case EventKind::Download:
          if (!t.closeStarted) ReportDownload(e.done, e.total);
          lastMove = GetTickCount64();
          break;
        case EventKind::Finished: StartClose(t); break;
        case EventKind::Closed: t.closed = true; break;
      }
    }
    if (!t.closeStarted && GetTickCount64() - lastMove >= static_cast<ULONGLONG>(std::max(0, IdleLimitMs()))) {
      t.timedOut = true;
      StartClose(t);
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

}  // namespace zorv::web
