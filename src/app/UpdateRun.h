// One update of a sensor's firmware, written once and driven by the window,
// the command-line updater and the tests. It talks to the person only through
// UpdateUI, and to the devices through the engine objects it owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AppConstants.h"
#include "PortLoan.h"
#include "SettingsStore.h"
#include "ProductTypes.h"
#include "UpdateUI.h"
#include "ZorvLog.h"

class Zorv_protocol;
class ZorvBSLHost;

namespace zorv {

// What the user chose for the runs; the window and the command line fill it.
struct UpdateSettings {
  std::string productName = kDefaultProductName;
  std::uint32_t selectedSensorType = kDefaultSensorType;
  std::uint32_t updaterFirmwareVersion = kUpdaterFirmwareVersion;
  bool factoryMode = false;
  bool repMode = false;
  std::string commPortName;     // the device path
  std::string portDescription;  // what the port list shows for it; the name when empty
  std::string dataFolder;       // where the settings file goes
  // The settings to finish an interrupted update with, for a sensor that can
  // no longer say who it is; empty: chosen among the unfinished snapshots.
  std::string settingsFile;
  std::string caption;          // fixed at start-up: "{productName} Firmware Updater"
  // Factory: written in place of the saved serial number when the settings
  // go back. Every run's end clears it, so it serves one run only.
  std::string newSerialNumber;
};

class UpdateRun {
 public:
  // Creates the instrument connection and the loader host (whose constructor
  // checks the carried image) with the shared log.
  UpdateRun(ZorvLog* log, UpdateUI& ui);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  UpdateSettings settings;

  // kResultNothing, kErrOutOfMemory or kErrImageCorrupt from building the loader
  // host and its image.
  ResultCode ConstructorResult() const;
  // Tells the user why the program cannot go on and logs it.
  void ReportConstructorError();

  // A whole run: reset, the sequence, then success report or clean-up.
  ResultCode Run();
  // The device work of a run (connect ... restore), without the frame.
  ResultCode Sequence();
  // Writes the settings kept in a settings file into the sensor, without
  // touching its firmware: the way back for a sensor that lost them. A file
  // named removeWhenRestored goes once every value was written back.
  ResultCode RestoreSettings(const std::string& path, bool removeWhenRestored);

  // Called by the loader host while it erases and uploads; false stops it.
  bool LoaderProgress(std::uint32_t total, std::uint32_t done, int phase, char kind);

  // Shows a message with one OK button and writes it to the log.
  void ErrorOK(const std::string& text, const std::string& caption, MessageKind kind);

  // Loads a TI-Text file as the image to program (factory and "-rep" mode).
  // On success the product name becomes the image's instrument name and the
  // updater's firmware version the version taken from the file's name; on a
  // failure nothing changes. kRunImageInUse while a run or a restore is
  // under way (Running), whatever calls it from inside the run's pumps.
  ResultCode LoadFirmwareFile(const std::string& path);
  std::string ImageTitle() const;

  // Between the start of Run or RestoreSettings and their end.
  bool Running() const { return running_; }
  const std::string& SettingsFilePath() const { return settingsFilePath_; }
  // The file that holds this run's sensor settings: the product's settings
  // file, or the snapshot or named file the run restored from.
  const std::string& SettingsKeptIn() const;
  int Progress() const { return bar_; }
  float ProgressLevel() const { return progressLevel_; }
  float ProgressIncrement() const { return progressIncrement_; }
  bool SettingsFileKept() const { return settingsFileKept_; }
  // False after a run whose firmware work succeeded but whose settings (or
  // serial number) could not all be written back; the file holds them.
  bool SettingsRestored() const { return !restoreFailed_ && !serialNumberNotRestored_; }
  // The run found the sensor already running this firmware and only put its
  // settings back.
  bool RestoredWithoutUpdate() const { return restoreOnly_; }
  // Where this run put the settings file of an earlier run that it would
  // otherwise have overwritten with different values; empty when it did not.
  const std::string& EarlierSettingsPath() const { return earlierSettingsPath_; }
  std::uint32_t ElapsedSeconds() const { return elapsedSeconds_; }
  // Asks the run to stop: before the sensor's loader is started the sensor
  // keeps running its firmware; after that nothing is erased any more, and
  // an erase or upload under way ends at the loader host's next report
  // (kErrStopped). The sensor then stays in its loader and the next run finishes the
  // update. Safe to call from a signal handler.
  void Stop() { keepGoing_ = false; }

  Zorv_protocol& Protocol() { return *proto_; }
  ZorvBSLHost& Host() { return *host_; }

 private:
  std::string Fill(const char* pattern, TextValues extra = {}) const;
  std::string PortText() const;
  void Status(const char* pattern);
  void SetBar(int value);
  void StepBar(int by);
  void WriteControlByte(char byte);
  bool AskOK(const std::string& text, const std::string& caption);

  ResultCode ConnectAndCheckDevice();
  ResultCode PrepareSensor(bool* loaderMustBeStarted);
  ResultCode SaveAndCheckSensor();
  ResultCode SaveSettings();
  // The snapshot into path and *text, read until two readings agree.
  ResultCode SaveSteadySettings(const std::string& path, std::string* text);
  // thisPortOnly: for a sensor that runs its firmware but could not be read,
  // only a snapshot taken on its port counts.
  ResultCode ChooseRecoverySettings(bool* found, bool thisPortOnly = false);
  std::string EarlierSettingsSource(std::string* text);
  bool HeldAsUnfinishedSnapshot(const std::string& text);
  void KeepSnapshot();
  void RetireSnapshotsHeldBySensor(const std::string& settingsText);
  void FinishSnapshots();
  const std::string& RestoreSource() const;
  // True when the sensor reports, in every value where it differs from the
  // earlier settings, what an erased memory gives or a value the earlier
  // run's restore could not make it hold.
  bool SettingsNotPutBack(const std::string& earlier);
  bool NoteSettingsNotHeld();
  SensorSnapshot HeldSettings() const;
  static bool SameModel(const std::string& a, const std::string& b);
  bool AdoptEarlierSettings(const std::string& earlier, const std::string& path);
  void KeepEarlierSettings(const std::string& earlier);
  ResultCode RestoreWithoutUpdate();
  ResultCode WriteFileSettings();
  void WriteSensorType();
  // Reads back the restored settings (kSetting... bits) and writes again
  // what the sensor does not hold: kResultOK once it holds them all.
  ResultCode ConfirmSettings(unsigned what);
  // The settings a restore wrote, for ConfirmSettings: a serial number that
  // was not written back has its own outcome.
  unsigned RestoredSettings() const;
  static bool Answered(ResultCode restored);
  ResultCode LetTheLineGo();
  void TakeRestoreResult(ResultCode r);
  void ResetRunState();
  // The run's end as the person sees it: the window ready for the next one.
  void EndRunning();
  void EndRunSuccessfully(const char* statusPattern, const char* logWhat);
  bool VersionRangeAccepted();
  ResultCode ProgramSensor();
  ResultCode CheckAndRestore();
  void ShowCalibrationNotice();

  ZorvLog* log_;
  UpdateUI& ui_;
  std::unique_ptr<Zorv_protocol> proto_;
  std::unique_ptr<ZorvBSLHost> host_;
  // The port's loan to the loader host, for the length of Run.
  std::optional<PortLoan> loan_;
  InstrumentInfo info_{};
  std::string settingsFilePath_;
  int bar_ = 0;
  float progressLevel_ = 0.0f;
  float progressIncrement_ = 0.0f;
  int progressStep_ = kProgressStep;
  std::atomic<bool> keepGoing_{true};
  bool running_ = false;
  bool restoreFailed_ = false;
  // What the sensor did not hold at the restore's last read-back (kSetting... bits).
  unsigned restoreLeftWrong_ = 0;
  bool serialNumberNotRestored_ = false;
  ResultCode serialNumberWrite_ = 0;
  // The loader was found waiting and no settings file could finish the update.
  bool loaderFoundWaiting_ = false;
  bool restoreOnly_ = false;
  // Nothing saved belongs to this sensor: the restore has nothing to write.
  bool noSettingsToRestore_ = false;
  // Where the sensor answers before its settings are put back (not erased).
  char presentAddress_ = '0';
  // This sensor's unfinished snapshot, and the file its restore reads when
  // that is not the product's settings file.
  std::string snapshotPath_;
  std::string restoreSource_;
  bool settingsFileKept_ = false;
  std::string earlierSettingsPath_;
  std::uint32_t elapsedSeconds_ = 0;
};

}  // namespace zorv
