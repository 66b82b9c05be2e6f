// Bytes written out for people and for scripts: a readable form for logs and
// test messages, and the inside of a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace zorv {

// Printable ASCII as it is, carriage return and line feed as \r and \n, every
// other byte as \xHH (upper-case digits): what went over a line, on one line.
std::string Printable(std::string_view bytes);

// What JsonEscape makes of the bytes outside printable ASCII. Control bytes,
// the quote and the backslash are escaped in either form.
enum class JsonBytes {
  // Text, such as messages, paths and what a device answered: a well-formed
  // UTF-8 sequence (and DEL) stays as it is; a byte that belongs to none,
  // such as a byte damaged on the line, becomes \u00hh with the byte's
  // value, so the line stays valid JSON whatever arrived.
  Utf8Text,
  // Bytes that are not text, such as line traffic: every byte from DEL up
  // becomes \u00hh, and the output is plain ASCII.
  EachByte,
};

// The inside of a JSON string (without the quotes around it).
std::string JsonEscape(std::string_view text, JsonBytes form = JsonBytes::Utf8Text);

}  // namespace zorv
