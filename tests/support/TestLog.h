// A log file of its own for each test, read back to check what was written.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "TestText.h"
#include "LogFile.h"

namespace zorvtest {

using namespace zorv;

class TestLog {
 public:
  // mkstemp fills in the XXXXXX of path_ in place and creates the empty file; the LogFile then
  // opens that name at the given level.
  explicit TestLog(std::uint32_t level = zorv::kLogDetail) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    path_ = (dir / "zorv-test-log-XXXXXX").string();
    const int fd = ::mkstemp(path_.data());
    if (fd >= 0) ::close(fd);
    log_ = new LogFile(path_.c_str(), level);
  }
  // The LogFile is deleted before its file is unlinked.
  ~TestLog() {
    delete log_;
    ::unlink(path_.c_str());
  }
  // A copy would delete the same LogFile and unlink the same file twice.
  TestLog(const TestLog&) = delete;
  TestLog& operator=(const TestLog&) = delete;

  LogFile* get() { return log_; }
  // Reads the whole file anew on each call; empty when it cannot be read.
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
  // Counts without overlap: "aa" in "aaaa" gives 2.
  std::size_t Count(const std::string& text) const { return CountOf(Text(), text); }

 private:
  std::string path_;
  LogFile* log_ = nullptr;
};

}  // namespace zorvtest
