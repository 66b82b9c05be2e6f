// A Windows program gets its arguments as one command line, which its C
// runtime (or CommandLineToArgvW) splits again; this writes the line that
// splits back into exactly the arguments given. UTF-8 in and out.
#pragma once

#include <string>
#include <vector>

namespace zorv {

// The program's name comes first and is only put in quotes: the split takes
// a first argument up to its closing quote, backslashes and all (a Windows
// path holds no quote). Each further argument is quoted when it is empty or
// holds a space, a tab, a line break or a quote, with the backslashes before
// a quote, and before the closing one, doubled.
std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace zorv
