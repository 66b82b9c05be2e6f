// The device work of an update run: comm device preparation, then the sensor's
// programming and the restore of its settings. Each failure is told to the
// user once, here, and returned; the run frame only cleans up.
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform.h"

#include "UpdateRun.h"
#include "FileLock.h"
#include "LineSteps.h"
#include "SDI12Constants.h"
#include "ZorvBSLHost.h"
#include "ZorvSDI12.h"
#include "ZorvSerial.h"
#include "Zorv_protocol.h"

namespace zorv {

namespace {
bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return !in.bad();
}
}  // namespace

ResultCode UpdateRun::Sequence() {
  ResultCode r = ConnectAndCheckDevice();
  if (r < 0) return r;
  bool loaderMustBeStarted = true;
  r = PrepareSensor(&loaderMustBeStarted);
  if (r < 0) return r;
  if (loaderMustBeStarted) {
    r = SaveAndCheckSensor();
    if (r < 0) return r;
    if (restoreOnly_) return RestoreWithoutUpdate();
  }
  r = ProgramSensor();
  if (r < 0) return r;
  return CheckAndRestore();
}

// Steps 1 to 3: connect, check the comm device and its battery.
ResultCode UpdateRun::ConnectAndCheckDevice() {
  ResultCode r = proto_->ZPConnect(settings.commPortName.c_str(), static_cast<std::int8_t>(kConnectBaudIndex),
                                   kConnectSerialTries, &info_);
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
    } else {
      message = Fill(text::kUnableToConnect) + Fill(text::kErrorCodeLine, {{"{code}", std::to_string(r)}});
    }
    ErrorOK(message, text::kCapConnection, MessageKind::Error);
    return kRunConnectFailed;
  }

  const std::string deviceName = info_.displayName;
  const int typeCode = proto_->deviceSettings.typeCode;
  if (typeCode == kDeviceTypeQuickhand) {
    // Without a revision there is none to show: a blank stands in.
    char revision = kNoHardwareRevision;
    const ResultCode hv = proto_->vadro->ReadHardwareRevision(&revision);
    const auto version = static_cast<std::uint32_t>(proto_->deviceSettings.versionNumber);
    const bool accepted = hv == kResultOK && proto_->deviceSettings.versionNumber >= 0 &&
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
  r = proto_->ZPCheckBattery(&percent);
  if (r >= 1 && percent < kMinBatteryPercent) {
    ErrorOK(text::kBatteryLow, text::kCapBattery, MessageKind::Error);
    return kRunBatteryLow;
  }
  return kResultOK;
}

// Steps 4 to 6: let the loader host onto the line and see whether the
// sensor's loader is already running (an interrupted update leaves it so).
ResultCode UpdateRun::PrepareSensor(bool* loaderMustBeStarted) {
  StepBar(kBarStep);
  loan_->Lend(true, kHandOffRetries);

  ResultCode r = ProbeLoader(*proto_, *host_, settings.commPortName);
  if (r == kErrLoaderActive || r == kErrLoaderWaiting) {
    bool found = false;
    const ResultCode chosen = ChooseRecoverySettings(&found);
    if (chosen < 0) return chosen;
    if (r == kErrLoaderActive || found) {
      // An update that was cut off after it started the loader: the sensor
      // can no longer say what its settings are, but the earlier run saved
      // them. A loader still waiting for its attach waits for ever.
      LogMessage(log_, kLogError, kModuleHost, "Found the loader %s; finishing the update from %s",
                 r == kErrLoaderActive ? "active" : "waiting", RestoreSource().c_str());
      *loaderMustBeStarted = false;
    } else {
      loaderFoundWaiting_ = true;
      LeaveWaitingLoader(*proto_);
    }
  }

  proto_->instrumentType = static_cast<std::int8_t>(kBuildInstrumentType);
  FillInstrumentInfo(host_->ImageType(), kImageVersionForPrep, info_);
  return kResultOK;
}

// Step 7: save the sensor's settings, check the image fits it, start its loader.
ResultCode UpdateRun::SaveAndCheckSensor() {
  Status(text::kSavingSettings);
  TalkToSensor(*proto_);
  ResultCode r = SaveSettings();
  if (r < 0 && loaderFoundWaiting_) {
    // A sensor left in its loader answers nothing; retrying cannot help.
    ErrorOK(Fill(text::kLoaderWaitingNoSettings), text::kCapLoader, MessageKind::Error);
    return kRunLoaderWaitingNoSettings;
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
    const ResultCode chosen = ChooseRecoverySettings(&found, true);
    if (chosen < 0) return chosen;
  }
  if (restoreOnly_) return kResultOK;

  ZorvSDI12& sdi = *proto_->sdi12;
  FillInstrumentInfo(host_->ImageType(), static_cast<std::int32_t>(sdi.version), info_);
  if (!VersionRangeAccepted()) return kRunWrongFirmwareVersion;

  if (static_cast<std::uint32_t>(info_.versionNumber) > settings.updaterFirmwareVersion) {
    if (!AskOK(Fill(text::kNewerFirmware), text::kCapNewerFirmware)) return kRunCancelled;
  }

  if (!SensorTypeMatches(static_cast<SensorType>(settings.selectedSensorType), sdi.sensorType)) {
    const std::string reported = GetSensorName(sdi.sensorType);
    if (!AskOK(Fill(text::kWrongSensorType, {{"{reportedName}", reported}}), text::kCapWrongSensor))
      return kRunCancelled;
  }

  SetBar(kBarLoaderStart);
  Status(text::kStartingLoader);
  // The last point at which stopping leaves the sensor running its firmware;
  // once its loader is started it stays there until an update finishes.
  if (!keepGoing_) return kRunCancelled;
  r = sdi.SDIInvokeZorvBSL();
  if (r == kErrSDINoLoader) {
    ErrorOK(std::string(text::kNoLoader) + text::kNoLoaderTail, text::kCapLoader, MessageKind::Error);
    return kRunNoLoader;
  }
  if (r < 0) {
    ErrorOK(Fill(text::kLoaderUnreachable), text::kCapLoader, MessageKind::Error);
    return kRunLoaderUnreachable;
  }
  return kResultOK;
}

// A value damaged on its way from the sensor would be saved as its own and
// written back after the erase, with nothing left to tell it: a snapshot
// counts once two readings in a row agree, at most kSnapshotReadings in all.
ResultCode UpdateRun::SaveSteadySettings(const std::string& path, std::string* text) {
  std::string previous;
  for (std::uint32_t reading = 1;; ++reading) {
    const ResultCode r = proto_->ZPSaveInfo(path.c_str());
    if (r < 0) return r;
    if (!ReadWholeFile(path, text)) return kErrFileAccessDenied;
    if (reading > 1 && *text == previous) return r;
    if (reading >= kSnapshotReadings) break;
    if (reading > 1) {
      LogMessage(log_, kLogError, kModuleHost, "Two readings of the sensor's settings differ; reading them again");
    }
    previous = *text;
  }
  LogMessage(log_, kLogError, kModuleHost, "No two readings of the sensor's settings agreed");
  return kErrNotUnderstood;
}

// Takes the snapshot. A settings file left by an earlier run may be the only
// copy of the sensor's calibration (a run cut off after the erase but before
// the restore leaves the sensor with its defaults), so the fresh snapshot
// goes beside it and the earlier file is never overwritten before it is
// either taken back or kept under a name of its own. Runs sharing the data
// folder take their turns here.
ResultCode UpdateRun::SaveSettings() {
  SettingsStore store(settings.dataFolder, settings.productName);
  FileLock folderLock;  // let go on every way out
  const int lockError = folderLock.Lock(store.LockPath());
  if (lockError != 0) {
    LogMessage(log_, kLogError, kModuleHost, "Could not lock %s (error %d); going on without it",
               store.LockPath().c_str(), lockError);
  }
  std::string earlier;
  const bool hadEarlier = ReadWholeFile(settingsFilePath_, &earlier);
  const std::string fresh = hadEarlier ? settingsFilePath_ + kFreshSettingsSuffix : settingsFilePath_;
  std::string now;
  std::error_code ec;
  ResultCode r = SaveSteadySettings(fresh, &now);
  if (r < 0) {
    // Whatever a reading that was not confirmed wrote is no copy to keep.
    std::filesystem::remove(fresh, ec);
    return r;
  }
  if (proto_->sdi12->serialNumberRefused) {
    LogMessage(log_, kLogError, kModuleHost,
               "The sensor keeps no serial number (it refuses \"?X#!\"); none will be written back");
  }

  std::string offered;
  const std::string offeredPath = EarlierSettingsSource(&offered);
  if (!offeredPath.empty() && offered != now && AdoptEarlierSettings(offered, offeredPath)) {
    // The product's file holds what goes back into this sensor.
    if (hadEarlier) std::filesystem::remove(fresh, ec);
    if (offeredPath != settingsFilePath_) r = proto_->WriteInfoFile(settingsFilePath_.c_str());
    if (store.IsUnfinished(offeredPath)) {
      snapshotPath_ = offeredPath;
    } else {
      KeepSnapshot();
    }
    return r < 0 ? r : kResultOK;
  }

  // An earlier file already kept as its sensor's snapshot needs no copy.
  if (hadEarlier && now != earlier && !HeldAsUnfinishedSnapshot(earlier)) KeepEarlierSettings(earlier);
  if (hadEarlier) {
    std::filesystem::rename(fresh, settingsFilePath_, ec);
    if (ec) {
      LogMessage(log_, kLogError, kModuleHost, "Could not put the saved settings in place as %s (error %d)",
                 settingsFilePath_.c_str(), ec.value());
      std::filesystem::remove(fresh, ec);
      return kErrFileAccessDenied;
    }
  }
  RetireSnapshotsHeldBySensor(now);
  KeepSnapshot();
  return r;
}

// Unfinished snapshots of this sensor whose values it holds right now were
// kept for nothing (their run stopped before anything was erased): they go
// into the history, so they never stand beside another sensor's as a
// candidate. Only this sensor's: two sensors may share a serial number (or
// have none) and hold the same address and calibration, so the values and
// the model say too little. The whole identification must be this sensor's,
// and the port this run's, since a sensor waiting in its loader on another
// port cannot say who it is and finishes from its snapshot.
void UpdateRun::RetireSnapshotsHeldBySensor(const std::string& settingsText) {
  SensorSnapshot now;
  if (!SettingsStore::Parse(settingsText, &now)) return;
  const SettingsStore store(settings.dataFolder, settings.productName);
  for (const auto& s : store.Unfinished()) {
    if (s.port == settings.commPortName && s.identity == now.identity && SettingsStore::SameValues(s, now)) {
      store.Retire(s.path, log_);
    }
  }
}

// The settings an earlier, unfinished update saved for this sensor, when it
// reports what an erased memory gives where they differ, or what that
// update's restore could not make it hold: the file the person
// named; else the one such unfinished snapshot taken on this port. The
// product's file, which runs on other ports share, serves only when no
// snapshot is kept at all (a file of an earlier version). Empty when there
// is none, or more than one could be this sensor's.
std::string UpdateRun::EarlierSettingsSource(std::string* text) {
  if (!settings.settingsFile.empty()) {
    return ReadWholeFile(settings.settingsFile, text) && SettingsNotPutBack(*text) ? settings.settingsFile : "";
  }
  const SettingsStore store(settings.dataFolder, settings.productName);
  const std::vector<SensorSnapshot> all = store.Unfinished();
  if (all.empty()) {
    return ReadWholeFile(settingsFilePath_, text) && SettingsNotPutBack(*text) ? settingsFilePath_ : "";
  }
  std::string found;
  for (const auto& s : all) {
    std::string candidate;
    if (s.port != settings.commPortName || !ReadWholeFile(s.path, &candidate) || !SettingsNotPutBack(candidate))
      continue;
    if (!found.empty()) return {};
    found = s.path;
    *text = candidate;
  }
  return found;
}

bool UpdateRun::HeldAsUnfinishedSnapshot(const std::string& text) {
  SensorSnapshot earlier;
  if (!SettingsStore::Parse(text, &earlier)) return false;
  const SettingsStore store(settings.dataFolder, settings.productName);
  for (const auto& s : store.Unfinished()) {
    if (SettingsStore::SameValues(s, earlier)) return true;
  }
  return false;
}

// This run's snapshot, kept as this sensor's.
void UpdateRun::KeepSnapshot() {
  std::string text;
  if (!ReadWholeFile(settingsFilePath_, &text)) return;
  const SettingsStore store(settings.dataFolder, settings.productName);
  snapshotPath_ = store.Keep(text, settings.commPortName, log_);
}

// A sensor in its loader cannot say who it is. The settings it is finished
// with are the file the person named; else the one unfinished snapshot, or
// the one taken on this port; else the person chooses. Nothing is guessed
// between two sensors. Without snapshots the product's file serves, as it
// always has.
ResultCode UpdateRun::ChooseRecoverySettings(bool* found, bool thisPortOnly) {
  *found = false;
  restoreSource_.clear();
  if (!settings.settingsFile.empty()) {
    restoreSource_ = settings.settingsFile;
    *found = std::filesystem::exists(restoreSource_);
    return kResultOK;
  }
  const SettingsStore store(settings.dataFolder, settings.productName);
  const std::vector<SensorSnapshot> all = store.Unfinished();
  std::vector<SensorSnapshot> here;
  for (const auto& s : all) {
    if (s.port == settings.commPortName) here.push_back(s);
  }
  const SensorSnapshot* pick = all.size() == 1 && !thisPortOnly ? &all[0] : here.size() == 1 ? &here[0] : nullptr;
  if (!pick && (thisPortOnly ? here.size() > 1 : all.size() > 1)) {
    const std::vector<SensorSnapshot>& candidates = here.empty() ? all : here;
    std::vector<std::string> lines;
    std::string listed;
    for (const auto& c : candidates) {
      lines.push_back(SettingsStore::Describe(c));
      listed += "  " + lines.back() + "\n";
    }
    const int chosen = ui_.Choose(Fill(text::kWhichSensorQuestion), text::kCapWhichSensor, lines);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= candidates.size()) {
      if (!listed.empty()) listed.pop_back();
      ErrorOK(Fill(text::kWhichSensor, {{"{candidates}", listed}}), text::kCapWhichSensor, MessageKind::Error);
      return kRunWhichSensor;
    }
    pick = &candidates[static_cast<std::size_t>(chosen)];
  }
  if (pick) {
    restoreSource_ = pick->path;
    snapshotPath_ = pick->path;
    *found = true;
    return kResultOK;
  }
  // The product's file, which runs on other ports share, stands in only
  // where no snapshot is kept at all (a file of an earlier version).
  *found = std::filesystem::exists(settingsFilePath_);
  if (thisPortOnly && !all.empty()) {
    LogMessage(log_, kLogError, kModuleHost, "No saved settings of this sensor to restore from");
    noSettingsToRestore_ = true;
    *found = false;
  }
  return kResultOK;
}

const std::string& UpdateRun::SettingsKeptIn() const {
  const SettingsStore store(settings.dataFolder, settings.productName);
  return store.IsUnfinished(snapshotPath_) ? snapshotPath_ : RestoreSource();
}

const std::string& UpdateRun::RestoreSource() const {
  return restoreSource_.empty() ? settingsFilePath_ : restoreSource_;
}

// After a run whose sensor got its settings back: its snapshot goes into the
// history. A snapshot of a run that failed stays until its sensor is restored
// from it, or saved again with the same values.
void UpdateRun::FinishSnapshots() {
  const SettingsStore store(settings.dataFolder, settings.productName);
  FileLock folderLock;
  folderLock.Lock(store.LockPath());
  if (SettingsRestored()) {
    for (const std::string* path : {&snapshotPath_, &restoreSource_}) {
      if (path == &restoreSource_ && restoreSource_ == snapshotPath_) break;
      if (!store.IsUnfinished(*path)) continue;
      // A sensor found in its loader cannot say who it is; the one snapshot
      // it was finished from may have been taken on another port, where
      // another sensor may wait in its loader for just that snapshot. It
      // stays for a run there, unless the person named it.
      SensorSnapshot kept;
      if (*path == settings.settingsFile || (SettingsStore::Read(*path, &kept) && kept.port == settings.commPortName)) {
        store.Retire(*path, log_);
      } else {
        LogMessage(log_, kLogError, kModuleHost,
                   "Kept the snapshot %s, taken on %s: a sensor waiting in its loader there may need it",
                   path->c_str(), kept.port.c_str());
      }
    }
    // The product's file goes when it holds what went back into this sensor;
    // another sensor's values in it stay. A replaced serial number went back
    // in place of the one the file was saved with.
    SensorSnapshot wentBack = HeldSettings();
    if (proto_->serialNumberReplaced) wentBack.serialNumber = *proto_->serialNumberReplaced;
    SensorSnapshot product;
    if (SettingsStore::Read(settingsFilePath_, &product) && SettingsStore::SameValues(product, wentBack)) {
      std::error_code ec;
      std::filesystem::remove(settingsFilePath_, ec);
    }
  }
}

// True when the sensor reports, in every value where it differs from the
// earlier file, what an erased information memory gives, or a value the
// earlier run wrote and the sensor was found not holding: the earlier run got
// past the erase and did not (or not wholly) put the settings back. Any other
// difference may be a different sensor, or a change made since.
bool UpdateRun::SettingsNotPutBack(const std::string& earlier) {
  SensorSnapshot saved;
  if (!SettingsStore::Parse(earlier, &saved)) return false;
  const SensorSnapshot now = HeldSettings();
  if (!saved.identity.empty() && now.identity.size() >= kIdentityModelChars && !SameModel(saved.identity, now.identity))
    return false;
  auto explained = [&saved](const std::string& nowValue, const std::string& savedValue, unsigned setting) {
    return nowValue.empty() || nowValue == savedValue || (saved.notHeld & setting) != 0;
  };
  const bool addressExplained = now.address == saved.address || now.address == kSDIDefaultAddress ||
                                (saved.notHeld & kSettingAddress) != 0;
  return !SettingsStore::SameValues(now, saved) && addressExplained &&
         explained(now.serialNumber, saved.serialNumber, kSettingSerialNumber) &&
         explained(now.calibration, saved.calibration, kSettingCalibration) &&
         explained(now.calibration2, saved.calibration2, kSettingCalibration);
}

// What the SDI-12 layer holds now, as a snapshot.
SensorSnapshot UpdateRun::HeldSettings() const {
  const ZorvSDI12& held = *proto_->sdi12;
  SensorSnapshot s;
  s.identity = held.identification.data();
  s.address = held.address;
  s.serialNumber = held.serialNumber.data();
  s.calibration = held.calibration.data();
  s.calibration2 = held.calibration2.data();
  return s;
}

// The vendor and model at the start of an identification; the version after
// them changes with the firmware.
bool UpdateRun::SameModel(const std::string& a, const std::string& b) {
  return a.compare(0, kIdentityModelChars, b, 0, kIdentityModelChars) == 0;
}

// Asks whether the earlier file's values go back into the sensor. On OK they
// become this run's snapshot; a sensor that already runs this firmware and
// passes its self-check only gets them back, without being reprogrammed.
bool UpdateRun::AdoptEarlierSettings(const std::string& earlier, const std::string& path) {
  ZorvSDI12& sdi = *proto_->sdi12;
  SensorSnapshot saved;
  SettingsStore::Parse(earlier, &saved);
  const std::string question =
      Fill(text::kRestoreEarlierQuestion, {{"{now}", saved.notHeld != 0 ? text::kSensorNotHoldingRestore
                                                                         : text::kSensorReportsErased},
                                           {"{nowAddress}", std::string(1, sdi.address)},
                                           {"{nowSerialNumber}", sdi.serialNumber.data()},
                                           {"{nowCalibration}", sdi.calibration.data()},
                                           {"{address}", std::string(1, saved.address)},
                                           {"{serialNumber}", saved.serialNumber},
                                           {"{calibration}", saved.calibration},
                                           {"{settingsFile}", path}});
  if (!AskOK(question, text::kCapRestoreEarlier)) return false;

  presentAddress_ = sdi.address;
  Zorv_protocol::ParseInfoText(earlier.c_str(), &sdi, log_);
  LogMessage(log_, kLogError, kModuleHost, "Taking the settings saved in %s back into the sensor", path.c_str());
  if (sdi.version == settings.updaterFirmwareVersion && sdi.SDICheckBinary() == kResultOK) {
    LogMessage(log_, kLogError, kModuleHost, "The sensor already runs firmware %s: restoring its settings only",
               VersionText(sdi.version).c_str());
    restoreOnly_ = true;
  }
  return true;
}

void UpdateRun::KeepEarlierSettings(const std::string& earlier) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  platform::LocalTime(t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::filesystem::path folder = std::filesystem::path(settingsFilePath_).parent_path();
  std::string path = (folder / (settings.productName + kEarlierSettingsInfix + stamp + ".txt")).string();
  for (int n = 2; std::filesystem::exists(path); ++n)
    path = (folder / (settings.productName + kEarlierSettingsInfix + stamp + "-" + std::to_string(n) + ".txt")).string();
  if (!WriteFileWhole(path, earlier)) {
    LogMessage(log_, kLogError, kModuleHost, "Could not keep the earlier settings file as %s", path.c_str());
    return;
  }
  earlierSettingsPath_ = path;
  ErrorOK(Fill(text::kEarlierSettingsKept, {{"{earlierFile}", path}}), text::kCapEarlierSettings,
          MessageKind::Warning);
}

bool UpdateRun::VersionRangeAccepted() {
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
ResultCode UpdateRun::ProgramSensor() {
  ResultCode r = host_->BSLAttach();
  if (r < 0) {
    ErrorOK(Fill(text::kLoaderUnreachable), text::kCapLoader, MessageKind::Error);
    return kRunLoaderUnreachable;
  }
  // Stopping here leaves the loader attached and nothing erased: the next run
  // finds it active and goes on from the settings file, as after any
  // interruption of the loader's work.
  if (!keepGoing_) return kRunCancelled;
  auto loaderFailure = [this](ResultCode code, const char* caption) {
    ErrorOK(Fill(text::kLoaderStepFailed, {{"{code}", std::to_string(code)}}), caption, MessageKind::Error);
    return code;
  };

  StepBar(kBarStep);
  Status(text::kErasing);
  r = host_->BSLEraseINFO(info_.infoStart, info_.infoSegments, info_.infoSegmentSize, info_.longAddresses);
  if (r < 0) return loaderFailure(r, text::kCapInfoErase);
  r = host_->BSLEraseFlash(info_.flashStart, info_.flashEnd, info_.longAddresses);
  if (r < 0) return loaderFailure(r, text::kCapFlashErase);

  progressLevel_ = kProgressLevelUploadStart;
  SetBar(kBarUploadStart);
  Status(text::kUploading);
  DelayMs(kPauseBeforeUploadMs);
  r = host_->BSLSendFirmware(info_.longAddresses);
  if (r < 0) return loaderFailure(r, text::kCapUpload);

  Status(text::kRestarting);
  r = host_->BSLSendVectors();
  if (r < 0) return loaderFailure(r, text::kCapUpload);
  return kResultOK;
}

// Steps 13 to 16: check the new firmware, put the settings and type back.
ResultCode UpdateRun::CheckAndRestore() {
  SetBar(kBarRestarted);
  ui_.PumpMessages();
  StepBar(kBarStep);
  Status(text::kCheckingFirmware);
  ResultCode r = CheckNewFirmware(*proto_, *loan_);
  if (r == kErrSDIFirmwareCorrupt) {
    ErrorOK(Fill(text::kFirmwareCorrupt), text::kCapFirmware, MessageKind::Error);
    return kRunFirmwareCorrupt;
  }
  if (r < 0) {
    ErrorOK(Fill(text::kFirmwareUnverified, {{"{code}", std::to_string(r)}}), text::kCapFirmware,
            MessageKind::Error);
    return r;
  }

  StepBar(kBarStep);
  Status(text::kRestoring);
  ResultCode restored = noSettingsToRestore_ ? kErrFileNotFound : proto_->ZPRestoreInfo(RestoreSource().c_str());
  if (Answered(restored)) restored = ConfirmSettings(RestoredSettings());
  TakeRestoreResult(restored);
  WriteSensorType();
  return LetTheLineGo();
}

// A restore the sensor took part in: done, or an address it moved to that is
// not the one asked for (a damaged "aAb!" moves it all the same).
bool UpdateRun::Answered(ResultCode restored) { return restored >= 0 || restored == kErrNotUnderstood; }

unsigned UpdateRun::RestoredSettings() const {
  return proto_->sdi12->serialNumberWrite < 0 ? kSettingsRestored & ~kSettingSerialNumber : kSettingsRestored;
}

// A setting damaged on its way into the sensor is confirmed with "OK" all the
// same, and the next run would save it as the sensor's own: what the sensor
// reads back decides, and what it does not hold is written again.
ResultCode UpdateRun::ConfirmSettings(unsigned what) {
  ZorvSDI12& sdi = *proto_->sdi12;
  const auto type = static_cast<SensorType>(settings.selectedSensorType);
  for (std::uint32_t check = 1;; ++check) {
    char present = 0;
    unsigned wrong = 0;
    const ResultCode r = sdi.SDICheckSensorSettings(what, type, &present, &wrong);
    restoreLeftWrong_ = r >= 0 ? 0 : wrong;
    if (r >= 0 || check >= kRestoreChecks) return r;
    LogMessage(log_, kLogError, kModuleHost, "The sensor does not hold every setting written (%u, %d); writing again",
               wrong, r);
    if (wrong & kSettingAddress) sdi.SDISetSensorAddress(sdi.address, present);
    if (wrong & kSettingSerialNumber) sdi.SDISetSensorSN();
    if (wrong & kSettingCalibration) sdi.SDISetSensorCalibration(nullptr);
    if (wrong & kSettingType) sdi.SDISetSensorType(type);
  }
}

void UpdateRun::WriteSensorType() {
  ResultCode r = proto_->sdi12->SDISetSensorType(static_cast<SensorType>(settings.selectedSensorType));
  if (r >= 0) r = ConfirmSettings(kSettingType);
  if (r < 0) {
    ErrorOK(Fill(text::kSensorTypeFailed, {{"{code}", std::to_string(r)}}), text::kCapSettings,
            MessageKind::Error);
  }
}

// The comm device back in command mode, then the port let go (the loan ends).
ResultCode UpdateRun::LetTheLineGo() {
  StepBar(kBarStep);
  loan_->GiveBack();
  return kResultOK;
}

// A sensor that lost its settings after an update that did not finish, and
// already runs this firmware: only the settings go back.
ResultCode UpdateRun::RestoreWithoutUpdate() {
  SetBar(kBarRestarted);
  Status(text::kRestoring);
  ZorvSDI12& sdi = *proto_->sdi12;
  // The factory's replacement goes in here as on an update's restore.
  proto_->ReplaceHeldSerialNumber();
  ResultCode restored = sdi.SDIRestoreSensorSettings(presentAddress_);
  if (Answered(restored)) restored = ConfirmSettings(RestoredSettings());
  TakeRestoreResult(restored);
  // The type is put back as the update would have; never onto a sensor of
  // another kind.
  if (SensorTypeMatches(static_cast<SensorType>(settings.selectedSensorType), sdi.sensorType)) WriteSensorType();
  return LetTheLineGo();
}

// What the person is told about the restore. A serial number that was not
// written back does not fail the restore, but the erase took the sensor's
// copy: the file keeps it, and the person hears of it after the run.
void UpdateRun::TakeRestoreResult(ResultCode r) {
  if (r < 0) {
    restoreFailed_ = true;
    std::string message = Fill(text::kRestoreFailed, {{"{code}", std::to_string(r)}});
    if (std::filesystem::exists(RestoreSource())) message += Fill(text::kSettingsFileKept);
    if (NoteSettingsNotHeld()) message += Fill(text::kRestoreOfferedAgain);
    ErrorOK(message, text::kCapSettings, MessageKind::Error);
    return;
  }
  serialNumberWrite_ = proto_->sdi12->serialNumberWrite;
  if (serialNumberWrite_ < 0) {
    serialNumberNotRestored_ = true;
    LogMessage(log_, kLogError, kModuleHost, "The serial number \"%s\" was not written back (%d); it stays in %s",
               proto_->sdi12->serialNumber.data(), serialNumberWrite_, RestoreSource().c_str());
  }
}

// A sensor left holding values its restore wrote and it never took (each
// damaged on the way in every time) reports neither its own settings nor an
// erased memory; the next run would save those values as its own. Its
// snapshot notes which ones, so the next run on this port offers it back.
bool UpdateRun::NoteSettingsNotHeld() {
  const unsigned notHeld = restoreLeftWrong_ & kSettingsRestored;
  const SettingsStore store(settings.dataFolder, settings.productName);
  if (notHeld == 0 || !store.IsUnfinished(snapshotPath_)) return false;
  FileLock folderLock;
  folderLock.Lock(store.LockPath());
  if (!store.MarkNotHeld(snapshotPath_, notHeld, log_)) return false;
  LogMessage(log_, kLogError, kModuleHost, "The sensor does not hold every setting restored (%u); noted in %s",
             notHeld, snapshotPath_.c_str());
  return true;
}

void UpdateRun::ShowCalibrationNotice() {
  std::string caption, message;
  if (CalibrationNotice(info_.typeRow, &caption, &message)) ErrorOK(message, caption, MessageKind::Warning);
}

}  // namespace zorv
