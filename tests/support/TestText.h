// Text checks shared by the tests.
#pragma once

#include <cstddef>
#include <string>

namespace zorvtest {

// How often needle occurs in haystack, occurrences not overlapping.
inline std::size_t CountOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size()))
    ++n;
  return n;
}

}  // namespace zorvtest
