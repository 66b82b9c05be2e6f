/*
 * Reads one to eight hex digits into a 32-bit value; the eight-digit cap keeps v * 16 from
 * overflowing.
 */
#include "HexDigits.h"

namespace zorv {

bool ParseHex(std::string_view digits, std::uint32_t* value) {
  if (digits.empty() || digits.size() > kMaxHexDigits) return false;
  std::uint32_t v = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace zorv
