// What the SDI-12 layer's files share about the sensor's answers: where a
// value starts and ends, and how a refusal looks. The layer's own; nothing
// outside it includes this.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "LogFile.h"
#include "Sdi12Constants.h"

namespace zorv::sdi12 {

inline constexpr const char* kModule = "ZorvSDI12";
inline constexpr std::uint32_t kLevel = kLogDetail;

// Separator between an answer's address and its value. Line ends are not
// skipped: they end the value instead.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Text up to the first of its ends, and at most max characters.
inline std::string TextUpTo(const char* text, char end, std::size_t max) {
  std::size_t n = 0;
  while (text[n] != '\0' && text[n] != end && n < max) ++n;
  return std::string(text, n);
}

// An answer's value: from its second character on (the first is the
// address), one blank skipped, up to the carriage return, cut to max.
inline std::string TakeValue(const char* answer, std::size_t max) {
  const char* p = answer;
  if (*p) ++p;
  if (IsBlank(*p)) ++p;
  return TextUpTo(p, kSDIAnswerEnd, max);
}

inline bool Contains(const char* text, const char* what) { return std::strstr(text, what) != nullptr; }

// A sensor that refuses a read answers its address and "ERROR". That is an
// answer but no value: taken as one it would be saved as the sensor's
// calibration or serial number and written back into it after the erase.
inline bool IsRefusal(const char* answer) {
  if (answer[0] == '\0') return false;
  const char* p = answer + 1;
  if (IsBlank(*p)) ++p;
  const std::size_t n = std::strlen(kSDIAnswerRefused);
  return std::strncmp(p, kSDIAnswerRefused, n) == 0 && (p[n] == '\0' || p[n] == kSDIAnswerEnd || p[n] == '\n');
}

}  // namespace zorv::sdi12
