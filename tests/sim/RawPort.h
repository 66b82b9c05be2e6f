// The computer's side of the simulator's line, with plain POSIX calls: open the
// link, write bytes, read until a marker or a time limit.
#pragma once

#include <functional>
#include <string>

namespace simtest {

class RawPort {
 public:
  explicit RawPort(const std::string& path);
  ~RawPort() { Close(); }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  bool Ok() const { return fd_ >= 0; }
  // A read or write failed: the line was hung up.
  bool Broken() const { return broken_; }
  bool Send(const std::string& bytes);
  // Reads until marker has arrived (or timeoutMs passed); returns what came.
  std::string ReadUntil(const std::string& marker, int timeoutMs);
  // Reads until count bytes have arrived (or timeoutMs passed).
  std::string ReadCount(std::size_t count, int timeoutMs);
  std::string Exchange(const std::string& send, const std::string& marker, int timeoutMs = 2000) {
    Send(send);
    return ReadUntil(marker, timeoutMs);
  }
  void Close();

 private:
  std::string ReadWhile(const std::function<bool(const std::string&)>& more, int timeoutMs);

  int fd_ = -1;
  bool broken_ = false;
};

}  // namespace simtest
