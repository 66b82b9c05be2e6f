// The settings file: a sensor's settings kept on disk across an update that
// may fail halfway, often the only copy of its calibration. The same text,
// with lines of their own after it, is each kept snapshot of the data folder.
//
//   ***** Auto-Generated Settings File -- DO NOT EDIT *****
//
//   type="Digital Sensor"
//   identity="ZORVANE Z9DG  398A01"
//   address="a"
//   addressInt="97"
//   calibration="..."
//   calibration2="..."
//   sn="..."
//
// Lines end in CR LF. A key counts only at the start of a line and directly
// followed by =", and its value ends at the next double quote.
#pragma once

#include <string>
#include <string_view>

#include "SensorSettings.h"
#include "SystemError.h"
#include "LogFile.h"
#include "ResultCodes.h"

namespace zorv {

class SettingsFile {
 public:
  // log may be null: nothing is logged then.
  explicit SettingsFile(std::string path, LogFile* log = nullptr);

  const std::string& Path() const { return path_; }

  // kResultOK with *out filled; kErrMissingArgument no path or no out;
  // kErrFileNotFound, kErrFileAccessDenied, kErrFileBadHandle; kErrNotUnderstood
  // not a digital sensor settings file, or damaged; kErrOutOfMemory. *out is
  // left as it was on every failure.
  ResultCode Read(SensorSettings* out) const;
  // Writes the settings as the file: kResultOK, or the negated system error
  // (logged), whose own account goes in *why when given. Each value goes out
  // as it is held.
  ResultCode Write(const SensorSettings& settings, SystemError* why = nullptr) const;
  // Puts text in place as the file: written beside it and synced before it is
  // renamed over it, so a process killed or a computer that dies at any moment
  // leaves either the old file or the new one, never half of one. kResultOK,
  // or the negated system error (not logged, its account in *why when given);
  // the file is then as it was.
  ResultCode WriteWhole(std::string_view text, SystemError* why = nullptr) const;

  // The file's text for these settings.
  static std::string Text(const SensorSettings& settings);
  // Reads settings from a file's text: kResultOK, or kErrNotUnderstood for a
  // text that is not a digital sensor's settings or that was cut short.
  // Everything is read before anything is stored, so *out stays as it was on
  // a failure. The stored values are cut at their fields' size; a file
  // without a usable addressInt gives address '0'. type and version are not
  // in the file and stay as they are in a fresh SensorSettings.
  static ResultCode Parse(std::string_view text, SensorSettings* out, LogFile* log);
  // One key's value, for the lines only a snapshot has: empty when the key is
  // missing, the rest of the text when its value has no end.
  static std::string Value(std::string_view text, std::string_view key);

 private:
  // The write both writers share; *opened false when the file beside the
  // settings file could not even be created.
  ResultCode PutInPlace(std::string_view text, bool* opened, SystemError* why) const;

  std::string path_;
  LogFile* log_;
};

}  // namespace zorv
