/*
 * Runs the test HTTP server. The constructor binds a listener to the loopback on a port the system
 * picks and starts AcceptLoop on its own thread. AcceptLoop gives each accepted connection a Serve
 * thread. Serve reads the headers and a Content-Length body, records the request under lock_, then
 * answers with a copy of the responder: at once, dripped, or stalled. Stop sets stopping_, which
 * every loop checks at least every kStopCheckMs, then joins the acceptor and then the workers.
 * ParseMultipart and the reply builders are free helpers for the tests.
 */
#include "LoopbackHttpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace zorvtest {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { ::closesocket(s); }
// WSAStartup runs once, on first use; the static local keeps its result for every later call.
bool StartSockets() {
  static const bool started = [] {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }();
  return started;
}
// More than zero when the socket is readable, zero on timeout, below zero on error.
int PollOne(Socket s, int ms) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = POLLRDNORM;
  return WSAPoll(&p, 1, ms);
}
constexpr int kSendFlags = 0;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
bool StartSockets() { return true; }
int PollOne(Socket s, int ms) {
  pollfd p{};
  p.fd = s;
  p.events = POLLIN;
  return ::poll(&p, 1, ms);
}
// MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising SIGPIPE in
// the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// The header keeps sockets as std::intptr_t; these two convert between that and the platform's
// socket type.
Socket AsSocket(std::intptr_t s) { return static_cast<Socket>(s); }
std::intptr_t AsHandle(Socket s) { return static_cast<std::intptr_t>(s); }

// How often the threads look at the stop flag while they wait.
constexpr int kStopCheckMs = 20;
// Also the most bytes SendAll hands to one send call.
constexpr std::size_t kReadChunk = 16384;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A string of only blanks trims to "".
std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The value of key="..." in a header line; the field name must not be read
// out of "filename=".
bool QuotedParameter(const std::string& line, const std::string& key, std::string* value) {
  std::size_t from = 0;
  // Example: in `form-data; filename="x"; name="y"` with key "name", the first hit sits inside
  // "filename" after an 'e' and is skipped; the next hit follows a space and yields y.
  while ((from = line.find(key + "=\"", from)) != std::string::npos) {
    const bool wholeWord = from == 0 || line[from - 1] == ' ' || line[from - 1] == ';';
    if (wholeWord) {
      const std::size_t start = from + key.size() + 2;
      const std::size_t end = line.find('"', start);
      // An unclosed quote leaves *value untouched and reports false.
      if (end == std::string::npos) return false;
      *value = line.substr(start, end - start);
      return true;
    }
    from += key.size();
  }
  return false;
}

// Builds the whole head of the reply. text/plain is added only when no header of any case is named
// Content-Type. Connection: close is always sent, because each connection carries one request.
std::string StatusText(const HttpReply& r, std::size_t bodySize) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
  bool typed = false;
  for (const auto& [name, value] : r.headers) {
    head += name + ": " + value + "\r\n";
    if (Lower(name) == "content-type") typed = true;
  }
  if (!typed) head += "Content-Type: text/plain\r\n";
  if (!r.withoutLength) head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace

// Serve stores header names in lower case, so only the wanted name needs lowering.
std::string RecordedRequest::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [n, v] : headers) {
    if (n == wanted) return v;
  }
  return {};
}

HttpReply Answer(std::string body, int status, std::string reason) {
  HttpReply r;
  r.status = status;
  r.reason = std::move(reason);
  r.body = std::move(body);
  return r;
}

HttpReply Redirect(const std::string& location, int status) {
  HttpReply r;
  r.status = status;
  // Any other status, such as 302 or 308, gets the reason "Found".
  r.reason = status == 301 ? "Moved Permanently" : status == 303 ? "See Other" : status == 307 ? "Temporary Redirect" : "Found";
  r.headers.push_back({"Location", location});
  return r;
}

std::vector<SeenPart> ParseMultipart(const std::string& contentType, const std::string& body) {
  std::vector<SeenPart> parts;
  const std::size_t at = contentType.find("boundary=");
  if (at == std::string::npos) return parts;
  // 9 is the length of "boundary=". Example: `multipart/form-data; boundary="abc"; charset=x` is
  // cut at ';' to `"abc"`, loses its quotes, and gives the marker "--abc".
  std::string boundary = Trim(contentType.substr(at + 9));
  const std::size_t semicolon = boundary.find(';');
  if (semicolon != std::string::npos) boundary = Trim(boundary.substr(0, semicolon));
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  const std::string marker = "--" + boundary;
  // The body must begin with the marker; a preamble before it makes the result empty.
  if (body.compare(0, marker.size(), marker) != 0) return parts;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t after = pos + marker.size();
    if (body.compare(after, 2, "--") == 0) return parts;  // the closing marker
    if (body.compare(after, 2, "\r\n") != 0) break;
    // The CRLF before the next marker belongs to the delimiter, so it is not part of the content.
    // pos = next + 2 later lands on that marker.
    const std::size_t next = body.find("\r\n" + marker, after);
    if (next == std::string::npos) break;
    const std::string raw = body.substr(after + 2, next - after - 2);
    const std::size_t split = raw.find("\r\n\r\n");
    if (split == std::string::npos) break;
    SeenPart part;
    std::size_t lineStart = 0;
    const std::string head = raw.substr(0, split);
    // The <= reads the last line, which has no CRLF after it.
    while (lineStart <= head.size()) {
      std::size_t lineEnd = head.find("\r\n", lineStart);
      if (lineEnd == std::string::npos) lineEnd = head.size();
      const std::string line = head.substr(lineStart, lineEnd - lineStart);
      const std::string lower = Lower(line);
      // 13 is the length of "content-type:".
      if (lower.rfind("content-type:", 0) == 0) part.contentType = Trim(line.substr(13));
      if (lower.rfind("content-disposition:", 0) == 0) {
        QuotedParameter(line, "name", &part.name);
        // A present but empty filename="" still sets hasFileName, with an empty fileName.
        part.hasFileName = QuotedParameter(line, "filename", &part.fileName);
      }
      lineStart = lineEnd + 2;
    }
    part.content = raw.substr(split + 4);
    parts.push_back(std::move(part));
    pos = next + 2;
  }
  parts.clear();  // a body that does not close with its boundary is no form
  return parts;
}

// On any failure, port_ stays 0, so Listening() is false and no acceptor runs. Without a
// responder, every request is answered "ok". Port 0 lets the system choose, and getsockname reads
// the chosen port back.
LoopbackHttpServer::LoopbackHttpServer(Responder respond) : listener_(AsHandle(kNoSocket)) {
  respond_ = respond ? std::move(respond) : [](const RecordedRequest&) { return Answer("ok"); };
  if (!StartSockets()) return;
  const Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSocket) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    CloseSocket(s);
    return;
  }
  listener_ = AsHandle(s);
  port_ = ntohs(address.sin_port);
  // The thread starts only after listener_ and port_ are set.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

std::string LoopbackHttpServer::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string LoopbackHttpServer::Url(const std::string& path) const { return Base() + path; }

// Serve copies respond_ under the same lock, so a swap never races a copy.
void LoopbackHttpServer::SetResponder(Responder respond) {
  std::lock_guard<std::mutex> hold(lock_);
  respond_ = std::move(respond);
}

// Serve reads the flag on each pass of its loop, so a change also reaches connections already
// open.
void LoopbackHttpServer::SetReadBodies(bool read) { readBodies_ = read; }

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

// closedEarly_ is raised under lock_, so an increment between the predicate check and the wait
// cannot be missed.
bool LoopbackHttpServer::WaitForClosedEarly(int count, int ms) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return closedEarly_.load() >= count; });
}

void LoopbackHttpServer::NoteClosedEarly() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++closedEarly_;
  }
  changed_.notify_all();
}

void LoopbackHttpServer::Stop() {
  // The exchange makes Stop run once; the destructor's call after an explicit Stop returns at
  // once.
  if (stopping_.exchange(true)) return;
  // The acceptor is joined before the listener closes, because AcceptLoop polls listener_. After
  // the join no more workers can be added.
  if (acceptor_.joinable()) acceptor_.join();
  if (AsSocket(listener_) != kNoSocket) CloseSocket(AsSocket(listener_));
  listener_ = AsHandle(kNoSocket);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    workers.swap(workers_);
  }
  // The workers are joined outside lock_, because Serve takes that lock.
  for (std::thread& t : workers) t.join();
}

void LoopbackHttpServer::AcceptLoop() {
  while (!stopping_) {
    // The poll times out every kStopCheckMs, so the stop flag is checked at least that often.
    if (PollOne(AsSocket(listener_), kStopCheckMs) <= 0) continue;
    const Socket s = ::accept(AsSocket(listener_), nullptr, nullptr);
    if (s == kNoSocket) continue;
    ++connections_;
    std::lock_guard<std::mutex> hold(lock_);
    workers_.emplace_back([this, s] { Serve(AsHandle(s)); });
  }
}

// Returns true on timeout as well as on readiness, so callers poll again with a zero timeout to
// tell the two apart. It returns false only on stop.
bool LoopbackHttpServer::WaitReadable(std::intptr_t socket, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;  // the time is up; the caller looks again
    if (PollOne(AsSocket(socket), static_cast<int>(std::min<long long>(left, kStopCheckMs))) > 0) return true;
  }
  return false;
}

bool LoopbackHttpServer::SendAll(std::intptr_t socket, const char* data, std::size_t size) {
  while (size > 0 && !stopping_) {
    // Partial sends advance data and size until all is sent. A stop leaves size above zero, so the
    // result is false.
    const int n = static_cast<int>(::send(AsSocket(socket), data, static_cast<int>(std::min<std::size_t>(size, kReadChunk)), kSendFlags));
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return size == 0;
}

void LoopbackHttpServer::Serve(std::intptr_t socket) {
  const Socket s = AsSocket(socket);
  std::string buffer;
  RecordedRequest request;
  bool headersDone = false;
  std::size_t expected = 0;
  char chunk[kReadChunk];
  // The request: headers, then as much body as Content-Length says.
  for (;;) {
    // expected is 0 without a Content-Length, so such a request ends right after its headers.
    if (headersDone && buffer.size() >= expected) break;
    // Nothing more is read while reading is off, so the client's upload fills the system's buffers
    // and stalls. Only a stop ends this wait.
    if (headersDone && !readBodies_) {
      if (!WaitReadable(socket, kStopCheckMs)) break;
      continue;
    }
    // A stop during reading closes the connection without recording the request.
    if (!WaitReadable(socket, kStopCheckMs)) {
      CloseSocket(s);
      return;
    }
    // Skips the recv when WaitReadable only timed out.
    if (PollOne(s, 0) <= 0) continue;
    const int n = static_cast<int>(::recv(s, chunk, sizeof chunk, 0));
    if (n <= 0) {
      // Gone before the request was whole.
      if (!buffer.empty() || headersDone) NoteClosedEarly();
      CloseSocket(s);
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    if (headersDone) continue;
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const std::string head = buffer.substr(0, end);
    // Bytes after the blank line are already the start of the body.
    buffer.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // Example: "GET /a?b HTTP/1.1" gives the method GET and the target /a?b.
    const std::size_t sp1 = first.find(' ');
    const std::size_t sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (lineEnd != std::string::npos) {
      const std::size_t from = lineEnd + 2;
      lineEnd = head.find("\r\n", from);
      const std::string line = head.substr(from, lineEnd == std::string::npos ? std::string::npos : lineEnd - from);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) request.headers.push_back({Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1))});
    }
    // A missing or non-numeric Content-Length parses as 0.
    expected = static_cast<std::size_t>(std::strtoull(request.Header("content-length").c_str(), nullptr, 10));
    headersDone = true;
  }
  if (stopping_) {
    CloseSocket(s);
    return;
  }
  // Bytes beyond Content-Length are dropped.
  request.body = buffer.substr(0, expected);
  Responder respond;
  {
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(request);
    // The responder is called outside the lock, so it may take its time while SetResponder or
    // Requests run.
    respond = respond_;
  }
  changed_.notify_all();
  const HttpReply reply = respond(request);
  // Incoming bytes are read and thrown away until the client closes, which counts as early, or the
  // server stops.
  if (reply.stall) {
    // Nothing is sent; the client's going is seen as the end of reading.
    for (;;) {
      if (!WaitReadable(socket, kStopCheckMs)) break;
      if (PollOne(s, 0) <= 0) continue;
      const int n = static_cast<int>(::recv(s, chunk, sizeof chunk, 0));
      if (n <= 0) {
        NoteClosedEarly();
        break;
      }
    }
    CloseSocket(s);
    return;
  }
  // Content-Length covers the whole body even when it is dripped.
  const std::string head = StatusText(reply, reply.body.size());
  bool sent = SendAll(socket, head.data(), head.size());
  if (reply.dripMs <= 0) {
    sent = sent && SendAll(socket, reply.body.data(), reply.body.size());
  } else {
    // A step of at least 1 keeps a dripBytes of 0 from looping forever. Example: a 10-byte body
    // with dripBytes 4 goes out as 4, 4 and 2 bytes, each after a dripMs sleep.
    const std::size_t step = std::max<std::size_t>(1, reply.dripBytes);
    for (std::size_t at = 0; sent && at < reply.body.size(); at += step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.dripMs));
      sent = SendAll(socket, reply.body.data() + at, std::min(step, reply.body.size() - at));
    }
  }
  // A send that failed while the server was not stopping counts as the client leaving early.
  if (!sent && !stopping_) NoteClosedEarly();
#ifdef _WIN32
  ::shutdown(s, SD_SEND);
#else
  ::shutdown(s, SHUT_WR);
#endif
  // Lets the client read to the end before the connection goes.
  for (int i = 0; i < 50 && WaitReadable(socket, kStopCheckMs); ++i) {
    if (PollOne(s, 0) <= 0) continue;
    // Zero or an error means the client has closed its side, so draining ends. Otherwise it stops
    // after 50 rounds.
    if (::recv(s, chunk, sizeof chunk, 0) <= 0) break;
  }
  CloseSocket(s);
}

}  // namespace zorvtest
