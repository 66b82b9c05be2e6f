// The updater's SDI-12 client. The comm device passes the characters written
// here to the sensor on its SDI-12 bus and the sensor's answers back, so this
// layer only needs the serial operations of the comm device link. The
// sensor's settings, saved before and written back after a firmware update,
// are a SensorSettings value of its owner's: the reads below fill it, the
// writes send what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "ProductTypes.h"
#include "Sdi12Constants.h"
#include "SensorSettings.h"
#include "LogFile.h"
#include "ResultCodes.h"

namespace zorv {

class CommDevice;

class Sdi12Sensor {
 public:
  // Talks through the link's serial port, and reads into and writes from
  // settings; the link, the settings and the log are borrowed and outlive
  // the sensor. log may be null: nothing is logged then.
  Sdi12Sensor(LogFile* log, CommDevice& link, SensorSettings& settings);
  // Without a link: only the answer interpreters work, and every command
  // fails with kErrMissingArgument before touching anything.
  Sdi12Sensor(LogFile* log, SensorSettings& settings);
  Sdi12Sensor(const Sdi12Sensor&) = delete;
  Sdi12Sensor& operator=(const Sdi12Sensor&) = delete;

  // Sends one command (for example "?I!") and waits for the answer line,
  // waking the bus and recovering a silent sensor as needed. Returns the
  // characters of the last read (>= 1), kErrLastAttemptSilent when the sensor
  // stopped answering while the comm device still did, kErrNoAnswer when
  // nothing answered, or the serial
  // layer's failure. answer/capacity may be null: on return capacity holds the
  // length copied (0 on failure). elapsedMs, when given, is always set.
  ResultCode SendCommand(const char* command, char* answer, std::uint32_t* capacity,
                            std::uint32_t* elapsedMs);

  // The settings the reads below fill and the writes below send: the
  // owner's, borrowed.
  const zorv::SensorSettings& Settings() const { return held_; }
  // The sensor's firmware refuses "?X#!" alike every time: it keeps no
  // serial number, and none is written back.
  bool SerialNumberRefused() const { return serialNumberRefused_; }
  // The serial number write of the last restore: kResultOK, kResultNothing
  // none held, or its failure.
  ResultCode SerialNumberWrite() const { return serialNumberWrite_; }

  // Snapshot: clears the held values, then reads version and identification,
  // type, serial number and calibrations. kResultOK, or the failure of the version,
  // calibration or serial-number read (a sensor that answers without a
  // serial number, or refuses the read alike twice, has none; that is no
  // failure).
  ResultCode ReadSettings();
  // Writes the held serial number, address and calibration back. kResultOK, or the
  // failure of the calibration or address write; the serial number's result
  // is kept (SerialNumberWrite).
  ResultCode WriteSettings();
  // The same into a sensor that was not erased: it answers at presentAddress,
  // and its address is moved only when it differs from the held one.
  ResultCode RestoreSettings(char presentAddress);
  // Reads back what a restore wrote, from the sensor at any address: of
  // `what` (kSetting... bits) the address, serial number, calibration(s) and
  // type, compared with the held values and with `type` (the type written; a
  // family stands for the held type). A setting damaged on its way in is
  // confirmed with "OK" all the same; only this tells it. kResultOK when the
  // sensor holds them all; kErrNotUnderstood when one differs (its bit set in
  // *wrong), or the failure of a read. *presentAddress: where it answered.
  ResultCode CheckSettings(unsigned what, zorv::SensorType type, char* presentAddress, unsigned* wrong);

  ResultCode ReadVersion();                   // "?I!": the version (>= 0)
  // "0A%c!": after an erase the sensor answers at address 0.
  ResultCode WriteAddress(char newAddress, char presentAddress = zorv::kSDIDefaultAddress);
  ResultCode ReadCalibration();               // "?!", "?X4!", "?Xa!"
  // "?X5%s!" (and "?Xb%s!" by type). text null: the held calibration.
  // kResultNothing when there is none; kErrArgumentRange when a caller's text
  // is too long to be sent whole.
  ResultCode WriteCalibration(const char* text = nullptr);
  // "?X#!": kResultNothing when the sensor has none, or refuses the read
  // alike twice (SerialNumberRefused: firmware without the command);
  // kErrSDIRefused for a refusal not given again alike; kErrNotUnderstood for
  // an answer that does not come from the sensor at the held address.
  ResultCode ReadSerialNumber();
  ResultCode WriteSerialNumber();                        // "?X#%s!": kResultNothing when none is held
  ResultCode ReadType();                      // "?X8!", else from the identification
  // "?X9 %c!". A family (260..262) stands for the held type when it belongs
  // to the family; kErrArgumentRange for a value no sensor can be,
  // kErrNotUnderstood wrong family or not confirmed.
  ResultCode WriteType(zorv::SensorType type);
  // "?B!", then "]" and "P" to the comm device: kResultOK, or kErrSDINoLoader
  // without a loader.
  ResultCode StartLoader();
  // "?post!": kResultOK good, kErrSDIFirmwareCorrupt corrupt,
  // kErrSDIUndetermined undetermined, or the transport failure.
  ResultCode CheckFirmware();

  // Rewrites an old "t"/"u" calibration of nine numbers into the six values
  // newer firmware expects. kResultOK converted; kResultNothing kept unchanged (not nine numbers,
  // or values that would not give finite numbers).
  ResultCode ConvertOldCalibration();

  // Answer interpreters, one per command, public so they can be exercised
  // without a sensor. Each takes the zero-terminated answer text.
  std::int32_t TakeIdentification(const char* answer);  // sets address, identification, version
  bool RepairCalibrationAnswer(char* answer) const;       // "-1" repair; true when changed
  bool TakeSecondCalibration(char* answer, bool failed);  // true when a default was put in
  bool TakeSensorType(const char* answer);                // true when the answer names a type
  bool TakeSerialNumber(const char* answer);              // false when the sensor has none
  bool SensorTypeFromIdentification();

  // Transport: how long one try waits for the answer line, and how often a
  // command is tried (StartLoader uses its own for the loader's start).
  std::uint32_t AnswerTimeoutMs() const { return answerTimeoutMs_; }
  void SetAnswerTimeout(std::uint32_t ms) { answerTimeoutMs_ = ms; }
  std::uint32_t Attempts() const { return attempts_; }
  void SetAttempts(std::uint32_t n) { attempts_ = n; }

  // The last command's answer, zero-terminated.
  const char* LastAnswer() const { return answerBuffer_.data(); }

 private:
  LogFile* log_ = nullptr;
  std::optional<std::reference_wrapper<CommDevice>> device_;
  std::array<char, zorv::kSDIAnswerBufferSize> answerBuffer_{};
  std::uint32_t answerTimeoutMs_ = zorv::kSDIAnswerTimeoutMs;
  std::uint32_t attempts_ = zorv::kSDIAttempts;

  class BusRules;

  ResultCode WriteText(const char* text);
  // After silence: the question to the bus (returns what it heard).
  std::uint32_t AskTheBus(std::uint32_t* lastRead);
  // The operations' common start: one command, its failure logged with
  // failFormat (which takes the code as %i).
  ResultCode Ask(const char* command, char* answer, std::uint32_t capacity, const char* failFormat);
  // The same for a read of a value: a read the sensor refuses ("ERROR") is
  // no value and fails with kErrSDIRefused, logged the same way.
  ResultCode AskValue(const char* command, char* answer, std::uint32_t capacity, const char* failFormat);
  // Sends a setting command up to `attempts` times until the sensor confirms
  // with "OK": kResultOK confirmed, kErrSDIRefused refused with "ERROR" and
  // never confirmed, kErrLastAttemptSilent neither. lastTransport gets the last transport result.
  ResultCode SendSetting(const char* command, ResultCode* lastTransport, const char* okFormat, const char* value);
  void ClearSnapshot();

  zorv::SensorSettings& held_;
  bool serialNumberRefused_ = false;
  ResultCode serialNumberWrite_ = 0;
};

}  // namespace zorv
