// zorvbsl-cli --list-ports prints the window's list, one port a line with
// the device path as its first word.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "AppPaths.h"
#include "TestPaths.h"

using namespace zorv;

namespace {

struct CliRun {
  // Stays -1 when popen fails or the program does not exit normally, for example when a signal
  // ends it.
  int exitStatus = -1;
  std::vector<std::string> lines;
};

CliRun ListPorts() {
  CliRun run;
  // Single quotes keep a path with spaces as one shell word, /dev/null gives the CLI no input to
  // wait on, and merged stderr turns any error text into extra lines that break the count check.
  const std::string command = std::string("'") + zorvtest::CliProgram() + "' --list-ports </dev/null 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return run;
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = ::pclose(p);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

TEST(PortListCli, PrintsTheSameListNameFirst) {
  const CliRun run = ListPorts();
  ASSERT_EQ(run.exitStatus, 0);
  // The library's own listing in this process is the reference, so the two listings must match
  // line for line.
  const auto ports = zorv::ListSerialPorts();
  ASSERT_EQ(run.lines.size(), ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string name = ports[i].name.data();
    SCOPED_TRACE(run.lines[i]);
    EXPECT_EQ(run.lines[i], zorv::PortListLine(ports[i]));
    // The first word, up to the first space, must be the device name, and that path must exist.
    EXPECT_EQ(run.lines[i].substr(0, run.lines[i].find(' ')), name);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::exists(name, ec));
  }
}

TEST(PortListCli, LineIsNameThenDescriptionWithoutTheNameAgain) {
  // The fourth case starts with a longer name (/dev/ttyS10) that is not this name plus a space, so
  // the name is still put in front; an empty description, or one equal to the name, gives the name
  // alone.
  struct Case {
    const char* name;
    const char* description;
    const char* line;
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0 FTDI FT232R USB UART (busy)", "/dev/ttyUSB0 FTDI FT232R USB UART (busy)"},
      {"/dev/ttyS1", "/dev/ttyS1 Communications Port", "/dev/ttyS1 Communications Port"},
      {"/dev/ttyS1", "/dev/ttyS1", "/dev/ttyS1"},
      {"/dev/ttyS1", "/dev/ttyS10 Other", "/dev/ttyS1 /dev/ttyS10 Other"},
      {"/dev/ttyS1", "", "/dev/ttyS1"},
  };
  for (const auto& c : cases) {
    CommPortEntry e;
    // snprintf truncates to the fixed buffer and always NUL-terminates.
    std::snprintf(e.name.data(), e.name.size(), "%s", c.name);
    std::snprintf(e.description.data(), e.description.size(), "%s", c.description);
    EXPECT_EQ(zorv::PortListLine(e), c.line) << c.description;
  }
}

}  // namespace
