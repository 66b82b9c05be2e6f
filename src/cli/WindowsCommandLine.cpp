#include "WindowsCommandLine.h"

#include <cstddef>

namespace zorv {

namespace {

void AppendArgument(const std::string& arg, std::string* line) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += arg;
    return;
  }
  *line += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as themselves except before a quote, where each pair
    // is one and an odd one makes the quote a character of the argument.
    if (c == '"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  // Before the closing quote they would escape it: doubled, they stay themselves.
  line->append(backslashes * 2, '\\');
  *line += '"';
}

}  // namespace

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (const auto& arg : args) {
    line += ' ';
    AppendArgument(arg, &line);
  }
  return line;
}

}  // namespace zorv
