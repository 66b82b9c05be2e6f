#include "UpdateSequence.h"

#include <cstring>

#include "Files.h"
#include "LineSteps.h"
#include "Sdi12Constants.h"
#include "LoaderHost.h"
#include "Sdi12Sensor.h"
#include "SerialPort.h"
#include "InstrumentConnection.h"

namespace zorv {

namespace {
}  // namespace

UpdateSequence::UpdateSequence(const RunContext& run, SettingsKeeper& keeper, SettingsRestore& restore)
    : settings(run.settings),
      connection_(run.connection),
      host_(run.host),
      loan_(run.loan),
      dialog_(run.dialog),
      keeper_(keeper),
      restore_(restore),
      keepGoing_(run.keepGoing),
      log_(run.log) {}

void UpdateSequence::Begin() {
  loaderFoundWaiting_ = false;
  info_ = InstrumentInfo{};
  deviceInfo_ = InstrumentInfo{};
  sensorRead_ = false;
  versionBefore_ = 0;
  finishingFromSaved_ = false;
  flashTouched_ = false;
  inLoader_ = false;
  restarted_ = false;
}

ResultCode UpdateSequence::TellPortFailure(const char* caption, bool connecting) {
  const SerialPort& port = connection_.Port();
  const ResultCode fault = port.LastFault();
  // A set-up fault is the connection's: later on, a rate the loader host
  // could not set is no reason for what failed after it.
  if (fault != kErrPortGone && !(fault == kErrPortSetUp && connecting)) return 0;
  const std::string reason = Describe(port.LastError());
  LogMessage(log_, kLogError, kModuleHost, "The run lost Comm Port %s (%s): %s", settings.commPortName.c_str(),
             ResultName(fault, ResultLayer::Serial).c_str(), reason.c_str());
  const TextValues values = {{"{reason}", reason}, {"{settingsFile}", keeper_.SettingsKeptIn()}};
  std::string message = Fill(fault == kErrPortGone ? text::kPortGone : text::kPortNotSetUp, values);
  const bool fileKept = files::Exists(keeper_.SettingsKeptIn());
  if (restarted_) {
    if (fileKept) message += Fill(text::kSettingsFileKept, values) + Fill(text::kRestoreOfferedAgain, values);
  } else if (inLoader_ || finishingFromSaved_) {
    message += Fill(text::kPortGoneSensorWaits, values);
    if (fileKept) message += Fill(text::kSettingsFileKept, values);
  }
  ErrorOK(message, fault == kErrPortGone ? text::kCapPortGone : caption, MessageKind::Error);
  return fault;
}

ResultCode UpdateSequence::Run() {
  ResultCode r = ConnectAndCheckDevice();
  if (r < 0) return r;
  bool loaderMustBeStarted = true;
  r = PrepareSensor(&loaderMustBeStarted);
  if (r < 0) return r;
  if (loaderMustBeStarted) {
    r = SaveAndCheckSensor();
    if (r < 0) return r;
    if (keeper_.RestoreOnly()) {
      restore_.WithoutUpdate();
      return LetTheLineGo();
    }
  }
  r = ProgramSensor();
  if (r < 0) return r;
  return CheckAndRestore();
}

// Steps 1 to 3: connect, check the comm device and its battery.
ResultCode UpdateSequence::ConnectAndCheckDevice() {
  ResultCode r = connection_.Connect(settings.commPortName.c_str(), static_cast<std::int8_t>(kConnectBaudIndex),
                                   kConnectSerialTries, &info_);
  // A device that answered but is refused is still the one this run met.
  if (info_.displayName[0] != '\0') deviceInfo_ = info_;
  if (r < 0 && TellPortFailure(text::kCapConnection, true) != 0) return kRunConnectFailed;
  if (r < 0) {
    std::string message;
    if (r == kErrPortBusy) {
      message = Fill(text::kPortInUse);
    } else if (r == kErrPortAbsent) {
      message = Fill(text::kPortUnavailable);
    } else if (r == kErrPortNoPermission) {
      message = Fill(text::kPortNoPermission);
    } else if (r == kErrNotListening) {
      message = Fill(text::kUnableToConnect);
    } else if (r == kErrLoaderActive || r == kErrLoaderWaiting) {
      message = Fill(text::kLoaderOnLine) + Fill(text::kErrorCodeLine, {{"{code}", std::to_string(r)}});
    } else if (r == kErrNotSupported) {
      message = Fill(text::kDeviceNotSupported) + Fill(text::kErrorCodeLine, {{"{code}", std::to_string(r)}});
    } else {
      message = Fill(text::kUnableToConnect) + Fill(text::kErrorCodeLine, {{"{code}", std::to_string(r)}});
    }
    ErrorOK(message, text::kCapConnection, MessageKind::Error);
    return kRunConnectFailed;
  }

  const std::string deviceName = info_.displayName;
  const int typeCode = connection_.DeviceIdentity().typeCode;
  if (typeCode == kDeviceTypeQuickhand) {
    // Without a revision there is none to show: a blank stands in.
    char revision = kNoHardwareRevision;
    const ResultCode hv = connection_.Device().ReadHardwareRevision(&revision);
    const auto version = static_cast<std::uint32_t>(connection_.DeviceIdentity().versionNumber);
    if (hv < 0 && TellPortFailure(text::kCapConnection, true) != 0) return kRunConnectFailed;
    const bool accepted = hv == kResultOK && connection_.DeviceIdentity().versionNumber >= 0 &&
                          version >= kQuickhandMinVersion &&
                          static_cast<signed char>(revision) >= static_cast<signed char>(kQuickhandMinRevision);
    if (!accepted) {
      ErrorOK(Fill(text::kWrongDeviceVersion, {{"{deviceName}", deviceName},
                                               {"{version}", VersionText(version)},
                                               {"{revision}", std::string(1, revision)}}),
              text::kCapWrongDeviceVersion, MessageKind::Error);
      return kRunWrongDeviceVersion;
    }
  } else if (typeCode != kDeviceTypeVCD) {
    ErrorOK(Fill(text::kWrongDevice, {{"{deviceName}", deviceName}}), text::kCapWrongDevice, MessageKind::Error);
    return kRunWrongDevice;
  }

  StepBar(kBarStep);
  Status(text::kCheckingBattery);
  std::int32_t percent = -1;
  r = connection_.CheckBattery(&percent);
  if (r >= 1 && percent < kMinBatteryPercent) {
    ErrorOK(text::kBatteryLow, text::kCapBattery, MessageKind::Error);
    return kRunBatteryLow;
  }
  return kResultOK;
}

// Steps 4 to 6: let the loader host onto the line and see whether the
// sensor's loader is already running (an interrupted update leaves it so).
ResultCode UpdateSequence::PrepareSensor(bool* loaderMustBeStarted) {
  StepBar(kBarStep);
  loan_->Lend(true, kHandOffRetries);

  ResultCode r = ProbeLoader(connection_, host_, settings.commPortName);
  if (r == kErrLoaderActive || r == kErrLoaderWaiting) {
    bool found = false;
    const ResultCode chosen = keeper_.ChooseRecoverySettings(&found);
    if (chosen < 0) return chosen;
    if (r == kErrLoaderActive || found) {
      // An update that was cut off after it started the loader: the sensor
      // can no longer say what its settings are, but the earlier run saved
      // them. A loader still waiting for its attach waits for ever.
      LogMessage(log_, kLogError, kModuleHost, "Found the loader %s; finishing the update from %s",
                 r == kErrLoaderActive ? "active" : "waiting", keeper_.RestoreSource().c_str());
      *loaderMustBeStarted = false;
      finishingFromSaved_ = true;
    } else {
      loaderFoundWaiting_ = true;
      LeaveWaitingLoader(connection_);
    }
  }

  connection_.SetInstrumentType(static_cast<std::int8_t>(kBuildInstrumentType));
  FillInstrumentInfo(host_.ImageType(), kImageVersionForPrep, info_);
  return kResultOK;
}

// Step 7: save the sensor's settings, check the image fits it, start its loader.
ResultCode UpdateSequence::SaveAndCheckSensor() {
  Status(text::kSavingSettings);
  TalkToSensor(connection_);
  ResultCode r = keeper_.SaveSettings();
  // The reading starts afresh: whatever is held now, this run heard.
  sensorRead_ = true;
  versionBefore_ = connection_.Settings().version;
  if (r < 0) {
    if (const ResultCode fault = TellPortFailure(text::kCapSettings)) return fault;
  }
  if (r < 0 && loaderFoundWaiting_) {
    // A sensor left in its loader answers nothing; retrying cannot help.
    ErrorOK(Fill(text::kLoaderWaitingNoSettings), text::kCapLoader, MessageKind::Error);
    return kRunLoaderWaitingNoSettings;
  }
  if (r == kRunSettingsNotSaved) {
    // The sensor answered: the computer's fault, told as such. Going on
    // without a copy on disk would risk the sensor's calibration.
    const FileFailure& failure = keeper_.LastFileFailure();
    ErrorOK(Fill(text::kSettingsNotSaved,
                 {{"{file}", failure.path},
                  {"{reason}", failure.why ? failure.why.text : std::string("no reason given by the system")},
                  {"{advice}", FileAdvice(failure, settings.orChooseDataFolder)}}),
            text::kCapDataFolder, MessageKind::Error);
    return r;
  }
  if (r < 0) {
    if (!settings.factoryMode && !settings.repMode) {
      ErrorOK(Fill(text::kSettingsNotRead), text::kCapSettings, MessageKind::Error);
      return r;
    }
    if (!AskOK(Fill(text::kSettingsRetrieveQuestion), text::kCapSettingsRetrieve)) return kRunCancelled;
    // The run goes on without this run's snapshot; the restore then takes
    // settings saved earlier, chosen as for a sensor in its loader, never a
    // file another sensor's run left in the shared data folder by chance.
    bool found = false;
    const ResultCode chosen = keeper_.ChooseRecoverySettings(&found, true);
    if (chosen < 0) return chosen;
  }
  if (keeper_.RestoreOnly()) return kResultOK;

  Sdi12Sensor& sdi = connection_.Sensor();
  FillInstrumentInfo(host_.ImageType(), static_cast<std::int32_t>(sdi.Settings().version), info_);
  if (!VersionRangeAccepted()) return kRunWrongFirmwareVersion;

  if (static_cast<std::uint32_t>(info_.versionNumber) > settings.updaterFirmwareVersion) {
    if (!AskOK(Fill(text::kNewerFirmware), text::kCapNewerFirmware)) return kRunCancelled;
  }

  if (!SensorTypeMatches(static_cast<SensorType>(settings.selectedSensorType), sdi.Settings().type)) {
    const std::string reported = GetSensorName(sdi.Settings().type);
    if (!AskOK(Fill(text::kWrongSensorType, {{"{reportedName}", reported}}), text::kCapWrongSensor))
      return kRunCancelled;
  }

  SetBar(kBarLoaderStart);
  Status(text::kStartingLoader);
  // The last point at which stopping leaves the sensor running its firmware;
  // once its loader is started it stays there until an update finishes.
  if (!keepGoing_) return kRunCancelled;
  r = sdi.StartLoader();
  if (r == kErrSDINoLoader) {
    ErrorOK(std::string(text::kNoLoader) + text::kNoLoaderTail, text::kCapLoader, MessageKind::Error);
    return kRunNoLoader;
  }
  if (r < 0) {
    if (const ResultCode fault = TellPortFailure(text::kCapLoader)) return fault;
    ErrorOK(Fill(text::kLoaderUnreachable), text::kCapLoader, MessageKind::Error);
    return kRunLoaderUnreachable;
  }
  inLoader_ = true;
  return kResultOK;
}

bool UpdateSequence::VersionRangeAccepted() {
  if (!info_.checkVersionRange) return true;
  const auto version = static_cast<std::uint32_t>(info_.versionNumber);
  std::string message;
  if (version > static_cast<std::uint32_t>(info_.maxVersion)) {
    message = Fill(text::kVersionTooNew, {{"{version}", VersionText(version)},
                                          {"{maxVersion}", VersionText(info_.maxVersion)}});
  } else if (version < static_cast<std::uint32_t>(info_.minVersion)) {
    message = Fill(text::kVersionTooOld, {{"{version}", VersionText(version)},
                                          {"{minVersion}", VersionText(info_.minVersion)}});
  } else {
    return true;
  }
  if (settings.factoryMode || settings.repMode) {
    return AskOK(message + text::kForceUpdate, text::kCapWrongFirmware);
  }
  ErrorOK(message, text::kCapWrongFirmware, MessageKind::Error);
  return false;
}

// Steps 8 to 12: attach, erase, upload, restart.
ResultCode UpdateSequence::ProgramSensor() {
  // The loader runs from here on, whoever started it.
  inLoader_ = true;
  ResultCode r = host_.Attach();
  if (r < 0) {
    if (const ResultCode fault = TellPortFailure(text::kCapLoader)) return fault;
    ErrorOK(Fill(text::kLoaderUnreachable), text::kCapLoader, MessageKind::Error);
    return kRunLoaderUnreachable;
  }
  // Stopping here leaves the loader attached and nothing erased: the next run
  // finds it active and goes on from the settings file, as after any
  // interruption of the loader's work.
  if (!keepGoing_) return kRunCancelled;
  // From here on the sensor is left in its loader: the person is told so,
  // and where its settings are, whatever stopped the run.
  auto loaderFailure = [this](ResultCode code, const char* caption) {
    if (const ResultCode fault = TellPortFailure(caption)) return fault;
    const TextValues values = {{"{code}", std::to_string(code)}, {"{settingsFile}", keeper_.SettingsKeptIn()}};
    std::string waits = Fill(text::kPortGoneSensorWaits, values);
    if (files::Exists(keeper_.SettingsKeptIn())) waits += Fill(text::kSettingsFileKept, values);
    // A stop the person asked for is no fault of the sensor.
    if (code == kErrStopped) {
      ErrorOK(Fill(text::kStoppedInLoader) + waits, text::kCapStopped, MessageKind::Warning);
    } else {
      ErrorOK(Fill(text::kLoaderStepFailed, values) + waits, caption, MessageKind::Error);
    }
    return code;
  };

  StepBar(kBarStep);
  Status(text::kErasing);
  flashTouched_ = true;
  r = host_.EraseInfo(info_.infoStart, info_.infoSegments, info_.infoSegmentSize, info_.longAddresses);
  if (r < 0) return loaderFailure(r, text::kCapInfoErase);
  r = host_.EraseFlash(info_.flashStart, info_.flashEnd, info_.longAddresses);
  if (r < 0) return loaderFailure(r, text::kCapFlashErase);

  dialog_.StartUpload();
  Status(text::kUploading);
  DelayMs(kPauseBeforeUploadMs);
  r = host_.SendFirmware(info_.longAddresses);
  if (r < 0) return loaderFailure(r, text::kCapUpload);

  Status(text::kRestarting);
  r = host_.SendVectors();
  if (r < 0) return loaderFailure(r, text::kCapUpload);
  restarted_ = true;
  return kResultOK;
}

// Steps 13 to 16: check the new firmware, put the settings and type back.
ResultCode UpdateSequence::CheckAndRestore() {
  SetBar(kBarRestarted);
  StepBar(kBarStep);
  Status(text::kCheckingFirmware);
  ResultCode r = CheckNewFirmware(connection_, *loan_);
  if (r < 0) {
    if (const ResultCode fault = TellPortFailure(text::kCapFirmware)) return fault;
  }
  if (r == kErrSDIFirmwareCorrupt) {
    ErrorOK(Fill(text::kFirmwareCorrupt), text::kCapFirmware, MessageKind::Error);
    return kRunFirmwareCorrupt;
  }
  if (r < 0) {
    ErrorOK(Fill(text::kFirmwareUnverified, {{"{code}", std::to_string(r)}}), text::kCapFirmware,
            MessageKind::Error);
    return r;
  }

  restore_.AfterUpdate();
  return LetTheLineGo();
}

// The comm device back in command mode, then the port let go (the loan ends).
ResultCode UpdateSequence::LetTheLineGo() {
  StepBar(kBarStep);
  loan_->GiveBack();
  return kResultOK;
}

}  // namespace zorv
