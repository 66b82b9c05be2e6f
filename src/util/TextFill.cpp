/*
 * Fills placeholders in one left-to-right scan: at each '{' the first key in values that matches
 * there wins, and its value is appended without being scanned again.
 */
#include "TextFill.h"

namespace zorv {

std::string FillText(const std::string& pattern, const TextValues& values) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size();) {
    bool replaced = false;
    if (pattern[i] == '{') {
      for (const auto& [key, value] : values) {
        if (!key.empty() && pattern.compare(i, key.size(), key) == 0) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += pattern[i++];
  }
  return out;
}

}  // namespace zorv
