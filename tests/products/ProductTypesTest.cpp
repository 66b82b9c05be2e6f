/*
 * Tests the instrument and sensor tables: parsing an instrument's identification text into a
 * record, filling a record from a row and a version number, looking up codes, names and
 * version-finder paths per row, and naming sensor types and their families. ParseVersionText fills
 * the same InstrumentInfo record that FillInstrumentInfo fills, so several tests check what one
 * leaves behind for the other. The table tests walk every row from 0 to kInstrumentLastRow, and
 * static_asserts tie their expected arrays to that count.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ProductTypes.h"

using namespace zorv;

namespace {

// The text is a type code and a version major.minor; the number is major times 100 plus two minor
// digits, so "ORQ3 3.51" gives 351 on row 12. A known code returns 1 and fills its row; an unknown
// code, the "." end marker, row 0's own code or a text without "." returns -30 and leaves an
// UNKNOWN record, with version 0 when no "." is present.
TEST(ParseVersionText, IdentificationsFromDevices) {
  struct Case {
    const char* text;
    ResultCode result;
    int row;
    std::int32_t version;
    bool supported;
    const char* name;
  } cases[] = {
      {"VCD 1.05", 1, 13, 105, true, "VCD"},
      {"vcd 1.05", 1, 13, 105, true, "VCD"},        // codes compare in upper case
      {"VCD 1.5", 1, 13, 150, true, "VCD"},         // a missing second digit counts as 0
      {"QH 2.31", 1, 14, 231, true, "Quickhand"},
      {"TR70 1.02", 1, 3, 102, false, "Tr70"},
      {"TR70 1.03", 1, 3, 103, true, "Tr70"},
      {"FB 1.04", 1, 4, 104, false, "FieldBase"},
      {"ORMIN 1.18", 1, 6, 118, true, "Orvel Mini"},
      {"SC26 1.49", 1, 8, 149, false, "Sunrod SC-26"},
      {"ORQ3 3.51", 1, 12, 351, true, "Orvel Q3"},
      {"TR7 9.99", 1, 1, 999, false, "Tr7"},
      {"RB 1.00", 1, 5, 100, false, "RelayBase"},
      {"verdale 4.20", 1, 21, 420, true, "verdale"},
      {"  VCD   1.07\r", 1, 13, 107, true, "VCD"},   // blanks around the parts
      {"ABC 2.00", -30, 0, 200, false, "UNKNOWN"},
      {"END 1.00", -30, 0, 100, false, "UNKNOWN"},
      {". 1.05", -30, 0, 105, false, "UNKNOWN"},   // the table's end marker is no type
      {"UNKNOWN 1.00", -30, 0, 100, false, "UNKNOWN"},  // nor is row 0
      // No "." means no version: an unknown, unsupported record and a refusal.
      {"VCD 1", -30, 0, 0, false, "UNKNOWN"},
      {"VCD", -30, 0, 0, false, "UNKNOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    InstrumentInfo info;
    EXPECT_EQ(ParseVersionText(c.text, &info), c.result);
    EXPECT_EQ(info.typeRow, c.row);
    EXPECT_EQ(info.versionNumber, c.version);
    // "TR70 1.02" is unsupported while 1.03 is supported, matching row 3's oldest version 103 in
    // SupportedVersionsPerRow.
    EXPECT_EQ(info.versionSupported, c.supported);
    EXPECT_STREQ(info.displayName, c.name);
    // versionText always holds the first 21 characters of the text, for unknown types too, blanks
    // and carriage return included.
    EXPECT_EQ(std::string(info.versionText), std::string(c.text).substr(0, 21));
  }
}

// Text with a "." that still cannot be read as a version, or with a 20-character type word, is
// refused with kErrNotUnderstood and writes nothing into the record.
TEST(ParseVersionText, UnusableTextLeavesRecordUntouched) {
  const char* texts[] = {
      "VCD 1.",          // first minor digit missing
      "VCD x.05",        // no major number
      "VCD .05",
      "ABCDEFGHIJKLMNOPQRST 1.00",  // type word of 20 characters
      "VCD 12345678.00",            // a major number no firmware has
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    InstrumentInfo info;
    // The record is filled first and its text replaced by "kept", so any write by the failed parse
    // shows up in the checks below.
    FillInstrumentInfo(kInstrumentQuickhand, 123, info);
    std::strcpy(info.versionText, "kept");
    EXPECT_EQ(ParseVersionText(text, &info), kErrNotUnderstood);
    EXPECT_EQ(info.typeRow, kInstrumentQuickhand);
    EXPECT_EQ(info.versionNumber, 123);
    EXPECT_STREQ(info.versionText, "kept");
  }
}

TEST(ParseVersionText, MissingInput) {
  InstrumentInfo info;
  FillInstrumentInfo(kInstrumentVCD, 105, info);
  // A null or empty text and a null record are all refused, and the VCD record filled above stays.
  EXPECT_EQ(ParseVersionText(nullptr, &info), kErrMissingArgument);
  EXPECT_EQ(ParseVersionText("", &info), kErrMissingArgument);
  EXPECT_EQ(ParseVersionText("VCD 1.05", nullptr), kErrMissingArgument);
  EXPECT_EQ(info.typeRow, kInstrumentVCD);
}

TEST(ParseVersionText, LongTextIsKeptCutToItsField) {
  InstrumentInfo info;
  const char* text = "VCD 1.05 build 2011-03-04 extra";
  // Text after the version does not affect the number; only the copy in versionText is cut at 21
  // characters.
  EXPECT_EQ(ParseVersionText(text, &info), 1);
  EXPECT_EQ(info.versionNumber, 105);
  EXPECT_EQ(std::strlen(info.versionText), 21u);
  EXPECT_EQ(std::string(info.versionText), std::string(text, 21));
}

// ParseVersionLine skips blanks, tabs and carriage returns around the parts, takes a word of up to
// 19 characters and a major number of up to 7 digits, and reads two digits after the point,
// ignoring what follows. "Qh 1.1" gives 110 because the missing second digit counts as 0, and the
// word keeps its case; a sign or a blank before the point is refused.
TEST(ParseVersionLine, WordAndVersion) {
  struct Case {
    const char* text;
    ResultCode result;
    const char* word;
    std::int32_t version;
  } cases[] = {
      {"VCD 1.05", 1, "VCD", 105},
      {"\r  QH\t1.23\r>", 1, "QH", 123},              // the answer's line end and prompt around it
      {"Qh 1.1", 1, "Qh", 110},                          // one digit after the point
      {"TR7B 1. 0 0 rev C", 1, "TR7B", 100},             // blanks around the digits after the point
      {"ABCDEFGHIJKLMNOPQRS 2.00", 1, "ABCDEFGHIJKLMNOPQRS", 200},  // a word of 19 characters
      {"X 1234567.99", 1, "X", 123456799},               // a major number of 7 digits
      {"ABCDEFGHIJKLMNOPQRST 2.00", -30, "", 0},         // a word of 20 characters
      {"ABCDEFGHIJKLMNOPQRST2.00", -30, "", 0},
      {"VCD 12345678.00", -30, "", 0},
      {"VCD +1.05", -30, "", 0},                         // no sign
      {"VCD -1.05", -30, "", 0},
      {"VCD 1 .05", -30, "", 0},                         // nothing before the point
      {"VCD 1.", -30, "", 0},
      {"VCD", -30, "", 0},
      {"   ", -30, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VersionLine line;
    // The sentinel word and -7 show that a refused line leaves both fields as they were.
    std::strcpy(line.word, "kept");
    line.version = -7;
    EXPECT_EQ(ParseVersionLine(c.text, &line), c.result);
    EXPECT_STREQ(line.word, c.result == 1 ? c.word : "kept");
    EXPECT_EQ(line.version, c.result == 1 ? c.version : -7);
  }
  VersionLine line;
  EXPECT_EQ(ParseVersionLine(nullptr, &line), kErrMissingArgument);
  EXPECT_EQ(ParseVersionLine("VCD 1.05", nullptr), kErrMissingArgument);
}

// Loader memory layout per row, filled with version 100: rows 0 and 13 share one layout, rows 14,
// 15 and 21 use long addresses up to 0x1FF00, and row 16 has its own.
TEST(FillInstrumentInfo, LoaderLayouts) {
  struct Case {
    int row;
    std::uint32_t flashStart, flashEnd;
    bool longAddresses;
    std::uint32_t infoStart, infoSegments, infoSegmentSize;
  } cases[] = {
      {0, 0x1100, 0xF9FF, false, 0x1000, 2, 128},
      {10, 0x8000, 0xF9FF, false, 0x1000, 3, 64},
      {13, 0x1100, 0xF9FF, false, 0x1000, 2, 128},
      {14, 0x2100, 0x1FF00, true, 0x1000, 3, 64},
      {15, 0x2100, 0x1FF00, true, 0x1000, 3, 64},
      {16, 0x5C00, 0x3BFFF, true, 0x1800, 3, 128},
      {21, 0x2100, 0x1FF00, true, 0x1000, 3, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    InstrumentInfo info;
    FillInstrumentInfo(c.row, 100, info);
    EXPECT_EQ(info.flashStart, c.flashStart);
    EXPECT_EQ(info.flashEnd, c.flashEnd);
    EXPECT_EQ(info.longAddresses, c.longAddresses);
    EXPECT_EQ(info.infoStart, c.infoStart);
    EXPECT_EQ(info.infoSegments, c.infoSegments);
    EXPECT_EQ(info.infoSegmentSize, c.infoSegmentSize);
  }
}

// kInstrumentDigitalSensor is row 10, and 32768 and 63999 are 0x8000 and 0xF9FF, the layout row 10
// has in the previous test; versions 999 and 100 must give identical, supported records.
TEST(FillInstrumentInfo, DigitalSensorLayoutDoesNotDependOnVersion) {
  InstrumentInfo a, b;
  FillInstrumentInfo(kInstrumentDigitalSensor, 999, a);
  FillInstrumentInfo(kInstrumentDigitalSensor, 100, b);
  for (const InstrumentInfo* info : {&a, &b}) {
    EXPECT_TRUE(info->versionSupported);
    EXPECT_EQ(info->flashStart, 32768u);
    EXPECT_EQ(info->flashEnd, 63999u);
    EXPECT_FALSE(info->longAddresses);
    EXPECT_EQ(info->infoStart, 0x1000u);
    EXPECT_EQ(info->infoSegments, 3u);
    EXPECT_EQ(info->infoSegmentSize, 64u);
    EXPECT_FALSE(info->checkVersionRange);
    EXPECT_STREQ(info->displayName, "Digital Sensor");
  }
}

// Parsing "ORQ4 2.50" sets a range of 202 to 999 to be checked; a later fill for another row must
// reset the range, its flag and the stored text.
TEST(FillInstrumentInfo, ClearsWhatAnEarlierFillOrParseLeft) {
  InstrumentInfo info;
  ASSERT_EQ(ParseVersionText("ORQ4 2.50", &info), 1);
  EXPECT_TRUE(info.checkVersionRange);
  EXPECT_EQ(info.minVersion, 202);
  EXPECT_EQ(info.maxVersion, 999);
  FillInstrumentInfo(kInstrumentVCD, 105, info);
  EXPECT_FALSE(info.checkVersionRange);
  EXPECT_EQ(info.minVersion, 0);
  EXPECT_EQ(info.maxVersion, 0);
  EXPECT_STREQ(info.versionText, "");
}

// Rows below 0 or past the last row fall back to row 0, UNKNOWN and unsupported, but keep the
// given version number.
TEST(FillInstrumentInfo, RowsOutsideTheTableAreUnknown) {
  for (int row : {-1, 22, 23, 127}) {
    InstrumentInfo info;
    FillInstrumentInfo(row, 300, info);
    EXPECT_EQ(info.typeRow, 0);
    EXPECT_STREQ(info.displayName, "UNKNOWN");
    EXPECT_FALSE(info.versionSupported);
    EXPECT_EQ(info.versionNumber, 300);
  }
}

TEST(FillInstrumentInfo, CalibrationNoticeRows) {
  for (int row = 0; row <= kInstrumentLastRow; ++row) {
    InstrumentInfo info;
    FillInstrumentInfo(row, 500, info);
    // Only rows 8 and 9, SC26 and SX, carry the calibration notice.
    EXPECT_EQ(info.calibrationNotice, row == 8 || row == 9) << row;
  }
}

TEST(FillInstrumentInfo, SupportedVersionsPerRow) {
  // Oldest supported version per row; kAlways rows take any number at all,
  // kNever rows none.
  constexpr std::int32_t kAlways = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();
  // Row 3's entry 103 makes versions up to 102 unsupported and 103 onward supported; kAlways rows
  // accept even -5.
  const std::int32_t oldest[] = {kNever, kNever,  kAlways, 103,     105,     kNever,  118,     kAlways,
                                 150,    kAlways, kAlways, kAlways, 351,     kAlways, kAlways, kAlways,
                                 kAlways, kAlways, kAlways, kAlways, kAlways, kAlways};
  // The build fails if a row is added without a matching entry here.
  static_assert(std::size(oldest) == kInstrumentLastRow + 1);
  for (int row = 0; row <= kInstrumentLastRow; ++row) {
    for (std::int32_t version : {-5, 0, 102, 103, 104, 105, 117, 118, 149, 150, 350, 351, 999, kNever}) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", version " << version);
      InstrumentInfo info;
      FillInstrumentInfo(row, version, info);
      // Testing for kNever first matters: a version equal to INT32_MAX would otherwise pass
      // version >= oldest[row] on a kNever row.
      EXPECT_EQ(info.versionSupported, oldest[row] != kNever && version >= oldest[row]);
      // Only the kInstrumentOrvelQ4 row checks a version range.
      EXPECT_EQ(info.checkVersionRange, row == kInstrumentOrvelQ4);
    }
  }
}

// Code, name, version-finder path and erase flag for every row in row order; rows without a path
// (0, RB, VADRO-Q1, VCD, verdale) must return null rather than an empty string.
TEST(InstrumentTable, EveryRowAsListed) {
  struct Row {
    const char* code;
    const char* name;
    const char* path;  // nullptr: none
    bool erasesData;
  } rows[] = {
      {"UNKNOWN", "UNKNOWN", nullptr, false},
      {"TR7", "Tr7", "/versionfinder/Tr7-Firmware.html", true},
      {"TR7B", "Tr7b", "/versionfinder/Tr7b-Firmware.html", true},
      {"TR70", "Tr70", "/versionfinder/Tr70-Firmware.html", true},
      {"FB", "FieldBase", "/versionfinder/FieldBase-Firmware.html", true},
      {"RB", "RelayBase", nullptr, true},
      {"ORMIN", "Orvel Mini", "/versionfinder/OrMini-Firmware.txt", false},
      {"TQ", "Thermix Q", "/versionfinder/thermixq-firmware.html", true},
      {"SC26", "Sunrod SC-26", "/versionfinder/SC26Firmware.txt", true},
      {"SX", "Stomix Meter", "/versionfinder/stomixmeter-firmware.html", true},
      {"VADRO-Q1", "Digital Sensor", nullptr, false},
      {"ORQ2", "Orvel Q2", "/versionfinder/ORQ2-Firmware.txt", true},
      {"ORQ3", "Orvel Q3", "/versionfinder/ORQ3-Firmware.txt", false},
      {"VCD", "VCD", nullptr, false},
      {"QH", "Quickhand", "/versionfinder/Quickhand-Firmware.html", true},
      {"ORQ4", "Orvel Q4", "/versionfinder/OrvelQ4.txt", true},
      {"ORQV", "Orvel QV", "/versionfinder/ORQVFirmware.txt", true},
      {"HW9K", "HW9K", "/versionfinder/HW9K-Firmware.txt", false},
      {"MX3", "mX3", "/versionfinder/mX3-Firmware.html", true},
      {"ZLG", "ZLG2 Logger", "/versionfinder/ZLG2-Firmware.html", true},
      {"ORPX", "Orvel PX", "/versionfinder/OrvelPX-Firmware.txt", false},
      {"VERDALE", "verdale", nullptr, false},
  };
  static_assert(std::size(rows) == kInstrumentLastRow + 1);
  for (int row = 0; row <= kInstrumentLastRow; ++row) {
    const Row& r = rows[row];
    SCOPED_TRACE(r.code);
    EXPECT_STREQ(GetInstrumentCode(row), r.code);
    EXPECT_STREQ(GetInstrumentName(row), r.name);
    if (r.path) {
      EXPECT_STREQ(GetInstrumentVersionFinderPath(row), r.path);
    } else {
      EXPECT_EQ(GetInstrumentVersionFinderPath(row), nullptr);
    }
    EXPECT_EQ(InstrumentUpdateErasesData(row), r.erasesData);
    InstrumentInfo info;
    FillInstrumentInfo(row, 500, info);
    EXPECT_STREQ(info.displayName, r.name);
    // Every code but row 0's is found again, in any case.
    std::string lower = r.code;
    // Each code is lowered before lookup to show FindInstrumentCode ignores case; the cast to
    // unsigned char keeps tolower defined for any byte.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Row 0's code UNKNOWN is never found by lookup.
    EXPECT_EQ(FindInstrumentCode(lower.c_str()), row == 0 ? kInstrumentNotFound : row);
  }
}

TEST(InstrumentTable, CodeLookupAndColumns) {
  EXPECT_EQ(FindInstrumentCode("vadro-q1"), kInstrumentDigitalSensor);
  EXPECT_EQ(FindInstrumentCode("QH"), kInstrumentQuickhand);
  EXPECT_EQ(FindInstrumentCode("Tr7b"), 2);
  // Lookup needs the whole code: "TR" finds no row although TR7, TR7B and TR70 start with it.
  EXPECT_EQ(FindInstrumentCode("TR"), kInstrumentNotFound);
  EXPECT_EQ(FindInstrumentCode("END"), kInstrumentNotFound);
  EXPECT_EQ(FindInstrumentCode("UNKNOWN"), kInstrumentNotFound);
  EXPECT_EQ(FindInstrumentCode(nullptr), kInstrumentNotFound);
  // With a second argument of 2, "QHX" finds the QH row.
  EXPECT_EQ(FindInstrumentCode("QHX", 2), kInstrumentQuickhand);

  EXPECT_STREQ(GetInstrumentName(kInstrumentQuickhand), "Quickhand");
  EXPECT_STREQ(GetInstrumentCode(kInstrumentDigitalSensor), "VADRO-Q1");
  EXPECT_STREQ(GetInstrumentVersionFinderPath(6), "/versionfinder/OrMini-Firmware.txt");
  EXPECT_EQ(GetInstrumentVersionFinderPath(kInstrumentDigitalSensor), nullptr);
  EXPECT_EQ(GetInstrumentVersionFinderPath(kInstrumentVCD), nullptr);
  // Row 99 is out of range and names UNKNOWN, as FillInstrumentInfo does for such rows.
  EXPECT_STREQ(GetInstrumentName(99), "UNKNOWN");
  EXPECT_FALSE(InstrumentUpdateErasesData(kInstrumentDigitalSensor));
  EXPECT_TRUE(InstrumentUpdateErasesData(kInstrumentQuickhand));
  EXPECT_FALSE(InstrumentUpdateErasesData(0));
}

// A type without a name of its own prints as "Unknown Sensor (type N)"; type -1 prints as
// 4294967295, so the number is shown unsigned, and that 32-character text is cut to 31, losing its
// closing parenthesis.
TEST(SensorTypes, Names) {
  struct Case {
    SensorType type;
    const char* name;
  } cases[] = {
      {122, "Q7A Sensor"},
      {117, "Z9 Zazad Eravo"},
      {95, "WN-7 Anemometer"},
      {200, "Unknown Sensor (type 200)"},
      {105, "Unknown Sensor (type 105)"},  // in the table, but without a name of its own
      {0, "Unknown Sensor (type 0)"},
      {261, "HX-1 or HX-4"},
      {126, "VADRO-Q1 Sensor"},
      {-1, "Unknown Sensor (type 4294967295"},  // the longest: 31 characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetSensorName(c.type), c.name) << c.type;
  }
  // 124 and 126 are different types with the same name.
  EXPECT_EQ(GetSensorName(126), GetSensorName(124));
}

TEST(SensorTypes, EveryTypeAsListed) {
  struct Type {
    SensorType type;
    const char* name;  // nullptr: "Unknown Sensor (type N)"
    const char* path;  // nullptr: none
  } types[] = {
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
      {123, nullptr, nullptr},
      {124, "VADRO-Q1 Sensor", nullptr},
      {125, "QR-11 Sensor", nullptr},
      {126, "VADRO-Q1 Sensor", nullptr},
      {127, "VADRO-Q1 Sensor", nullptr},
      {260, "FLQ Family", "/versionfinder/FLQ-Firmware.txt"},
      {261, "HX-1 or HX-4", "/versionfinder/HX1-Firmware.txt"},
      {262, "LQ3 Family", "/versionfinder/LQ3-Firmware.txt"},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    // A null name in the table expects the generic text built from the type number.
    EXPECT_EQ(GetSensorName(t.type), t.name ? std::string(t.name) : "Unknown Sensor (type " + std::to_string(t.type) + ")");
    if (t.path) {
      EXPECT_STREQ(GetSensorVersionFinderPath(t.type), t.path);
    } else {
      EXPECT_EQ(GetSensorVersionFinderPath(t.type), nullptr);
    }
  }
  // Family types 260, 261 and 262 each list their member types, compared in this exact order.
  struct Family {
    SensorType family;
    std::vector<SensorType> members;
  } families[] = {{260, {115, 114, 111, 110}}, {261, {121, 108}}, {262, {116, 106, 105}}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.family);
    std::size_t n = 0;
    // n receives the member count, and members points at that many types.
    const SensorType* members = GetSensorFamilyMembers(f.family, &n);
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(std::vector<SensorType>(members, members + n), f.members);
  }
}

TEST(SensorTypes, NameNeverOverrunsTheBuffer) {
  char small[8];
  std::memset(small, 'x', sizeof small);
  // An 8-byte buffer gets the first 7 characters and a terminating zero.
  EXPECT_STREQ(GetSensorName(117, small, sizeof small), "Z9 Zaza");
  char big[64];
  std::memset(big, 'x', sizeof big);
  GetSensorName(95, big, sizeof big);
  // "WN-7 Anemometer" is 15 characters, so the zero lands at index 15 and index 16 keeps its 'x'.
  EXPECT_EQ(big[16], 'x');  // only the name and its terminating zero are written
}

TEST(SensorTypes, VersionFinderPathsAndFamilies) {
  EXPECT_STREQ(GetSensorVersionFinderPath(117), "/versionfinder/Z9DG-Firmware.txt");
  EXPECT_STREQ(GetSensorVersionFinderPath(260), "/versionfinder/FLQ-Firmware.txt");
  EXPECT_STREQ(GetSensorVersionFinderPath(105), "/versionfinder/LQ3-Firmware.txt");
  // Types 110, 124 and the unlisted 200 have no version-finder path and return null.
  EXPECT_EQ(GetSensorVersionFinderPath(110), nullptr);
  EXPECT_EQ(GetSensorVersionFinderPath(124), nullptr);
  EXPECT_EQ(GetSensorVersionFinderPath(200), nullptr);

  EXPECT_TRUE(SensorTypeMatches(262, 'j'));
  EXPECT_TRUE(SensorTypeMatches(262, 't'));
  EXPECT_FALSE(SensorTypeMatches(262, 'u'));
  EXPECT_TRUE(SensorTypeMatches(260, 'o'));
  EXPECT_FALSE(SensorTypeMatches(260, 'p'));
  EXPECT_TRUE(SensorTypeMatches(261, 'l'));
  EXPECT_TRUE(SensorTypeMatches(117, 'u'));
  EXPECT_FALSE(SensorTypeMatches(117, 'v'));
  std::size_t n = 0;
  // A type that is no family, such as 117, gives null and sets the count to 0.
  EXPECT_EQ(GetSensorFamilyMembers(117, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

}  // namespace
