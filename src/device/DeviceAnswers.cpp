/*
 * Reads the comm device's answer texts: type words into logger codes, the labelled fields of a
 * "show" answer into a SettingsRecord, a leading integer, and a hardware revision character. The
 * private scanners follow sscanf's "%s", "%d" and "%1d" conversions but never step past the
 * input's terminator or the output's size. ParseShowText finds each label with strstr, scans the
 * value after it, and adds one error bit for each field it cannot read.
 */
#include "DeviceAnswers.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace zorv {

namespace {

struct LoggerWord {
  const char* word;
  LoggerType code;
};
// Matched exactly against the upper-cased word, so "TR70" does not match the "TR7" entry.
constexpr LoggerWord kLoggerWords[] = {
    {"TR7", kLoggerTR7},   {"TR70", kLoggerTR70}, {"FB", kLoggerFB},   {"RB", kLoggerRB},
    {"TR7B", kLoggerTR7B}, {"VCD", kLoggerVCD},   {"VADRO_CAL", kLoggerVadroCal},
    {"QH", kLoggerQH},     {"MX3", kLoggerMX3},   {"ZLG", kLoggerZLG},
};
// Length of "VADRO_CAL", the longest word in kLoggerWords; LoggerTypeOfWord's buffer is sized from
// it.
constexpr std::size_t kLongestLoggerWord = 9;

// The cast keeps chars with the high bit set from reaching isspace as negative values.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "%Ns": leading white space skipped, then at most max characters up to the
// next white space. False when nothing could be read.
bool ScanWord(const char*& p, char* out, std::size_t max) {
  while (*p && IsSpace(*p)) ++p;
  std::size_t n = 0;
  while (*p && !IsSpace(*p) && n < max) out[n++] = *p++;
  // out needs max + 1 bytes; ParseShowText passes each field's size minus one.
  out[n] = '\0';
  return n > 0;
}

// "%d" / "%1d": leading white space skipped, a sign and digits within
// maxWidth characters (0: no limit).
bool ScanInt(const char*& p, std::int32_t* value, std::size_t maxWidth = 0) {
  const char* q = p;
  while (*q && IsSpace(*q)) ++q;
  std::size_t width = 0;
  // Width counts the sign as well as the digits.
  auto room = [&] { return maxWidth == 0 || width < maxWidth; };
  bool negative = false;
  if ((*q == '-' || *q == '+') && room()) {
    negative = *q == '-';
    ++q;
    ++width;
  }
  // With maxWidth 1, a sign uses up the whole width, so "-5" fails here.
  if (!IsDigit(*q) || !room()) return false;
  long long v = 0;
  while (IsDigit(*q) && room()) {
    // Accumulation stops once v passes INT_MAX, so long long cannot overflow, but the remaining
    // digits are still consumed; "99999999999" gives INT_MAX.
    if (v <= INT_MAX) v = v * 10 + (*q - '0');
    ++q;
    ++width;
  }
  if (negative) v = -v;
  *value = static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
  // The cursor moves only on success.
  p = q;
  return true;
}

// "%d.%1d%1d": the items read.
int ScanDottedVersion(const char*& p, std::int32_t* major, std::int32_t* d1, std::int32_t* d2) {
  // Returns the number of items read, like sscanf: "1.23" gives 3 (major 1, digits 2 and 3), "1.2"
  // gives 2, and "1" gives 1.
  if (!ScanInt(p, major)) return 0;
  if (*p != '.') return 1;
  ++p;
  if (!ScanInt(p, d1, 1)) return 1;
  if (!ScanInt(p, d2, 1)) return 2;
  return 3;
}

std::int32_t VersionNumber(std::int32_t major, std::int32_t d1, std::int32_t d2) {
  // "1.23" gives 100 + 20 + 3 = 123; "1.10" gives 110.
  const long long v = 100LL * major + 10LL * d1 + d2;
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The value after a label starts one character (the blank) after it, unless
// the label ends the text.
const char* AfterLabel(const char* found, const char* label) {
  const char* p = found + std::strlen(label);
  // Skips exactly one character after the label, whatever it is.
  return *p ? p + 1 : p;
}

}  // namespace

LoggerType LoggerTypeOfWord(const char* word) {
  if (!word) return kLoggerNone;
  char upper[kLongestLoggerWord + 1];
  std::size_t n = 0;
  for (; word[n]; ++n) {
    // Rejects the word before it can overrun upper.
    if (n == kLongestLoggerWord) return kLoggerNone;  // longer than any type word
    upper[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[n])));
  }
  upper[n] = '\0';
  for (const auto& entry : kLoggerWords) {
    if (std::strcmp(entry.word, upper) == 0) return entry.code;
  }
  return kLoggerNone;
}

ResultCode ParseShowText(const char* text, SettingsRecord* record, std::int32_t* resets) {
  if (!text || !record || !resets) return kErrMissingArgument;
  ResultCode errors = 0;
  // Only the first occurrence of each label is read.
  if (const char* found = std::strstr(text, "ID:")) {
    const char* p = AfterLabel(found, "ID:");
    if (!ScanWord(p, record->deviceName, sizeof record->deviceName - 1)) errors += 1;
  }
  if (const char* found = std::strstr(text, "Version:")) {
    const char* p = AfterLabel(found, "Version:");
    if (!ScanWord(p, record->versionText, sizeof record->versionText - 1)) {
      errors += 2;
    } else {
      std::int32_t major = 0, d1 = 0, d2 = 0;
      const char* v = record->versionText;
      if (ScanDottedVersion(v, &major, &d1, &d2) == 3) record->versionNumber = VersionNumber(major, d1, d2);
      else errors += 2;
    }
  }
  // With no "Version:" label, the versionNumber the record already held decides this.
  if (record->versionNumber < kMinShowVersion) return kErrLinkNotSupported;
  if (const char* found = std::strstr(text, "Radio:")) {
    const char* p = AfterLabel(found, "Radio:");
    if (!ScanInt(p, &record->radioMode)) errors += 4;
  }
  if (const char* found = std::strstr(text, "Wake:")) {
    const char* p = AfterLabel(found, "Wake:");
    if (!ScanInt(p, &record->wakeInterval)) errors += 8;
  }
  if (const char* found = std::strstr(text, "Resets:")) {
    const char* p = AfterLabel(found, "Resets:");
    if (!ScanInt(p, resets)) errors += 16;
  }
  return errors;
}

bool ReadLeadingInt(const char* text, std::int32_t* value) {
  if (!text || !value) return false;
  const char* p = text;
  return ScanInt(p, value);
}

bool ReadHardwareRevision(const char* answer, char* revision) {
  if (!answer || !revision) return false;
  for (const char* p = answer; *p; ++p) {
    const bool white = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f';
    if (!white) {
      *revision = *p;
      return true;
    }
  }
  return false;
}

}  // namespace zorv
