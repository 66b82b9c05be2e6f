// The record of every update: one line per run, appended to
// "{data folder}/{productName} updates.csv", so that whoever updates many
// sensors can tell which were updated, to what, and whether each kept its
// settings. CSV because a spreadsheet is what such a record is opened with.
//
// The file is written by several runs at once (a parallel update, a window
// beside a script): each appends its own line, whole, under a lock of the
// data folder, synced before the lock goes. It is read by people and by a
// spreadsheet, and may be edited by hand: reading is tolerant and never
// fails a run, and writing never fails or stops one either.
//
// Fields follow RFC 4180: a field holding a comma, a double quote, a line
// break or a blank at either end is quoted, its quotes doubled. Identities,
// serial numbers, ports and file names come from outside, and a spreadsheet
// runs a cell that starts with = + - @ (or a tab or a carriage return) as a
// formula. So a text that starts with one of these, after any blanks, is
// written with an apostrophe before it, the mark spreadsheets take as "text
// follows"; a plain number ("-1013", "+5", "3.98") cannot be a formula and
// stays as it is, readable and sortable. Reading takes the apostrophe off
// again; a text that itself starts with apostrophes before such a character
// gets one more, so every value reads back as it was written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LogFile.h"
#include "ResultCodes.h"
#include "SystemError.h"

namespace zorv {

// One run, as its line holds it. Every field is text as the file has it;
// an empty field is a fact the run did not learn (a run that could not
// reach the sensor knows no serial number).
struct UpdateRecord {
  std::string date;  // local time the run started, "YYYY-MM-DD HH:MM:SS"
  std::string port;
  std::string commDevice;          // "VCD", "Quickhand"
  std::string commDeviceFirmware;  // "1.05"
  std::string identification;      // the sensor's, as it gave it
  std::string serialNumber;
  std::string address;
  std::string firmwareBefore;  // "3.90"
  std::string firmwareAfter;   // the image's version once it runs; empty when not known
  std::string image;           // the carried image's title with " (carried)", or the file's name
  std::string mode;            // "normal", "-rep", "-factory", "restore-only"
  std::string code;            // the run's result code, "1" on success
  std::string name;            // its name (ResultName)
  std::string settingsRestored;  // "yes" or "no"
  std::string snapshot;          // the settings file kept, if any
  std::string seconds;
  // The serial number the run wrote in place of serialNumber (factory mode);
  // empty when it kept its own.
  std::string serialNumberAfter;
  // For a run that never ended (killed, or its computer died): which later
  // run found it and how that run ended it. Such a line has no result code;
  // its name is kNeverEnded.
  std::string endedBy;

  std::optional<int> Code() const;
  std::optional<unsigned> Seconds() const;
  std::optional<bool> Restored() const;
};

// The record's columns in their order: the name in the header line, the
// member name JSON output uses, and the field.
struct UpdateRecordColumn {
  const char* header;
  const char* key;
  std::string UpdateRecord::*field;
};
const std::vector<UpdateRecordColumn>& UpdateRecordColumns();

inline constexpr const char* kUpdateHistorySuffix = " updates.csv";
// The result name of a run that never ended.
inline constexpr const char* kNeverEnded = "never ended";
inline constexpr const char* kUpdateHistoryLockSuffix = " updates.lock";
// The date form of the record and of a "since" date, "YYYY-MM-DD HH:MM:SS".
inline constexpr std::size_t kHistoryDateLength = 19;

class UpdateHistory {
 public:
  UpdateHistory(const std::string& dataFolder, const std::string& productName);

  const std::string& Path() const { return path_; }
  const std::string& LockPath() const { return lockPath_; }

  // Appends record as one line (the header line first, into a new or empty
  // file), under the lock, flushed and synced. kResultOK, or the negated
  // system error number, logged, with the system's account in *why when
  // given; the caller goes on either way.
  ResultCode Append(const UpdateRecord& record, LogFile* log, SystemError* why = nullptr) const;
  // Every record the file holds, newest first; none when it cannot be read,
  // and then, in *why when given, the system's account of why, unless there
  // is no file at all (no run recorded yet), which is no failure.
  std::vector<UpdateRecord> Read(SystemError* why = nullptr) const;

  // The header line and a record's line, each with its CR LF.
  static std::string HeaderLine();
  static std::string Line(const UpdateRecord& record);
  // The records of a file's text, newest first (by date; of two with the
  // same date, the later line first; lines whose date cannot be read come
  // last). A header line, if any, says which column is which, so columns
  // moved, added or missing in a hand-edited file still read; without one
  // the columns are taken in their own order. Lines that hold nothing are
  // skipped; whatever else is damaged is read as far as it goes.
  static std::vector<UpdateRecord> Parse(std::string_view text);
  // Whether a line appended to a file of this text must be headed by the
  // header line: the file is empty, or the last header in it (one a person
  // or an older version wrote) names other columns. A file without any
  // header reads in the record's own order and needs none.
  static bool NeedsHeader(std::string_view text);

 private:
  std::string path_;
  std::string lockPath_;
};

// One value as a CSV field (formula guard and quoting, see above).
std::string CsvField(std::string_view value);
// A field as read from the file, with the formula guard taken off.
std::string CsvValue(std::string_view field);
// The records (lines) of CSV text and their fields, quotes undone. Tolerant:
// CR LF, LF or CR ends a line; a quote inside an unquoted field is a
// character; a quoted field never closed is taken as plain text to the end
// of its line, so one stray quote costs one line, not the rest of the file.
// The separator is the comma, or the semicolon when the first line holds
// semicolons and no comma (a spreadsheet saved in such a locale).
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (or a "T" for
// the blank) as the record's date form, the missing part 00; false when
// text is none of these.
bool NormalHistoryDate(std::string_view text, std::string* date);

}  // namespace zorv
