/*
 * Checks the hex helpers against a rule the test writes out itself. Each of the 256 char values
 * gets its expected digit value by lookup in upper- and lower-case digit strings. ParseHex is run
 * over a table of accepted and refused strings, and a refused parse must leave the output value as
 * it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "HexDigits.h"

using namespace zorv;

namespace {

TEST(HexDigitValue, EveryCharacter) {
  const std::string upper = "0123456789ABCDEF";
  const std::string lower = "0123456789abcdef";
  // Walks every byte value. static_cast<char>(i) wraps for i above 127, so negative chars are
  // covered too where char is signed.
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    int expected = -1;
    if (upper.find(c) != std::string::npos) expected = static_cast<int>(upper.find(c));
    // Digits 0-9 sit at the same index in both strings, so this second lookup only changes the
    // result for letters; e.g. 'b' gives index 11 and '@' stays -1.
    if (lower.find(c) != std::string::npos) expected = static_cast<int>(lower.find(c));
    SCOPED_TRACE(i);
    EXPECT_EQ(zorv::HexDigitValue(c), expected);
    EXPECT_EQ(zorv::IsHexDigit(c), expected >= 0);
  }
}

TEST(ParseHex, DigitsOrNothing) {
  struct Case {
    std::string digits;
    bool ok;
    std::uint32_t value;
  };
  // Accepted strings are up to 32 bits of hex digits in either case. The refused ones cover empty
  // input, a value beyond 32 bits, signs, a 0x prefix, blanks anywhere, an embedded zero byte and
  // non-ASCII bytes.
  const Case cases[] = {
      {"0", true, 0},
      {"F", true, 15},
      {"8000", true, 0x8000},
      {"0FFFE", true, 0xFFFE},
      {"fFeE", true, 0xFFEE},
      {"12345678", true, 0x12345678},
      {"FFFFFFFF", true, 0xFFFFFFFF},
      {"", false, 0},
      {"123456789", false, 0},  // more than 32 bits
      {"12G4", false, 0},
      {"80 0", false, 0},
      {" 800", false, 0},
      {"800 ", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"0x10", false, 0},
      {"8.00", false, 0},
      {std::string("8\0", 2), false, 0},
      {"\xC3\xA9", false, 0},
  };
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.digits + "\"");
    // The sentinel is reset before each call, so the check after it can tell whether a refused
    // parse wrote anything.
    std::uint32_t value = kUntouched;
    EXPECT_EQ(zorv::ParseHex(c.digits, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : kUntouched);
  }
}

}  // namespace
