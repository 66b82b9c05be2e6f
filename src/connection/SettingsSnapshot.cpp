// The sensor's settings snapshot through the instrument connection: read from
// the sensor into the settings file before an update, written back into the
// sensor after it, from the file when this run took no snapshot.
#include "SettingsFile.h"
#include "InstrumentConnection.h"
#include "Sdi12Sensor.h"

namespace zorv {

namespace {
constexpr const char* kModule = "Zorv_protocol";
}  // namespace

ResultCode InstrumentConnection::WriteInfoFile(const char* path) {
  if (!path || path[0] == '\0') return kErrMissingArgument;
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;
  return SettingsFile(path, log).Write(sdi12->Settings());
}

ResultCode InstrumentConnection::ReadInfoFile(const char* path) {
  if (!path || path[0] == '\0') return kErrMissingArgument;
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;
  SensorSettings saved;
  const ResultCode r = SettingsFile(path, log).Read(&saved);
  if (r >= 0) sdi12->HoldSaved(saved);
  return r;
}

ResultCode InstrumentConnection::SaveSettings(const char* path) {
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;
  const ResultCode r = sdi12->ReadSettings();
  if (r < 0) {
    LogMessage(log, kLogError, kModule, "ZPSaveInfo received error %d trying to collect device settings", r);
    return r;
  }
  snapshotTaken_ = true;
  const ResultCode w = WriteInfoFile(path);
  if (w < 0) {
    LogMessage(log, kLogError, kModule, "ZPSaveInfo received error %d trying to save device settings to a temp file",
               w);
    return w;
  }
  LogMessage(log, kLogProgress, kModule, "ZPSaveInfo successfully retreived and saved device settings to a temp file");
  return kResultOK;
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
  if (!sdi12 || serialNumberReplacement_.empty()) return;
  SensorSettings held = sdi12->Settings();
  LogMessage(log, kLogError, kModule, "ReplaceHeldSerialNumber writes serial number \"%s\" in place of \"%s\"",
             serialNumberReplacement_.c_str(), held.serialNumber.c_str());
  serialNumberReplaced_ = held.serialNumber;
  held.serialNumber = serialNumberReplacement_;
  sdi12->Hold(held);
}

ResultCode InstrumentConnection::PutSettingsBack(std::optional<char> presentAddress) {
  if (!sdi12) return kErrOutOfMemory;
  ReplaceHeldSerialNumber();
  return presentAddress ? sdi12->RestoreSettings(*presentAddress) : sdi12->WriteSettings();
}

ResultCode InstrumentConnection::RestoreSettings(const char* path) {
  if (instrumentType_ != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;
  if (!snapshotTaken_) {
    const ResultCode e = ReadInfoFile(path);
    if (e < 0) {
      LogMessage(log, kLogError, kModule, "ZPRestoreInfo received error %d trying to read device settings from %s", e,
                 path ? path : "");
      return e;
    }
    snapshotTaken_ = true;
    // The file does not keep the sensor type, yet the calibration write needs
    // it to tell whether the sensor keeps a second calibration; without it a
    // restore from the file would drop that calibration. The sensor, running
    // again, tells its type; the file's values stay.
    const SensorSettings saved = sdi12->Settings();
    sdi12->ReadType();
    sdi12->HoldSaved(saved);
  }
  const ResultCode r = PutSettingsBack(std::nullopt);
  if (r >= 0) LogMessage(log, kLogProgress, kModule, "ZPRestoreInfo successfully restored device setting");
  return r;
}

}  // namespace zorv
