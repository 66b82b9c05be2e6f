// A comm device link open on a scripted pseudo-terminal peer that plays the
// comm device and the sensor behind it, with an SDI-12 layer on top and a
// log file of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "PtyPeer.h"
#include "VADRO_Protocol.h"
#include "ZorvLog.h"
#include "ZorvSDI12.h"

namespace zorvtest {

class ScratchLog {
 public:
  explicit ScratchLog(std::uint32_t level = zorv::kLogDetail) {
    char name[] = "/tmp/zorv-sdi-log-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    log_ = new ZorvLog(path_.c_str(), level);
  }
  ~ScratchLog() {
    delete log_;
    ::unlink(path_.c_str());
  }
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;

  ZorvLog* get() { return log_; }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }

 private:
  std::string path_;
  ZorvLog* log_ = nullptr;
};

inline std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size()))
    ++n;
  return n;
}

// An identification answer: address, SDI-12 version "13", an 8-character
// vendor, a 6-character model, the 3-digit sensor version and a tail.
inline std::string IdentAnswer(const std::string& model6, const std::string& version3, char address = '0') {
  return std::string(1, address) + "13ZORVANE " + model6 + version3 + "A01\r\n";
}

// Everything a sensor test needs, in an order that tears down cleanly: the
// SDI-12 layer first, then the port, then the peer's thread, then the log.
struct SensorBench {
  SensorBench() {
    if (peer.Ok()) opened = link.ZSOpen(peer.SlavePath().c_str(), 9600);
  }
  bool Ready() const { return peer.Ok() && opened == 1; }

  ScratchLog log;
  PtyPeer peer;
  VADRO_Protocol link{log.get()};
  ZorvSDI12 sdi{log.get(), &link};
  ResultCode opened = 0;
};

class SensorOverPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bench.Ready()); }

  SensorBench bench;
  PtyPeer& peer = bench.peer;
  ZorvSDI12& sdi = bench.sdi;
  ScratchLog& log = bench.log;
};

}  // namespace zorvtest
