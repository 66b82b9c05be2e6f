// The updater's single handle on the instrument chain: the command layer to
// the comm device and, through it, the SDI-12 layer to the sensor behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DeviceConstants.h"
#include "CommDevice.h"
#include "Sdi12Sensor.h"
#include "LogFile.h"
#include "SerialPort.h"
#include "SystemError.h"

namespace zorv {

struct InstrumentInfo;

class InstrumentConnection {
 public:
  explicit InstrumentConnection(LogFile* log);
  InstrumentConnection(const InstrumentConnection&) = delete;
  InstrumentConnection& operator=(const InstrumentConnection&) = delete;

  // Opens the port, logs in and identifies the comm device; fills info from
  // its version text. The update run passes baud index 2 and 3 tries.
  ResultCode Connect(const char* portName, std::int8_t baudIndex, std::uint32_t serialTries,
                       zorv::InstrumentInfo* info);
  // kResultOK released, kResultNothing nothing was connected; always pauses
  // 100 ms.
  ResultCode Disconnect();
  // "get -batt": kResultOK with percent set; percent -1 when the command failed.
  ResultCode CheckBattery(std::int32_t* percent);

  // The run's one serial port. The command layer, the SDI-12 layer and the
  // loader host all talk over it; it outlives them all.
  SerialPort& Port() { return port_; }

  // The command layer to the comm device and the SDI-12 layer to the sensor
  // behind it: part of the connection, and as long-lived.
  CommDevice& Device() { return device_; }
  Sdi12Sensor& Sensor() { return sensor_; }
  const Sdi12Sensor& Sensor() const { return sensor_; }

  // The sensor's settings: what the SDI-12 layer last read from the sensor,
  // or what was put in for it to write back. The settings file is written
  // from and read into the same value.
  const SensorSettings& Settings() const { return settings_; }
  // Holds settings whole (SensorSettings::Fitted).
  void HoldSettings(const SensorSettings& settings) { settings_ = settings.Fitted(); }
  // Holds the values a settings file keeps (SensorSettings::TakeSaved) over
  // what the sensor said of itself.
  void HoldSaved(const SensorSettings& saved);
  // Type code and version number of the connected comm device, set by
  // Connect; a run starts from an empty one so that nothing of an earlier run
  // passes for its device.
  const SettingsRecord& DeviceIdentity() const { return deviceIdentity_; }
  void SetDeviceIdentity(const SettingsRecord& identity) { deviceIdentity_ = identity; }

  // ---- Settings snapshot and settings file (SettingsSnapshot.cpp) ----
  // InstrumentType of the instrument whose settings are snapshot (10:
  // digital sensor); none until it is set.
  void SetInstrumentType(std::int8_t type) { instrumentType_ = type; }
  // The four below act on the digital sensor only: kErrNoSnapshotForType for
  // any other instrument type, before the sensor or the file is touched.
  //
  // Reads the sensor's settings into the SDI-12 layer (this run's snapshot)
  // and writes them to the settings file. kResultOK, or the failure of the
  // step that failed.
  ResultCode SaveSettings(const char* path);
  // Writes the held settings back into the sensor; without this run's
  // snapshot they are first read from the settings file. The restore's
  // result, or the failure of reading the file (kErrFileNotFound when it
  // is missing).
  ResultCode RestoreSettings(const char* path);
  // The held settings as the settings file (SettingsFile::Write).
  ResultCode WriteInfoFile(const char* path);
  // The system's account of the last settings file SaveSettings or
  // WriteInfoFile could not write; none when the last one was written, or
  // its failure was not the system's (the sensor did not answer).
  const SystemError& FileError() const { return fileError_; }
  // The settings file's values (SettingsFile::Read) held over what the
  // sensor said of itself: kResultOK, kErrMissingArgument no path, or the
  // read's failure.
  ResultCode ReadInfoFile(const char* path);
  // Writes the held settings back into the sensor, with the factory's
  // replacement in place of the held serial number. A sensor that was erased
  // answers at address 0 (no presentAddress); one that was not answers at
  // presentAddress and moves only when that is not the held address. The
  // SDI-12 layer's result.
  ResultCode PutSettingsBack(std::optional<char> presentAddress);
  // True when the values held by the SDI-12 layer belong to this run.
  bool SnapshotTaken() const { return snapshotTaken_; }
  // Nothing of an earlier run passes for this one's snapshot; the update run
  // calls it at its start.
  void ForgetSnapshot();
  // Not empty: a restore writes this serial number in place of the saved
  // one (the factory's replacement). An empty one replaces nothing: it would
  // wipe the number.
  void SetSerialNumberReplacement(const std::string& replacement);
  const std::string& SerialNumberReplacement() const { return serialNumberReplacement_; }
  // The saved serial number the last restore wrote the replacement in place
  // of; none when it replaced nothing. The saved settings still name the
  // sensor by it.
  const std::optional<std::string>& SerialNumberReplaced() const { return serialNumberReplaced_; }

 private:
  SettingsRecord deviceIdentity_{};
  void ReplaceHeldSerialNumber();

  std::int8_t instrumentType_ = 0;
  bool snapshotTaken_ = false;
  SystemError fileError_;
  std::string serialNumberReplacement_;
  std::optional<std::string> serialNumberReplaced_;
  // ---- end of settings snapshot section ----

 private:
  LogFile* log_ = nullptr;
  // Declared in this order so that the port is there for the layers' whole
  // life: the command layer, which releases a connection still up when it
  // goes, goes before the port.
  SerialPort port_;
  CommDevice device_;
  SensorSettings settings_;
  Sdi12Sensor sensor_;
};

}  // namespace zorv
