/*
 * Wraps std::regex in plain string functions: each call compiles the pattern anew, runs
 * regex_match, regex_search or sregex_iterator over the text, and copies each match into
 * PatternGroups through GroupsOf. A malformed pattern throws std::regex_error from the std::regex
 * constructor.
 */
#include "TextPattern.h"

#include <regex>

namespace zorvtest {
namespace {

// Element 0 is the whole match; a group that took no part gives an empty string.
PatternGroups GroupsOf(const std::smatch& m) {
  PatternGroups groups;
  for (const auto& g : m) groups.push_back(g.str());
  return groups;
}

}  // namespace

bool MatchesWhole(const std::string& text, const std::string& pattern, PatternGroups* groups) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(pattern))) return false;
  if (groups) *groups = GroupsOf(m);
  return true;
}

bool ContainsMatch(const std::string& text, const std::string& pattern, PatternGroups* groups) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return false;
  if (groups) *groups = GroupsOf(m);
  return true;
}

std::vector<PatternGroups> AllMatches(const std::string& text, const std::string& pattern) {
  std::vector<PatternGroups> all;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) all.push_back(GroupsOf(*it));
  return all;
}

// Each character listed in kSpecial, backslash included, gets a backslash before it, so "a.b"
// becomes "a\.b".
std::string EscapeForPattern(const std::string& text) {
  static const std::string kSpecial = R"(.^$|()[]{}*+?\)";
  std::string out;
  for (const char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace zorvtest
