// The device work of an update, step by step: connect and check the comm
// device, look for a loader an earlier run left running, save and check the
// sensor and start its loader, program it, check the new firmware and put
// the settings back. Each failure is told to the person once, where it
// happens, and returned; the run around it (UpdateRun) only cleans up.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "AppConstants.h"
#include "PortLoan.h"
#include "ProductTypes.h"
#include "RunContext.h"
#include "RunDialog.h"
#include "SettingsKeeper.h"
#include "SettingsRestore.h"
#include "UpdateSettings.h"
#include "LogFile.h"

namespace zorv {

class InstrumentConnection;
class LoaderHost;

class UpdateSequence {
 public:
  // The run's context, and its care for the sensor's settings: the keeper
  // saves them before the erase, the restore puts them back after it.
  UpdateSequence(const RunContext& run, SettingsKeeper& keeper, SettingsRestore& restore);

  // A run starts: nothing is known of the devices yet.
  void Begin();
  // Connect ... restore. On success the line is let go already.
  ResultCode Run();
  // Steps 1 and 2, which a restore-only run takes too.
  ResultCode ConnectAndCheckDevice();
  // The instrument the run found and programs.
  const InstrumentInfo& Info() const { return info_; }
  // The comm device as this run identified it; typeRow 0 and no name until
  // it answered.
  const InstrumentInfo& DeviceInfo() const { return deviceInfo_; }
  // This run read the sensor's own settings (its identity, version, serial
  // number and address are held as it gave them, as far as it answered).
  bool SensorRead() const { return sensorRead_; }
  // The version the sensor reported before the update; 0 when not read.
  std::uint32_t VersionBefore() const { return versionBefore_; }
  // This run found the sensor in its loader and finishes it from saved settings.
  bool FinishingFromSavedSettings() const { return finishingFromSaved_; }
  // The flash erase began: from here on the sensor holds neither its old
  // firmware nor, until the run succeeds, the new one.
  bool FlashTouched() const { return flashTouched_; }

 private:
  ResultCode PrepareSensor(bool* loaderMustBeStarted);
  ResultCode SaveAndCheckSensor();
  bool VersionRangeAccepted();
  ResultCode ProgramSensor();
  ResultCode CheckAndRestore();
  ResultCode LetTheLineGo();
  // The port failed under the run (taken away, or it could not be set up),
  // whatever a layer above it made of that: the person is told which port,
  // the system's reason and what to do, and, when the sensor is in its
  // loader or restarted without its settings, how the next run finishes it
  // and where its settings are kept. The port's code, or 0 when the port is
  // sound and nothing was said. connecting: the run is still connecting,
  // where a port that cannot be set up is told as well.
  ResultCode TellPortFailure(const char* caption, bool connecting = false);

  // The run's dialog, as the steps speak.
  std::string Fill(const char* pattern, TextValues extra = {}) const { return dialog_.Fill(pattern, std::move(extra)); }
  void Status(const char* pattern) { dialog_.Status(pattern); }
  void SetBar(int value) { dialog_.SetBar(value); }
  void StepBar(int by) { dialog_.StepBar(by); }
  void ErrorOK(const std::string& text, const std::string& caption, MessageKind kind) {
    dialog_.ErrorOK(text, caption, kind);
  }
  bool AskOK(const std::string& text, const std::string& caption) { return dialog_.AskOK(text, caption); }

  // The run's settings, under the run's own name for them.
  const UpdateSettings& settings;
  InstrumentConnection& connection_;
  LoaderHost& host_;
  std::optional<PortLoan>& loan_;
  RunDialog& dialog_;
  SettingsKeeper& keeper_;
  SettingsRestore& restore_;
  const std::atomic<bool>& keepGoing_;
  LogFile* log_;
  InstrumentInfo info_{};
  InstrumentInfo deviceInfo_{};
  bool sensorRead_ = false;
  std::uint32_t versionBefore_ = 0;
  bool finishingFromSaved_ = false;
  bool flashTouched_ = false;
  // The sensor's loader runs: started by this run, or found by it.
  bool inLoader_ = false;
  // The new firmware was started; the settings are not back yet.
  bool restarted_ = false;
  // The loader was found waiting and no settings file could finish the update.
  bool loaderFoundWaiting_ = false;
};

}  // namespace zorv
