// The command line a parallel update gives each run, split again by the
// system's own CommandLineToArgvW: every argument must come back as it went.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "WindowsCommandLine.h"

namespace {

using zorv::WindowsCommandLine;
namespace win32 = zorv::win32;

// What the system splits the line into, back in UTF-8.
std::vector<std::string> Split(const std::string& line) {
  // Converts the line to wide text, lets the system split it, and converts each word back to
  // UTF-8.
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(win32::Wide(line).c_str(), &count);
  std::vector<std::string> out;
  // On failure the result is empty, which never equals the expected list because that list always
  // holds the program.
  if (words == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(win32::Narrow(words[i]));
  // CommandLineToArgvW returns one allocated block, freed with LocalFree.
  LocalFree(words);
  return out;
}

struct QuotingCase {
  const char* name;
  std::vector<std::string> args;
};

TEST(WindowsCommandLine, EveryArgumentComesBackAsItWent) {
  // Empty arguments must be written as quotes to keep their place, backslashes are doubled only
  // before a quote, and a trailing backslash inside quotes must be doubled so it does not escape
  // the closing quote.
  const QuotingCase cases[] = {
      {"plain words stay bare", {"--json", "--port", "COM11"}},
      {"empty arguments keep their place", {"", "--log", "", ""}},
      {"spaces and tabs", {"C:\\Program Files\\data", "a\tb", " leading", "trailing "}},
      {"a line break", {"two\nlines", "\v"}},
      {"quotes alone and inside", {"\"", "a\"b", "\"quoted\"", "\"\""}},
      {"backslashes before a quote are doubled", {"a\\\"b", "a\\\\\"b", "\\\"", "\\\\\\\"x"}},
      {"backslashes elsewhere stay single", {"C:\\data\\x", "\\\\server\\share", "a\\b c\\d"}},
      {"a folder ending in a backslash, quoted or not", {"C:\\data\\", "C:\\two words\\", "C:\\two words\\\\"}},
      {"only backslashes", {"\\", "\\\\", "\\ \\"}},
      {"letters outside any code page", {"C:\\\xC5\x81ukasz\\dane", "Jos\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\x9F"}},
      {"options written with their value", {"--data-folder=C:\\a b\\", "--firmware=\"x\".txt"}},
  };
  // The system splits the first word by its own rules, without backslash escapes, so each case
  // runs with a bare path, a path with spaces and a path with non-ASCII letters.
  const std::string programs[] = {"C:\\ZorvBSL\\zorvbsl-cli.exe", "C:\\Program Files\\Zorv Tools\\zorvbsl-cli.exe",
                                  "C:\\U\xC5\xBCytkownik\\zorvbsl-cli.exe"};
  for (const QuotingCase& c : cases) {
    for (const std::string& program : programs) {
      SCOPED_TRACE(std::string(c.name) + ", " + program);
      const std::string line = WindowsCommandLine(program, c.args);
      // The program is expected first, followed by every argument unchanged.
      std::vector<std::string> expected = {program};
      expected.insert(expected.end(), c.args.begin(), c.args.end());
      EXPECT_EQ(Split(line), expected) << line;
    }
  }
}

}  // namespace
