// The update run's care for the sensor's saved settings: the snapshot goes
// beside any earlier settings file and is kept as this sensor's own; the
// settings that finish a sensor found in its loader are chosen among the kept
// ones; an earlier run's settings are offered back to a sensor that lost its
// own; and once the settings are back, the snapshots and the settings file
// that served go. It knows where this run's settings are.
#pragma once

#include <string>

#include "FileFailure.h"
#include "RunDialog.h"
#include "SettingsStore.h"
#include "UpdateSettings.h"
#include "LogFile.h"
#include "ResultCodes.h"

namespace zorv {

class InstrumentConnection;

class SettingsKeeper {
 public:
  SettingsKeeper(const UpdateSettings& settings, InstrumentConnection& connection, RunDialog& dialog, LogFile* log);

  // A run starts: its settings file, and nothing chosen, kept or taken back
  // yet.
  void Begin(const std::string& settingsFilePath);

  // Takes the snapshot into the settings file, read until two readings agree,
  // and keeps it as this sensor's; offers an earlier run's settings back to a
  // sensor that reports what an erased memory gives. kResultOK, or the
  // failure (told to nobody yet): kRunSettingsNotSaved when the sensor
  // answered and a file could not be written (FileFailed says which).
  ResultCode SaveSettings();
  // The file SaveSettings could not write, and the system's reason.
  const FileFailure& LastFileFailure() const { return fileFailure_; }
  // Chooses the settings that finish a sensor that cannot say who it is
  // (*found: there are some). thisPortOnly: for a sensor that runs its
  // firmware but could not be read, only a snapshot taken on its port
  // counts. kResultOK, or kRunWhichSensor when nobody chose between several.
  ResultCode ChooseRecoverySettings(bool* found, bool thisPortOnly = false);
  // After a run: with the settings back, the snapshots that served go into
  // the history and the product's settings file goes when it holds them.
  void FinishSnapshots(bool settingsRestored);
  // Notes in this sensor's snapshot which settings (kSetting... bits) it did
  // not hold after the restore, so the next run on this port offers them
  // back. True when noted.
  bool NoteSettingsNotHeld(unsigned notHeld);

  // The product's settings file, or the file a restore-only run reads.
  const std::string& SettingsFilePath() const { return settingsFilePath_; }
  // The file the restore reads when the run took no snapshot.
  const std::string& RestoreSource() const;
  // The file that holds this run's sensor settings: its unfinished snapshot,
  // else the restore source.
  const std::string& SettingsKeptIn() const;
  // Where an earlier run's different settings file was kept; empty: nowhere.
  const std::string& EarlierSettingsPath() const { return earlierSettingsPath_; }
  // Nothing saved belongs to this sensor: the restore has nothing to write.
  bool NoSettingsToRestore() const { return noSettingsToRestore_; }
  // The sensor took back earlier settings and already runs this firmware:
  // only they go back, into the sensor at PresentAddress.
  bool RestoreOnly() const { return restoreOnly_; }
  char PresentAddress() const { return presentAddress_; }

 private:
  SettingsStore Store() const;
  ResultCode SaveSteadySettings(const std::string& path, std::string* text);
  std::string EarlierSettingsSource(std::string* text) const;
  bool KeepSnapshot();
  ResultCode FileFailed(const std::string& path, const SystemError& why);
  bool SettingsNotPutBack(const std::string& earlier) const;
  bool AdoptEarlierSettings(const std::string& earlier, const std::string& path);
  // Keeps the product's earlier settings file under a name of its own:
  // kResultOK, or kRunSettingsNotSaved with the failure kept.
  ResultCode KeepEarlierSettings(const std::string& earlier);

  const UpdateSettings& settings_;
  InstrumentConnection& connection_;
  RunDialog& dialog_;
  LogFile* log_;
  std::string settingsFilePath_;
  // This sensor's unfinished snapshot, and the file its restore reads when
  // that is not the product's settings file.
  std::string snapshotPath_;
  std::string restoreSource_;
  std::string earlierSettingsPath_;
  FileFailure fileFailure_;
  bool noSettingsToRestore_ = false;
  bool restoreOnly_ = false;
  // Where the sensor answers before its settings are put back (not erased).
  char presentAddress_ = '0';
};

}  // namespace zorv
