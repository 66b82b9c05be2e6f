/*
 * Holds fixed tables of known instruments and digital sensors and answers lookups on them.
 * Instruments are found by row (anything outside 0 to 21 reads as row 0) or by code word.
 * FillInstrumentInfo turns a row and a version into a record with name, support decision and flash
 * layout; ParseVersionText reaches it from an identification line through ParseVersionLine and
 * FindInstrumentCode. Sensors are looked up by type number in a separate table, where three family
 * numbers expand to member lists for name and match checks.
 */
#include "ProductTypes.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace zorv {

namespace {

// One instrument as the table lists it. The last six fields are the loader's flash layout, which
// FillInstrumentInfo copies into InstrumentInfo.
struct InstrumentRow {
  const char* code;
  const char* name;
  const char* versionFinderPath;  // nullptr: none
  bool erasesData;
  bool calibrationNotice;
  std::uint32_t flashStart;
  std::uint32_t flashEnd;
  bool longAddresses;
  std::uint32_t infoStart;
  std::uint32_t infoSegments;
  std::uint32_t infoSegmentSize;
};

// Two flash layouts cover most rows: the classic 16-bit parts and the 20-bit
// parts whose loader takes five-digit addresses.
#define ZORV_CLASSIC_LAYOUT 0x1100, 0xF9FF, false, 0x1000, 2, 128
// Each layout macro expands to the six layout fields in declaration order: flashStart, flashEnd,
// longAddresses, infoStart, infoSegments, infoSegmentSize.
#define ZORV_WIDE_LAYOUT 0x2100, 0x1FF00, true, 0x1000, 3, 64

// Indexed by InstrumentType, so each entry's position is its row number and must agree with the
// row constants in the header. The 23rd entry is the END row, which no lookup reaches.
constexpr InstrumentRow kInstrumentRows[kInstrumentRowCount + 1] = {
    {"UNKNOWN", "UNKNOWN", nullptr, false, false, ZORV_CLASSIC_LAYOUT},
    {"TR7", "Tr7", "/versionfinder/Tr7-Firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"TR7B", "Tr7b", "/versionfinder/Tr7b-Firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"TR70", "Tr70", "/versionfinder/Tr70-Firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"FB", "FieldBase", "/versionfinder/FieldBase-Firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"RB", "RelayBase", nullptr, true, false, ZORV_CLASSIC_LAYOUT},
    {"ORMIN", "Orvel Mini", "/versionfinder/OrMini-Firmware.txt", false, false, ZORV_CLASSIC_LAYOUT},
    {"TQ", "Thermix Q", "/versionfinder/thermixq-firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"SC26", "Sunrod SC-26", "/versionfinder/SC26Firmware.txt", true, true, ZORV_CLASSIC_LAYOUT},
    {"SX", "Stomix Meter", "/versionfinder/stomixmeter-firmware.html", true, true, ZORV_CLASSIC_LAYOUT},
    {"VADRO-Q1", "Digital Sensor", nullptr, false, false, 0x8000, 0xF9FF, false, 0x1000, 3, 64},
    {"ORQ2", "Orvel Q2", "/versionfinder/ORQ2-Firmware.txt", true, false, ZORV_CLASSIC_LAYOUT},
    {"ORQ3", "Orvel Q3", "/versionfinder/ORQ3-Firmware.txt", false, false, ZORV_CLASSIC_LAYOUT},
    {"VCD", "VCD", nullptr, false, false, ZORV_CLASSIC_LAYOUT},
    {"QH", "Quickhand", "/versionfinder/Quickhand-Firmware.html", true, false, ZORV_WIDE_LAYOUT},
    {"ORQ4", "Orvel Q4", "/versionfinder/OrvelQ4.txt", true, false, ZORV_WIDE_LAYOUT},
    {"ORQV", "Orvel QV", "/versionfinder/ORQVFirmware.txt", true, false, 0x5C00, 0x3BFFF, true, 0x1800, 3, 128},
    {"HW9K", "HW9K", "/versionfinder/HW9K-Firmware.txt", false, false, ZORV_CLASSIC_LAYOUT},
    {"MX3", "mX3", "/versionfinder/mX3-Firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"ZLG", "ZLG2 Logger", "/versionfinder/ZLG2-Firmware.html", true, false, ZORV_CLASSIC_LAYOUT},
    {"ORPX", "Orvel PX", "/versionfinder/OrvelPX-Firmware.txt", false, false, ZORV_CLASSIC_LAYOUT},
    {"VERDALE", "verdale", nullptr, false, false, ZORV_WIDE_LAYOUT},
    // The code and name columns end with this entry; lookups stop at row 21.
    {"END", "END", nullptr, false, false, ZORV_CLASSIC_LAYOUT},
};

#undef ZORV_CLASSIC_LAYOUT
#undef ZORV_WIDE_LAYOUT

// Oldest firmware each row's updater can still take. Rows that take every
// version take it whatever number is given, so their minimum lies below any
// version at all; rows that take none have no minimum.
constexpr std::int32_t kNeverSupported = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kAlwaysSupported = std::numeric_limits<std::int32_t>::min();
// Rows 0, 1 and 5 (UNKNOWN, TR7, RelayBase) take no version, so an unrecognised instrument is
// never supported. A few rows need a minimum. Every other row gets kAlwaysSupported, which no
// int32 version falls below. For example, a TR70 reporting 102 is refused and one reporting 103 is
// taken.
std::int32_t MinimumSupportedVersion(int row) {
  switch (row) {
    case 0:
    case 1:
    case 5:
      return kNeverSupported;
    case kInstrumentTR70:
      return 103;
    case kInstrumentFieldBase:
      return 105;
    case kInstrumentOrvelMini:
      return 118;
    case kInstrumentSC26:
      return 150;
    case kInstrumentOrvelQ3:
      return 351;
    default:
      return kAlwaysSupported;
  }
}

// Not part of versionSupported: FillInstrumentInfo puts this range into the record with
// checkVersionRange set, while the Orvel Q4 row itself counts as always supported.
constexpr std::int32_t kOrvelQ4MinVersion = 202;
constexpr std::int32_t kOrvelQ4MaxVersion = 999;

// The digital sensor's loader layout is fixed for the firmware this
// configuration carries, whatever the version.
constexpr std::uint32_t kSensorFlashStart = 0x8000;
constexpr std::uint32_t kSensorFlashEnd = 0xF9FF;
constexpr std::uint32_t kSensorInfoStart = 0x1000;
constexpr std::uint32_t kSensorInfoSegments = 3;
constexpr std::uint32_t kSensorInfoSegmentSize = 64;

struct SensorRow {
  SensorType type;
  const char* name;  // nullptr: the "Unknown Sensor (type %u)" text
  const char* versionFinderPath;
};

constexpr const char* kUnknownSensorFormat = "Unknown Sensor (type %u)";

// Searched linearly by type, and the first match wins. Types listed without a name still print
// through kUnknownSensorFormat even when they carry a path.
constexpr SensorRow kSensorRows[] = {
    {95, "WN-7 Anemometer", "/versionfinder/WN7-Firmware.txt"},
    {105, nullptr, "/versionfinder/LQ3-Firmware.txt"},
    {106, nullptr, "/versionfinder/LQ3-Firmware.txt"},
    {108, "HX-4 Sensor", "/versionfinder/HX1-Firmware.txt"},
    {109, "YC-5W Sensor", "/versionfinder/YC5-Firmware.txt"},
    {110, nullptr, nullptr},
    {111, nullptr, nullptr},
    {112, "AH-6 Sensor", "/versionfinder/AH6-Firmware.txt"},
    {113, "YC-5 Sensor", "/versionfinder/YC5-Firmware.txt"},
    {114, nullptr, nullptr},
    {115, nullptr, nullptr},
    {116, "LQ3 Sensor", "/versionfinder/LQ3-Firmware.txt"},
    {117, "Z9 Zazad Eravo", "/versionfinder/Z9DG-Firmware.txt"},
    {118, "QP5 Sensor", "/versionfinder/QP5-Firmware.txt"},
    {119, "QP4 Sensor", "/versionfinder/QP4-Firmware.txt"},
    {120, "Q7B Sensor", "/versionfinder/Q7B-Firmware.txt"},
    {121, "HX-1 Sensor", "/versionfinder/HX1-Firmware.txt"},
    {122, "Q7A Sensor", "/versionfinder/Q7A-Firmware.txt"},
    {124, "VADRO-Q1 Sensor", nullptr},
    {125, "QR-11 Sensor", nullptr},
    {126, "VADRO-Q1 Sensor", nullptr},
    {127, "VADRO-Q1 Sensor", nullptr},
    {kSensorFamilyFLQ, "FLQ Family", "/versionfinder/FLQ-Firmware.txt"},
    {kSensorFamilyHX, "HX-1 or HX-4", "/versionfinder/HX1-Firmware.txt"},
    {kSensorFamilyLQ3, "LQ3 Family", "/versionfinder/LQ3-Firmware.txt"},
};

// These are the lists GetSensorFamilyMembers hands out. No family number is in its own list, so
// reporting 260 to 262 never matches a family.
constexpr SensorType kFamilyFLQMembers[] = {115, 114, 111, 110};
constexpr SensorType kFamilyHXMembers[] = {121, 108};
constexpr SensorType kFamilyLQ3Members[] = {116, 106, 105};

const SensorRow* FindSensorRow(SensorType type) {
  for (const auto& row : kSensorRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Any index outside 0..21, including 22 (the END row), reads as row 0, so callers never index past
// the table.
const InstrumentRow& RowOrUnknown(int row) {
  if (row < 0 || row > kInstrumentLastRow) return kInstrumentRows[kInstrumentUnknown];
  return kInstrumentRows[row];
}

// snprintf cuts src to field - 1 characters and always writes the terminating zero; "%s" keeps a
// '%' in src from being read as a format.
void CopyCut(char* dest, std::size_t field, const char* src) {
  std::snprintf(dest, field, "%s", src);
}

// The cast keeps characters above 127 from reaching isspace as negative values, which it does not
// accept.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A major number longer than this cannot be a firmware version and would not
// fit the version number.
constexpr int kMajorDigitsMax = 7;

}  // namespace

// Starts at row 1 so the UNKNOWN code never matches, and stops at 21 so END does not either. Only
// length characters of word are read, so word need not be terminated. Each character is
// upper-cased before the compare, so "qh" with length 2 finds row 14.
InstrumentType FindInstrumentCode(const char* word, std::size_t length) {
  if (!word) return kInstrumentNotFound;
  for (int row = 1; row <= kInstrumentLastRow; ++row) {
    const char* code = kInstrumentRows[row].code;
    if (std::strlen(code) != length) continue;
    bool equal = true;
    for (std::size_t i = 0; i < length && equal; ++i) {
      equal = std::toupper(static_cast<unsigned char>(word[i])) == static_cast<unsigned char>(code[i]);
    }
    if (equal) return static_cast<InstrumentType>(row);
  }
  return kInstrumentNotFound;
}

InstrumentType FindInstrumentCode(const char* word) {
  return word ? FindInstrumentCode(word, std::strlen(word)) : kInstrumentNotFound;
}

const char* GetInstrumentCode(int row) { return RowOrUnknown(row).code; }
const char* GetInstrumentName(int row) { return RowOrUnknown(row).name; }
const char* GetInstrumentVersionFinderPath(int row) { return RowOrUnknown(row).versionFinderPath; }
bool InstrumentUpdateErasesData(int row) { return RowOrUnknown(row).erasesData; }

// Clearing info first leaves versionText empty and checkVersionRange false unless set below; the
// display name is cut to 32 characters.
void FillInstrumentInfo(int row, std::int32_t version, InstrumentInfo& info) {
  if (row < 0 || row > kInstrumentLastRow) row = kInstrumentUnknown;
  const InstrumentRow& r = kInstrumentRows[row];
  info = InstrumentInfo{};
  info.typeRow = static_cast<InstrumentType>(row);
  info.versionNumber = version;
  CopyCut(info.displayName, sizeof info.displayName, r.name);
  info.calibrationNotice = r.calibrationNotice;
  info.flashStart = r.flashStart;
  info.flashEnd = r.flashEnd;
  info.longAddresses = r.longAddresses;
  info.infoStart = r.infoStart;
  info.infoSegments = r.infoSegments;
  info.infoSegmentSize = r.infoSegmentSize;

  const std::int32_t minimum = MinimumSupportedVersion(row);
  info.versionSupported = minimum != kNeverSupported && version >= minimum;

  if (row == kInstrumentOrvelQ4) {
    info.checkVersionRange = true;
    info.minVersion = kOrvelQ4MinVersion;
    info.maxVersion = kOrvelQ4MaxVersion;
  }
  // The digital sensor is taken whatever its version, and its layout comes from the kSensor
  // constants rather than from the table row.
  if (row == kInstrumentDigitalSensor) {
    info.versionSupported = true;
    info.flashStart = kSensorFlashStart;
    info.flashEnd = kSensorFlashEnd;
    info.longAddresses = false;
    info.infoStart = kSensorInfoStart;
    info.infoSegments = kSensorInfoSegments;
    info.infoSegmentSize = kSensorInfoSegmentSize;
  }
}

// Works in locals and writes line only once the whole pattern has matched, so a failure leaves
// line as it was. "VCD 1.05" gives word "VCD", major 1 and digits 0 and 5, so version 105. "X 2.
// 3" gives 230, because the missing second digit counts as 0.
ResultCode ParseVersionLine(const char* text, VersionLine* line) {
  if (!text || !line) return kErrMissingArgument;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  const char* word = p;
  while (*p && !IsBlank(*p)) ++p;
  const std::size_t wordLength = static_cast<std::size_t>(p - word);
  // A blank or empty text gives length 0. The cap keeps the copy inside word's 20 bytes, with room
  // for the terminating zero.
  if (wordLength == 0 || wordLength > kTypeWordMax) return kErrNotUnderstood;

  while (IsBlank(*p)) ++p;
  int digits = 0;
  std::int32_t major = 0;
  while (IsDigit(*p)) {
    // Seven digits keep major at most 9999999, so major * 100 plus the minor digits stays below
    // the int32 limit.
    if (++digits > kMajorDigitsMax) return kErrNotUnderstood;
    major = major * 10 + (*p - '0');
    ++p;
  }
  if (digits == 0 || *p != '.') return kErrNotUnderstood;
  ++p;
  while (IsBlank(*p)) ++p;
  if (!IsDigit(*p)) return kErrNotUnderstood;
  const std::int32_t minor1 = *p++ - '0';
  while (IsBlank(*p)) ++p;
  const std::int32_t minor2 = IsDigit(*p) ? *p - '0' : 0;

  std::memcpy(line->word, word, wordLength);
  line->word[wordLength] = '\0';
  line->version = major * 100 + minor1 * 10 + minor2;
  return kResultOK;
}

ResultCode ParseVersionText(const char* text, InstrumentInfo* info) {
  if (!text || !info || text[0] == '\0') return kErrMissingArgument;

  // Only text with no '.' at all is caught here. Text that has a '.' but still fails to parse
  // returns below with info untouched.
  if (!std::strchr(text, '.')) {
    // Nothing here can be a version; an unknown, unsupported record lets the
    // caller refuse the device with its usual message.
    FillInstrumentInfo(kInstrumentUnknown, 0, *info);
    CopyCut(info->versionText, sizeof info->versionText, text);
    return kErrNotUnderstood;
  }

  VersionLine line;
  if (ParseVersionLine(text, &line) < 0) return kErrNotUnderstood;
  InstrumentType row = FindInstrumentCode(line.word);
  ResultCode result = kResultOK;
  // An unknown word still fills a record: row 0 with the parsed version, which row 0's minimum
  // marks unsupported, together with the not-understood result.
  if (row == kInstrumentNotFound) {
    row = kInstrumentUnknown;
    result = kErrNotUnderstood;
  }
  FillInstrumentInfo(row, line.version, *info);
  // Written after FillInstrumentInfo, because that call clears the record; the text is cut to 21
  // characters.
  CopyCut(info->versionText, sizeof info->versionText, text);
  return result;
}

char* GetSensorName(SensorType type, char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return buffer;
  // Clamping capacity holds every name to 31 characters, however large the caller's buffer is.
  if (capacity > kSensorNameBufferSize) capacity = kSensorNameBufferSize;
  const SensorRow* row = FindSensorRow(type);
  if (row && row->name) {
    std::snprintf(buffer, capacity, "%s", row->name);
  } else {
    // Types missing from the table and listed types without a name both land here. For example,
    // type 200 gives "Unknown Sensor (type 200)" and type 105 gives "Unknown Sensor (type 105)".
    std::snprintf(buffer, capacity, kUnknownSensorFormat, static_cast<unsigned>(type));
  }
  return buffer;
}

std::string GetSensorName(SensorType type) {
  char buffer[kSensorNameBufferSize];
  return GetSensorName(type, buffer, sizeof buffer);
}

const char* GetSensorVersionFinderPath(SensorType type) {
  const SensorRow* row = FindSensorRow(type);
  return row ? row->versionFinderPath : nullptr;
}

const SensorType* GetSensorFamilyMembers(SensorType family, std::size_t* count) {
  const SensorType* members = nullptr;
  std::size_t n = 0;
  // The returned pointers point into static arrays, so they stay valid for the whole program. Any
  // type that is not a family leaves members null and n zero.
  switch (family) {
    case kSensorFamilyFLQ:
      members = kFamilyFLQMembers;
      n = std::size(kFamilyFLQMembers);
      break;
    case kSensorFamilyHX:
      members = kFamilyHXMembers;
      n = std::size(kFamilyHXMembers);
      break;
    case kSensorFamilyLQ3:
      members = kFamilyLQ3Members;
      n = std::size(kFamilyLQ3Members);
      break;
    default:
      break;
  }
  if (count) *count = n;
  return members;
}

bool SensorTypeMatches(SensorType selected, int reported) {
  std::size_t n = 0;
  const SensorType* members = GetSensorFamilyMembers(selected, &n);
  // A type that is not a family matches only itself. For the HX family (261), a reported 108 or
  // 121 matches, but 261 itself does not.
  if (!members) return reported == selected;
  for (std::size_t i = 0; i < n; ++i) {
    if (members[i] == reported) return true;
  }
  return false;
}

}  // namespace zorv
