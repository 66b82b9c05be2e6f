// The maker's instruments and digital sensors as this updater knows them: the
// instrument type table (codes, names, supported versions, loader memory
// layout) and the sensor type numbering with its families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ResultCodes.h"

namespace zorv {

// Row of the instrument type table, 0 (unknown) to 21.
using InstrumentType = std::int8_t;

inline constexpr InstrumentType kInstrumentUnknown = 0;
inline constexpr InstrumentType kInstrumentTR70 = 3;
inline constexpr InstrumentType kInstrumentFieldBase = 4;
inline constexpr InstrumentType kInstrumentOrvelMini = 6;
inline constexpr InstrumentType kInstrumentSC26 = 8;
inline constexpr InstrumentType kInstrumentDigitalSensor = 10;  // the sensor this updater carries firmware for
inline constexpr InstrumentType kInstrumentOrvelQ3 = 12;
inline constexpr InstrumentType kInstrumentVCD = 13;
inline constexpr InstrumentType kInstrumentQuickhand = 14;
inline constexpr InstrumentType kInstrumentOrvelQ4 = 15;
inline constexpr InstrumentType kInstrumentLastRow = 21;
inline constexpr int kInstrumentRowCount = 22;
// Result of the code lookup when no row carries the word.
inline constexpr InstrumentType kInstrumentNotFound = -1;

// Field sizes of InstrumentInfo, terminating zero included.
inline constexpr std::size_t kInstrumentNameField = 33;   // up to 32 characters
inline constexpr std::size_t kVersionTextField = 22;      // up to 21 characters
inline constexpr std::size_t kTypeWordMax = 19;           // longest type word an identification may carry

struct InstrumentInfo {
  InstrumentType typeRow = kInstrumentUnknown;
  char displayName[kInstrumentNameField] = {};
  // The identification text as given to ParseVersionText, cut to 21 characters;
  // empty when the record was filled directly.
  char versionText[kVersionTextField] = {};
  std::int32_t versionNumber = 0;  // major * 100 + minor digits
  bool versionSupported = false;
  bool calibrationNotice = false;
  std::uint32_t flashStart = 0;
  std::uint32_t flashEnd = 0;  // segments are erased while their address is below this
  bool longAddresses = false;  // loader addresses sent with five hex digits
  std::uint32_t infoStart = 0;
  std::uint32_t infoSegments = 0;
  std::uint32_t infoSegmentSize = 0;
  bool checkVersionRange = false;
  std::int32_t minVersion = 0;
  std::int32_t maxVersion = 0;
};

// A version line as the comm devices and the instruments give it, "VCD 1.05":
// a type word and a version.
struct VersionLine {
  char word[kTypeWordMax + 1] = {};
  std::int32_t version = 0;  // major * 100 + minor digits
};

// Reads text as "word major.d[d]": blanks may stand before the word, between
// the word and the number and around the digits after the point (not before
// the point); anything may follow. The word has at most 19 characters, the
// major number at most 7 digits; a missing second digit counts as 0.
// kResultOK; kErrNotUnderstood when text is no version line (line
// untouched); kErrMissingArgument without text or line.
ResultCode ParseVersionLine(const char* text, VersionLine* line);

// Parses an identification such as "VCD 1.05" into info (the version line as
// ParseVersionLine reads it). Returns kResultOK on
// success; kErrMissingArgument when text or info is absent or text is empty
// (info untouched); kErrNotUnderstood when the text cannot be parsed (info
// untouched) or names no known type (info then holds row 0 with the parsed
// version). A text without "." cannot carry a version: info becomes row 0,
// version 0 (not supported) and the result is kErrNotUnderstood.
ResultCode ParseVersionText(const char* text, InstrumentInfo* info);

// Clears info and fills it for the row and version; a row outside 0..21 is
// treated as row 0.
void FillInstrumentInfo(int row, std::int32_t version, InstrumentInfo& info);

// Rows 1..21 whose code equals word (compared in upper case); the first equal
// row wins. kInstrumentNotFound when none does or word is absent.
InstrumentType FindInstrumentCode(const char* word);
InstrumentType FindInstrumentCode(const char* word, std::size_t length);

// Table columns by row; a row outside 0..21 reads as row 0.
const char* GetInstrumentCode(int row);
const char* GetInstrumentName(int row);
// nullptr when the row has no version-finder path.
const char* GetInstrumentVersionFinderPath(int row);
// True for the instruments whose stored measurement data an update destroys.
bool InstrumentUpdateErasesData(int row);

// Digital sensor types: 95..127 are the type characters a sensor reports,
// 260..262 stand for families and are only ever chosen by a user.
using SensorType = std::int32_t;

inline constexpr SensorType kSensorZ9ZazadEravo = 117;  // 'u'
inline constexpr SensorType kSensorFamilyFLQ = 260;
inline constexpr SensorType kSensorFamilyHX = 261;
inline constexpr SensorType kSensorFamilyLQ3 = 262;
inline constexpr std::size_t kSensorNameBufferSize = 32;  // 31 characters and the terminating zero

// Writes the sensor's display name into buffer (capacity characters including
// the terminating zero, at most 31 characters are ever written) and returns
// buffer. Types outside the table read "Unknown Sensor (type %u)".
char* GetSensorName(SensorType type, char* buffer, std::size_t capacity);
std::string GetSensorName(SensorType type);

// Version-finder path of a sensor type, nullptr when choosing the type leaves
// the path already held unchanged.
const char* GetSensorVersionFinderPath(SensorType type);

// True when a sensor reporting the type character reported may be programmed
// as the selected type: for a family any of its members, otherwise only the
// character whose code equals selected.
bool SensorTypeMatches(SensorType selected, int reported);
// Members of a family (260..262) in table order, count in *count; nullptr and
// 0 for any other type.
const SensorType* GetSensorFamilyMembers(SensorType family, std::size_t* count);

}  // namespace zorv
