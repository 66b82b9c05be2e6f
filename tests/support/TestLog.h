// A log file of its own for each test, read back to check what was written.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "TestText.h"
#include "ZorvLog.h"

namespace zorvtest {

class TestLog {
 public:
  explicit TestLog(std::uint32_t level = zorv::kLogDetail) {
    char name[] = "/tmp/zorv-test-log-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    log_ = new ZorvLog(path_.c_str(), level);
  }
  ~TestLog() {
    delete log_;
    ::unlink(path_.c_str());
  }
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  ZorvLog* get() { return log_; }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  std::size_t Count(const std::string& text) const { return CountOf(Text(), text); }

 private:
  std::string path_;
  ZorvLog* log_ = nullptr;
};

}  // namespace zorvtest
