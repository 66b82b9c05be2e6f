#pragma once
// Regular expressions for the tests, compiled in one place: <regex> is the
// costliest header a test file could include (seconds of compile time in
// every file that instantiates it), so the test files ask through these.
// Patterns are ECMAScript, as std::regex reads them.
#include <string>
#include <vector>

namespace zorvtest {

// The groups of one match: [0] the whole match, then each group in order
// (empty for a group that took no part).
using PatternGroups = std::vector<std::string>;

// True when the whole text matches; groups (if given) receive the match.
bool MatchesWhole(const std::string& text, const std::string& pattern, PatternGroups* groups = nullptr);
// True when some part of the text matches; groups receive the first match.
bool ContainsMatch(const std::string& text, const std::string& pattern, PatternGroups* groups = nullptr);
// Every match in the text, left to right.
std::vector<PatternGroups> AllMatches(const std::string& text, const std::string& pattern);
// The text with every character a pattern gives a meaning to escaped, so it
// matches only itself.
std::string EscapeForPattern(const std::string& text);

}  // namespace zorvtest
