#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TextEscape.h"

using namespace zorv;

using zorv::JsonBytes;
using zorv::JsonEscape;
using zorv::Printable;

namespace {

// Shared by the tables: name goes into SCOPED_TRACE, in is the input and out is the expected
// result.
struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Printable, ShowsEveryByteOnOneLine) {
  const EscapeCase cases[] = {
      {"empty", "", ""},
      {"printable ASCII stays", "get -ver ~!@#", "get -ver ~!@#"},
      {"quote and backslash stay", "\"a\\b\"", "\"a\\b\""},
      {"line ends named", "\rOK\r\n>", "\\rOK\\r\\n>"},
      {"tab and other controls in hex", std::string("\t\x01\x1F", 3), "\\x09\\x01\\x1F"},
      {"zero byte in hex", std::string("a\0b", 3), "a\\x00b"},
      {"DEL and high bytes, upper-case digits", "\x7F\x80\xAB\xFF", "\\x7F\\x80\\xAB\\xFF"},
      {"UTF-8 is bytes here", "\xC3\xA9", "\\xC3\\xA9"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Quote and backslash pass through Printable unchanged, so its output is not meant to be read
    // back into bytes.
    EXPECT_EQ(Printable(c.in), c.out);
  }
}

// The forms agree on everything below DEL.
TEST(JsonEscape, AsciiAndControlBytesTheSameInBothForms) {
  // JSON escapes use lower-case hex digits, unlike Printable's upper-case \xHH.
  const EscapeCase cases[] = {
      {"empty", "", ""},
      {"printable ASCII stays", "Updating to DGZ9 3.98 on /dev/ttyUSB0", "Updating to DGZ9 3.98 on /dev/ttyUSB0"},
      {"quote", "say \"OK\"", "say \\\"OK\\\""},
      {"backslash", "C:\\data\\x", "C:\\\\data\\\\x"},
      {"slash stays", "a/b", "a/b"},
      {"named controls", "\n\r\t", "\\n\\r\\t"},
      {"other controls as \\u, lower-case digits", std::string("\0\x01\x08\x0C\x1B\x1F", 6),
       "\\u0000\\u0001\\u0008\\u000c\\u001b\\u001f"},
      {"space is the first byte kept", " ", " "},
  };
  // Each table row is run once per form, with the form's name added to the trace.
  for (JsonBytes form : {JsonBytes::Utf8Text, JsonBytes::EachByte}) {
    for (const EscapeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (form == JsonBytes::Utf8Text ? " (text)" : " (bytes)"));
      EXPECT_EQ(JsonEscape(c.in, form), c.out);
    }
  }
}

TEST(JsonEscape, TextKeepsUtf8AndEscapesTheBytesThatAreNone) {
  // Each invalid byte is escaped on its own, so one bad byte costs only itself. In the last row
  // only the first lead byte is escaped, and the complete sequence after it is kept.
  const EscapeCase cases[] = {
      {"DEL stays", "a\x7F", "a\x7F"},
      {"two-byte sequence", "J\xC3\xBCrgen", "J\xC3\xBCrgen"},
      {"three-byte sequence", "5 \xE2\x82\xAC", "5 \xE2\x82\xAC"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"smallest and largest code points of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"a damaged byte in a serial number", "Z9-\xE9" "42", "Z9-\\u00e942"},
      {"stray continuation byte", "\x80", "\\u0080"},
      {"byte that starts nothing", "\xFF\xFE\xF5\xC0\xC1", "\\u00ff\\u00fe\\u00f5\\u00c0\\u00c1"},
      {"overlong two-byte form", "\xC0\xAF", "\\u00c0\\u00af"},
      {"overlong three-byte form", "\xE0\x9F\xBF", "\\u00e0\\u009f\\u00bf"},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "\\u00f0\\u008f\\u00bf\\u00bf"},
      {"surrogate", "\xED\xA0\x80", "\\u00ed\\u00a0\\u0080"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
      {"sequence cut by the end", "ok\xE2\x82", "ok\\u00e2\\u0082"},
      {"sequence cut by ASCII", "\xE2\x82" "A", "\\u00e2\\u0082A"},
      {"sequence cut by a quote", "\xC3\"", "\\u00c3\\\""},
      {"lead byte before a whole sequence", "\xC3\xC3\xA9", "\\u00c3\xC3\xA9"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling JsonEscape without a form must give the same result as Utf8Text.
    EXPECT_EQ(JsonEscape(c.in), c.out);
    EXPECT_EQ(JsonEscape(c.in, JsonBytes::Utf8Text), c.out);
  }
}

TEST(JsonEscape, BytesEscapeEveryByteFromDel) {
  // In EachByte the output is plain ASCII: every byte from 0x7F up is escaped, whether or not it
  // belongs to a valid sequence.
  const EscapeCase cases[] = {
      {"DEL", "a\x7F", "a\\u007f"},
      {"UTF-8 is bytes here", "\xC3\xBC", "\\u00c3\\u00bc"},
      {"high bytes", "\x80\xFF", "\\u0080\\u00ff"},
      {"received as", "?X4\xA1", "?X4\\u00a1"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonEscape(c.in, JsonBytes::EachByte), c.out);
  }
}

// A strict reading of UTF-8 by code point, apart from the escaper's own.
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives
    // 2, 1110xxxx gives 3 and 11110xxx gives 4. Anything else, such as a continuation byte
    // 10xxxxxx or 0xF8 and above, gives 0 and fails.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask keeps the lead byte's payload bits. For n = 2, 0x7F >> 2 is 0x1F (five bits); for n
    // = 3 it is 0x0F, and for n = 4 it is 0x07.
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by length. A code point below the least value for its length is an overlong form,
    // and values above 0x10FFFF or in the surrogate range are refused too.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Back from the escaped form, \u00hh to the byte hh.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    if (e == 'u') {
      out += static_cast<char>(std::stoul(s.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
  }
  return out;
}

// What is wrong with out as the escaped form of in; empty when nothing is.
std::string FaultOf(const std::string& in, JsonBytes form) {
  const std::string out = JsonEscape(in, form);
  // The whole output is read as UTF-8 first. Then its bytes are scanned one by one, and last the
  // round trip must return the input.
  if (!IsUtf8(out)) return "not UTF-8";
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x20) return "a raw control byte";
    // Only EachByte must stay within plain ASCII. Utf8Text may keep DEL and valid multi-byte
    // sequences.
    if (form == JsonBytes::EachByte && c >= 0x7F) return "not plain ASCII";
    if (c == '"') return "a bare quote";
    // Skipping the byte after a backslash keeps an escaped quote or backslash from being taken as
    // bare.
    if (c == '\\') ++i;  // the escaped character
  }
  if (Unescape(out) != in) return "a byte lost";
  return "";
}

// Every pair and many triples of bytes: the output is always valid JSON
// string content (UTF-8, no raw control byte, no bare quote) that keeps
// every byte.
TEST(JsonEscape, AnyBytesGiveValidJsonThatKeepsThem) {
  const unsigned char thirds[] = {0x22, 0x80, 0xBF, 0xC3};  // a quote, both ends of a continuation, a lead
  // 256 × 256 × 4 gives 262144 inputs per form. ASSERT stops at the first fault and prints the
  // input through Printable.
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      for (unsigned char third : thirds) {
        const std::string in{static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)};
        ASSERT_EQ(FaultOf(in, JsonBytes::Utf8Text), "") << Printable(in);
        ASSERT_EQ(FaultOf(in, JsonBytes::EachByte), "") << Printable(in);
      }
    }
  }
}

}  // namespace
