// Putting the saved settings back into the sensor, and making sure it holds
// them: a setting damaged on its way in is confirmed with "OK" all the same,
// so what the sensor reads back decides, and what it does not hold is written
// again. After an update, without one, or from a settings file alone.
#pragma once

#include "RunDialog.h"
#include "SettingsKeeper.h"
#include "UpdateSettings.h"
#include "LogFile.h"
#include "ResultCodes.h"

namespace zorv {

class InstrumentConnection;

class SettingsRestore {
 public:
  SettingsRestore(const UpdateSettings& settings, InstrumentConnection& connection, SettingsKeeper& keeper, RunDialog& dialog,
                  LogFile* log);

  // A run starts: nothing was put back yet.
  void Begin();
  // The new firmware runs: the saved settings and the sensor type go back
  // into the sensor at address 0. What failed is told; the update goes on.
  void AfterUpdate();
  // The sensor kept its firmware (SettingsKeeper::RestoreOnly): its settings
  // go back, and its type when it is of the kind chosen.
  void WithoutUpdate();
  // The settings file's values, held by the SDI-12 layer, go into the sensor
  // wherever it answers. kResultOK, or the failure (told).
  ResultCode FromFile();

  // A restore failed; the settings stay in their file.
  bool Failed() const { return failed_; }
  // Every setting went back, the serial number too.
  bool Restored() const { return !failed_ && !serialNumberNotRestored_; }
  // A serial number that was not written back is told after the run.
  void TellSerialNumberNotRestored();

 private:
  // Reads back the restored settings (kSetting... bits) and writes again
  // what the sensor does not hold: kResultOK once it holds them all.
  ResultCode Confirm(unsigned what);
  // The settings a restore wrote, for Confirm: a serial number that was not
  // written back has its own outcome.
  unsigned Written() const;
  void WriteSensorType();
  void TakeResult(ResultCode r);
  // The port was taken away under the run, and the message that says so.
  bool PortGone() const;
  std::string PortGoneText() const;

  const UpdateSettings& settings_;
  InstrumentConnection& connection_;
  SettingsKeeper& keeper_;
  RunDialog& dialog_;
  LogFile* log_;
  bool failed_ = false;
  // The file the restore read held no settings, or could not be read: it
  // is no copy to put back from.
  bool sourceUnread_ = false;
  // What the sensor did not hold at the restore's last read-back (kSetting... bits).
  unsigned leftWrong_ = 0;
  bool serialNumberNotRestored_ = false;
  ResultCode serialNumberWrite_ = 0;
};

}  // namespace zorv
