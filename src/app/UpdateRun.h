// One update of a sensor's firmware, written once and driven by the window,
// the command-line updater and the tests. It talks to the person only through
// UpdateUI, and to the devices through the engine objects it owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppConstants.h"
#include "PortLoan.h"
#include "RunDialog.h"
#include "SettingsKeeper.h"
#include "SensorSettings.h"
#include "SettingsRestore.h"
#include "TimeLeft.h"
#include "UpdateHistory.h"
#include "UpdateSequence.h"
#include "UpdateSettings.h"
#include "UpdateUI.h"
#include "LogFile.h"

namespace zorv {

class InstrumentConnection;
class LoaderHost;

class UpdateRun {
 public:
  // Creates the instrument connection and the loader host (whose constructor
  // checks the carried image) with the shared log.
  UpdateRun(LogFile* log, UpdateUI& ui);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // What the person chose for the runs. The window and the command line
  // choose before a run (Configure); loading a firmware file sets the
  // product name and version, and every run's end clears the replacement
  // serial number.
  const UpdateSettings& Settings() const { return settings_; }
  void Configure(const UpdateSettings& settings) { settings_ = settings; }

  // kResultNothing, kErrOutOfMemory or kErrImageCorrupt from building the loader
  // host and its image.
  ResultCode ConstructorResult() const;
  // Tells the user why the program cannot go on and logs it.
  void ReportConstructorError();

  // A whole run: reset, the sequence (UpdateSequence), then success report
  // or clean-up.
  ResultCode Run();
  // Writes the settings kept in a settings file into the sensor, without
  // touching its firmware: the way back for a sensor that lost them. A file
  // named removeWhenRestored goes once every value was written back.
  ResultCode RestoreSettings(const std::string& path, bool removeWhenRestored);

  // Shows a message with one OK button and writes it to the log.
  void ErrorOK(const std::string& text, const std::string& caption, MessageKind kind);

  // Loads a TI-Text file as the image to program (factory and "-rep" mode).
  // On success the product name becomes the image's instrument name and the
  // updater's firmware version the version taken from the file's name; on a
  // failure nothing changes. kRunImageInUse while a run or a restore is
  // under way (Running), from whatever thread it is called.
  ResultCode LoadFirmwareFile(const std::string& path);
  std::string ImageTitle() const;

  // Between the start of Run or RestoreSettings and their end.
  bool Running() const { return running_; }
  const std::string& SettingsFilePath() const { return keeper_.SettingsFilePath(); }
  // The file that holds this run's sensor settings: the product's settings
  // file, or the snapshot or named file the run restored from.
  const std::string& SettingsKeptIn() const { return keeper_.SettingsKeptIn(); }
  bool SettingsFileKept() const { return settingsFileKept_; }
  // False after a run whose firmware work succeeded but whose settings (or
  // serial number) could not all be written back; the file holds them.
  bool SettingsRestored() const { return restore_.Restored(); }
  // The run found the sensor already running this firmware and only put its
  // settings back.
  bool RestoredWithoutUpdate() const { return keeper_.RestoreOnly(); }
  // Where this run put the settings file of an earlier run that it would
  // otherwise have overwritten with different values; empty when it did not.
  const std::string& EarlierSettingsPath() const { return keeper_.EarlierSettingsPath(); }
  std::uint32_t ElapsedSeconds() const { return elapsedSeconds_; }
  // Asks the run to stop: before the sensor's loader is started the sensor
  // keeps running its firmware; after that nothing is erased any more, and
  // an erase or upload under way ends at the loader host's next report
  // (kErrStopped). The sensor then stays in its loader and the next run finishes the
  // update. Safe to call from a signal handler.
  void Stop() { keepGoing_ = false; }

  // What the last run (update or restore) appended to the update record.
  const UpdateRecord& LastRecord() const { return record_; }

  InstrumentConnection& Connection() { return *connection_; }
  LoaderHost& Host() { return *host_; }

 private:
  // How a run that succeeded ends: its status line, and what the log says
  // was finished.
  struct Ending {
    const char* status;
    const char* what;
    // An update's last line is one of the failures-level lines every log
    // keeps; a restore's is progress.
    std::uint32_t logLevel;
  };
  // A run starts: nothing of an earlier one may pass for this one's.
  void Begin(const std::string& settingsFilePath);
  // The one ending of an update and of a restore-only run. A failure (r < 0)
  // ends the port loan (the comm device back in command mode, the port back
  // from the loader host, disconnect) and keeps the settings where they are;
  // a success lets the line go, then succeeded() does what only that run
  // does and says how it ended. r.
  ResultCode Finish(ResultCode r, std::uint32_t start, const std::function<Ending()>& succeeded);
  // Who the sensor is, as far as this run knows: as it answered, or as the
  // saved settings this run finishes or restores it from say (read before
  // a success retires them). Nothing when the run never learned it.
  std::optional<SensorSettings> SensorOfThisRun() const;
  // The run's line of the update record, as far as the run got.
  UpdateRecord MakeRecord(ResultCode r, std::uint32_t seconds, const std::optional<SensorSettings>& sensor) const;
  // Snapshots taken on this run's port by runs that never ended: kept and
  // never named in the record, since a run that ends writes its line with
  // the snapshot it kept.
  std::vector<SensorSnapshot> RunsThatNeverEnded() const;
  // Their lines in the record, once this run has ended them (or not).
  void RecordRunsThatNeverEnded(ResultCode r);
  // Tells the person that the record could not be written; nothing else
  // of the run changes.
  void TellRecordFailure(const UpdateHistory& history, const SystemError& why);

  // First: the parts below keep a reference to it.
  UpdateSettings settings_;
  LogFile* log_;
  UpdateUI& ui_;
  std::unique_ptr<InstrumentConnection> connection_;
  std::unique_ptr<LoaderHost> host_;
  // The port's loan to the loader host, for the length of a run.
  std::optional<PortLoan> loan_;
  std::atomic<bool> keepGoing_{true};
  RunDialog dialog_;
  // What the sequence works with: the parts above.
  RunContext context_;
  SettingsKeeper keeper_;
  SettingsRestore restore_;
  UpdateSequence sequence_;
  bool running_ = false;
  bool settingsFileKept_ = false;
  std::uint32_t elapsedSeconds_ = 0;
  bool restoreOnlyRun_ = false;
  std::time_t startedAt_ = 0;
  // The firmware file loaded in place of the carried image; empty: none.
  std::string imageFile_;
  TimeLeftEstimate timeLeft_;
  UploadPlan uploadPlan_;
  UpdateRecord record_;
  std::vector<SensorSnapshot> neverEnded_;
};

}  // namespace zorv
