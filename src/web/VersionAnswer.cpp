/*
 * Reads the version finder's answer. Everything before the first "http" is the version text, and
 * what follows, up to kAddressMaxChars, is the address. ParseVersionAnswer trims both and marks
 * addresses holding ".exe" as direct downloads. It reads the version with VersionFromText only
 * when WebAddress accepts the address.
 */
#include "VersionAnswer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

#include "WebConstants.h"

namespace zorv::web {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole text as an integer; 0 when it is not one.
int IntegerOrZero(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int value = 0;
  // from_chars takes no leading '+', hence the strip above. The whole text must be used: "3.98"
  // stops at '.' and gives 0.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() ? value : 0;
}

bool WholeDecimal(std::string_view s, double* value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *value, std::chars_format::fixed);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(*value);
}

bool WebAddress(std::string_view a) {
  if (!(a.starts_with("http://") || a.starts_with("https://"))) return false;
  // Whatever follows the address on its line must not ride along to the browser.
  for (char c : a) {
    // The trimmed address can still hold a line end followed by more text; such an address is
    // refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

int VersionFromText(std::string_view text) {
  const int integer = IntegerOrZero(text);
  // "398" is returned as 398. A 0 from a non-integer, and 1 to 9, are read again as decimals.
  if (static_cast<unsigned>(integer) >= kDottedVersionBelow) return integer;
  double number = 0.0;
  if (!WholeDecimal(text, &number)) return kVersionParseError;
  // "3" and "3.98" are scaled to 300 and 398. "150.5" is not scaled and rounds to 151.
  if (number < kHundredthsBelow) number *= kHundredths;
  number = std::round(number);
  // The range is checked before the cast to int.
  if (number > INT_MAX || number < INT_MIN + 1.0) return kVersionParseError;
  return static_cast<int>(number);
}

VersionAnswer ParseVersionAnswer(std::string_view answer) {
  VersionAnswer out;
  const std::size_t at = answer.find("http");
  if (at == std::string_view::npos) {
    out.version = kVersionParseError;
    return out;
  }
  const std::string_view address = TrimRight(answer.substr(at, kAddressMaxChars));
  // The character before the address is its separator (a blank or a line end).
  const std::string_view version = TrimRight(answer.substr(0, at == 0 ? 0 : at - 1));
  out.versionText = std::string(version);
  out.address = std::string(address);
  out.directDownload = address.find(".exe") != std::string_view::npos;
  out.version = WebAddress(address) ? VersionFromText(version) : kVersionParseError;
  return out;
}

}  // namespace zorv::web
