// A small HTTP/1.1 server on the loopback for the tests of any HTTP client,
// in plain C++ (BSD sockets on POSIX, winsock on Windows) on threads of its
// own, so a client that blocks its caller can be tried against it from the
// test's thread. It records every request, answers through a function of the
// test, and can redirect, set cookies, stall, drip an answer slowly, or stop
// taking an upload's bytes. Each connection carries one request and is closed
// after the answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorvtest {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // The value of the first header of that name (any case), or "".
  std::string Header(const std::string& name) const;
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  // Sent as they are, after the status line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Send no Content-Length: the end of the connection ends the body.
  bool withoutLength = false;
  // Answer nothing and hold the connection until the client drops it or
  // the server stops.
  bool stall = false;
  // Send the body dripBytes at a time with dripMs between (0: at once).
  int dripMs = 0;
  std::size_t dripBytes = 1;
};

// A reply with the given body (text/plain) and status.
HttpReply Answer(std::string body, int status = 200, std::string reason = "OK");
// A redirect to location.
HttpReply Redirect(const std::string& location, int status = 302);

// One part of a multipart/form-data body as the server read it.
struct SeenPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string content;
  bool hasFileName = false;
};

// The parts of a multipart/form-data body whose Content-Type header is
// contentType; empty when there is no boundary or the body does not close
// with it.
std::vector<SeenPart> ParseMultipart(const std::string& contentType, const std::string& body);

class LoopbackHttpServer {
 public:
  using Responder = std::function<HttpReply(const RecordedRequest&)>;

  // Listens on 127.0.0.1 at a port the system picks.
  explicit LoopbackHttpServer(Responder respond = {});
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool Listening() const { return port_ != 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:PORT", and the same with path after it.
  std::string Base() const;
  std::string Url(const std::string& path) const;

  // Replaces the answering function (between requests).
  void SetResponder(Responder respond);
  // False: once a request's headers are in, its body is not read (an upload
  // stalls when the system's buffers are full) until this is set again.
  void SetReadBodies(bool read);

  std::vector<RecordedRequest> Requests() const;
  int Connections() const { return connections_.load(); }
  // Connections the client closed before its request was complete or while
  // its answer was still being sent or held back.
  int ClosedEarly() const { return closedEarly_.load(); }
  // Waits (up to ms) until ClosedEarly() reaches count; true when it did.
  bool WaitForClosedEarly(int count, int ms) const;

  // Stops listening, drops every connection and waits for the threads.
  void Stop();

 private:
  void AcceptLoop();
  void Serve(std::intptr_t socket);
  // false when the stop came or the peer went away.
  bool SendAll(std::intptr_t socket, const char* data, std::size_t size);
  // Waits until the socket is readable or ms pass; false on stop.
  bool WaitReadable(std::intptr_t socket, int ms);
  void NoteClosedEarly();

  std::intptr_t listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> readBodies_{true};
  std::atomic<int> connections_{0};
  std::atomic<int> closedEarly_{0};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  Responder respond_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::intptr_t> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace zorvtest
