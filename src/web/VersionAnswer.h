// The version finder's answer: the latest version, then the page to offer.
// Plain C++ so that the fuzz build, which has no Qt, can reach it.
#pragma once

#include <string>
#include <string_view>

namespace zorv::web {

struct VersionAnswer {
  // The server's version (398 for 3.98), or kVersionParseError.
  int version = 0;
  std::string versionText;
  // Starts with "http://" or "https://", at most kAddressMaxChars characters.
  std::string address;
  bool directDownload = false;
};

// Splits the answer at the first "http". An answer without one, with an
// unreadable version, or whose address is not an http or https address that
// a browser may be given, gives kVersionParseError.
VersionAnswer ParseVersionAnswer(std::string_view answer);

// The version rule alone: integers of 10 and above are taken as they are,
// anything else is read as a decimal number, scaled to hundredths below 100.
// kVersionParseError when the text is no number or out of range.
int VersionFromText(std::string_view text);

}  // namespace zorv::web
