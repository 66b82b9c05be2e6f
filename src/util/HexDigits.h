// Hexadecimal digits as the firmware files, the loader's frames and the
// image text write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorv {

// The value of one hexadecimal digit of either case, or -1 for any other
// character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// The most digits a 32-bit value takes.
inline constexpr std::size_t kMaxHexDigits = 8;

// The value of digits, all of which must be hexadecimal digits, one to
// kMaxHexDigits of them. False, with *value untouched, otherwise.
bool ParseHex(std::string_view digits, std::uint32_t* value);

}  // namespace zorv
