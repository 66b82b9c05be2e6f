// The sensor's settings snapshot through the instrument connection: read from
// the sensor into the settings file before an update, written back into the
// sensor after it, from the file when this run took no snapshot.
#include "SettingsFile.h"
#include "InstrumentConnection.h"
#include "Sdi12Sensor.h"

namespace zorv {

namespace {
// The connection's log lines have always carried this module name.
constexpr const char* kModule = "Zorv_protocol";
}  // namespace

ResultCode InstrumentConnection::WriteInfoFile(const char* path) {
  if (!path || path[0] == '\0') return kErrMissingArgument;
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  return SettingsFile(path, log_).Write(settings_, &fileError_);
}

ResultCode InstrumentConnection::ReadInfoFile(const char* path) {
  if (!path || path[0] == '\0') return kErrMissingArgument;
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  SensorSettings saved;
  const ResultCode r = SettingsFile(path, log_).Read(&saved);
  if (r >= 0) HoldSaved(saved);
  return r;
}

ResultCode InstrumentConnection::SaveSettings(const char* path) {
  fileError_ = {};
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  const ResultCode r = sensor_.ReadSettings();
  if (r < 0) {
    LogMessage(log_, kLogError, kModule, "ZPSaveInfo received error %d trying to collect device settings", r);
    return r;
  }
  snapshotTaken_ = true;
  const ResultCode w = WriteInfoFile(path);
  if (w < 0) {
    LogMessage(log_, kLogError, kModule, "ZPSaveInfo received error %d trying to save device settings to a temp file",
               w);
    return w;
  }
  LogMessage(log_, kLogProgress, kModule, "ZPSaveInfo successfully retreived and saved device settings to a temp file");
  return kResultOK;
}

void InstrumentConnection::HoldSaved(const SensorSettings& saved) {
  SensorSettings settings = settings_;
  settings.TakeSaved(saved);
  HoldSettings(settings);
}

void InstrumentConnection::ForgetSnapshot() {
  snapshotTaken_ = false;
  serialNumberReplaced_.reset();
}

void InstrumentConnection::SetSerialNumberReplacement(const std::string& replacement) {
  serialNumberReplacement_ = replacement;
}

void InstrumentConnection::ReplaceHeldSerialNumber() {
  serialNumberReplaced_.reset();
  if (serialNumberReplacement_.empty()) return;
  SensorSettings held = settings_;
  LogMessage(log_, kLogError, kModule, "ReplaceHeldSerialNumber writes serial number \"%s\" in place of \"%s\"",
             serialNumberReplacement_.c_str(), held.serialNumber.c_str());
  serialNumberReplaced_ = held.serialNumber;
  held.serialNumber = serialNumberReplacement_;
  HoldSettings(held);
}

ResultCode InstrumentConnection::PutSettingsBack(std::optional<char> presentAddress) {
  ReplaceHeldSerialNumber();
  return presentAddress ? sensor_.RestoreSettings(*presentAddress) : sensor_.WriteSettings();
}

ResultCode InstrumentConnection::RestoreSettings(const char* path) {
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!snapshotTaken_) {
    const ResultCode e = ReadInfoFile(path);
    if (e < 0) {
      LogMessage(log_, kLogError, kModule, "ZPRestoreInfo received error %d trying to read device settings from %s", e,
                 path ? path : "");
      return e;
    }
    snapshotTaken_ = true;
    // The file does not keep the sensor type, yet the calibration write needs
    // it to tell whether the sensor keeps a second calibration; without it a
    // restore from the file would drop that calibration. The sensor, running
    // again, tells its type; the file's values stay.
    const SensorSettings saved = settings_;
    sensor_.ReadType();
    HoldSaved(saved);
  }
  const ResultCode r = PutSettingsBack(std::nullopt);
  if (r >= 0) LogMessage(log_, kLogProgress, kModule, "ZPRestoreInfo successfully restored device setting");
  return r;
}

}  // namespace zorv
