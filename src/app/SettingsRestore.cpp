#include "SettingsRestore.h"

#include <string>

#include "Files.h"
#include "LineSteps.h"
#include "Sdi12Constants.h"
#include "Sdi12Sensor.h"
#include "InstrumentConnection.h"

namespace zorv {

namespace {
// A restore the sensor took part in: done, or an address it moved to that is
// not the one asked for (a damaged "aAb!" moves it all the same).
bool Answered(ResultCode restored) { return restored >= 0 || restored == kErrNotUnderstood; }
}  // namespace

bool SettingsRestore::PortGone() const { return connection_.Port().LastFault() == kErrPortGone; }

// The port went away under the restore: that, and not a sensor that would
// not take its settings, is what the person must hear.
std::string SettingsRestore::PortGoneText() const {
  return dialog_.Fill(text::kPortGone, {{"{reason}", Describe(connection_.Port().LastError())}});
}

SettingsRestore::SettingsRestore(const UpdateSettings& settings, InstrumentConnection& connection, SettingsKeeper& keeper,
                                 RunDialog& dialog, LogFile* log)
    : settings_(settings), connection_(connection), keeper_(keeper), dialog_(dialog), log_(log) {}

void SettingsRestore::Begin() {
  failed_ = false;
  sourceUnread_ = false;
  leftWrong_ = 0;
  serialNumberNotRestored_ = false;
  serialNumberWrite_ = 0;
}

void SettingsRestore::AfterUpdate() {
  dialog_.StepBar(kBarStep);
  dialog_.Status(text::kRestoring);
  // Settings not yet held come from the file: a file that could not be read
  // (or held no settings) failed the restore, whatever code it gave; only a
  // sensor's answer is confirmed by reading it back.
  const bool fromFile = !connection_.SnapshotTaken();
  ResultCode restored =
      keeper_.NoSettingsToRestore() ? kErrFileNotFound : connection_.RestoreSettings(keeper_.RestoreSource().c_str());
  const bool fileUnread = fromFile && !connection_.SnapshotTaken();
  sourceUnread_ = fileUnread || keeper_.NoSettingsToRestore();
  if (fileUnread && restored >= 0) restored = kErrNotUnderstood;
  if (!fileUnread && Answered(restored)) restored = Confirm(Written());
  TakeResult(restored);
  WriteSensorType();
}

// A sensor that lost its settings after an update that did not finish, and
// already runs this firmware: only the settings go back.
void SettingsRestore::WithoutUpdate() {
  dialog_.SetBar(kBarRestarted);
  dialog_.Status(text::kRestoring);
  // The factory's replacement goes in here as on an update's restore.
  ResultCode restored = connection_.PutSettingsBack(keeper_.PresentAddress());
  if (Answered(restored)) restored = Confirm(Written());
  TakeResult(restored);
  // The type is put back as the update would have; never onto a sensor of
  // another kind.
  if (SensorTypeMatches(static_cast<SensorType>(settings_.selectedSensorType), connection_.Settings().type)) {
    WriteSensorType();
  }
}

// The values read from a settings file put into the sensor: it is found at
// its present address, then the file's address, calibration and serial number
// go back.
ResultCode SettingsRestore::FromFile() {
  Sdi12Sensor& sdi = connection_.Sensor();
  dialog_.StepBar(kBarStep);
  dialog_.Status(text::kRestoring);
  TalkToSensor(connection_);
  // The identification read takes the sensor's present address into the
  // held one; the file's values are put back over it afterwards.
  const SensorSettings saved = sdi.Settings();
  ResultCode r = sdi.ReadVersion();
  if (r < 0 && PortGone()) {
    std::string message = PortGoneText();
    if (files::Exists(keeper_.RestoreSource())) message += dialog_.Fill(text::kSettingsFileKept);
    dialog_.ErrorOK(message, text::kCapPortGone, MessageKind::Error);
    return kErrPortGone;
  }
  if (r < 0) {
    dialog_.ErrorOK(dialog_.Fill(text::kRestoreNoSensor, {{"{code}", std::to_string(r)}}), text::kCapSettings,
                    MessageKind::Error);
    return r;
  }
  const char presentAddress = sdi.Settings().address;
  // The second calibration is written back only for the types that keep one.
  sdi.ReadType();
  connection_.HoldSaved(saved);
  if (!connection_.SerialNumberReplacement().empty()) {
    LogMessage(log_, kLogError, kModuleHost, "This restore replaces the sensor's serial number with \"%s\"",
               connection_.SerialNumberReplacement().c_str());
  }
  r = connection_.PutSettingsBack(presentAddress);
  TakeResult(r);
  return r >= 0 ? kResultOK : r;
}

unsigned SettingsRestore::Written() const {
  return connection_.Sensor().SerialNumberWrite() < 0 ? kSettingsRestored & ~kSettingSerialNumber : kSettingsRestored;
}

// A setting damaged on its way into the sensor is confirmed with "OK" all the
// same, and the next run would save it as the sensor's own: what the sensor
// reads back decides, and what it does not hold is written again.
ResultCode SettingsRestore::Confirm(unsigned what) {
  Sdi12Sensor& sdi = connection_.Sensor();
  const auto type = static_cast<SensorType>(settings_.selectedSensorType);
  for (std::uint32_t check = 1;; ++check) {
    char present = 0;
    unsigned wrong = 0;
    const ResultCode r = sdi.CheckSettings(what, type, &present, &wrong);
    leftWrong_ = r >= 0 ? 0 : wrong;
    if (r >= 0 || check >= kRestoreChecks) return r;
    LogMessage(log_, kLogError, kModuleHost, "The sensor does not hold every setting written (%u, %d); writing again",
               wrong, r);
    if (wrong & kSettingAddress) sdi.WriteAddress(sdi.Settings().address, present);
    if (wrong & kSettingSerialNumber) sdi.WriteSerialNumber();
    if (wrong & kSettingCalibration) sdi.WriteCalibration(nullptr);
    if (wrong & kSettingType) sdi.WriteType(type);
  }
}

void SettingsRestore::WriteSensorType() {
  ResultCode r = connection_.Sensor().WriteType(static_cast<SensorType>(settings_.selectedSensorType));
  if (r >= 0) r = Confirm(kSettingType);
  if (r < 0 && PortGone()) {
    // A restore that failed on the lost port has told of it already.
    if (!failed_) dialog_.ErrorOK(PortGoneText(), text::kCapPortGone, MessageKind::Error);
    return;
  }
  if (r < 0) {
    dialog_.ErrorOK(dialog_.Fill(text::kSensorTypeFailed, {{"{code}", std::to_string(r)}}), text::kCapSettings,
                    MessageKind::Error);
  }
}

// What the person is told about the restore. A serial number that was not
// written back does not fail the restore, but the erase took the sensor's
// copy: the file keeps it, and the person hears of it after the run.
void SettingsRestore::TakeResult(ResultCode r) {
  if (r < 0) {
    failed_ = true;
    const bool gone = PortGone();
    // A kept file that holds the settings puts them back: calibrating the
    // sensor again is advice only for settings there is no copy of.
    const bool fileKept = files::Exists(keeper_.RestoreSource());
    const bool copyKept = fileKept && !sourceUnread_;
    const TextValues code = {{"{code}", std::to_string(r)}};
    std::string message = gone       ? PortGoneText()
                          : copyKept ? dialog_.Fill(text::kRestoreFailedKept, code)
                                     : dialog_.Fill(text::kRestoreFailed, code);
    if (fileKept) message += dialog_.Fill(text::kSettingsFileKept);
    if (keeper_.NoteSettingsNotHeld(leftWrong_ & kSettingsRestored)) {
      message += dialog_.Fill(text::kRestoreOfferedAgain);
    } else if (copyKept && !gone) {
      message += dialog_.Fill(text::kRestoreFromKeptFile);
    }
    dialog_.ErrorOK(message, gone ? text::kCapPortGone : text::kCapSettings, MessageKind::Error);
    return;
  }
  serialNumberWrite_ = connection_.Sensor().SerialNumberWrite();
  if (serialNumberWrite_ < 0) {
    serialNumberNotRestored_ = true;
    LogMessage(log_, kLogError, kModuleHost, "The serial number \"%s\" was not written back (%d); it stays in %s",
               connection_.Settings().serialNumber.c_str(), serialNumberWrite_, keeper_.RestoreSource().c_str());
  }
}

void SettingsRestore::TellSerialNumberNotRestored() {
  if (!serialNumberNotRestored_) return;
  dialog_.ErrorOK(dialog_.Fill(text::kSerialNumberNotRestored, {{"{serialNumber}", connection_.Settings().serialNumber},
                                                                {"{code}", std::to_string(serialNumberWrite_)}}),
                  text::kCapSerialNumber, MessageKind::Warning);
}

}  // namespace zorv
