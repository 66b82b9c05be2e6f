#include "TextEscape.h"

#include <cstddef>
#include <cstdio>

namespace zorv {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr std::size_t kEscapeSize = 8;  // "\u00hh" or "\xHH" and its zero

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF, or a sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  // The second byte's range depends on the lead byte; the rest are 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong three-byte forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong four-byte forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + k]))) return 0;
  }
  return length;
}

void AppendCode(std::string* out, const char* format, unsigned char c) {
  char code[kEscapeSize];
  std::snprintf(code, sizeof code, format, c);
  *out += code;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c >= kFirstPrintable && c < kDelete) out += static_cast<char>(c);
    else AppendCode(&out, "\\x%02X", c);
  }
  return out;
}

std::string JsonEscape(std::string_view text, JsonBytes form) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < kFirstPrintable) {
      AppendCode(&out, "\\u%04x", c);
    } else if (c < kDelete) {
      out += static_cast<char>(c);
    } else if (form == JsonBytes::EachByte) {
      AppendCode(&out, "\\u%04x", c);
    } else if (c == kDelete) {
      out += static_cast<char>(c);
    } else if (const std::size_t n = Utf8SequenceAt(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n - 1;
    } else {
      AppendCode(&out, "\\u%04x", c);
    }
  }
  return out;
}

}  // namespace zorv
