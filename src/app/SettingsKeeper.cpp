#include "SettingsKeeper.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "Platform.h"

#include "FileLock.h"
#include "Files.h"
#include "Sdi12Constants.h"
#include "SettingsFile.h"
#include "WholeFile.h"
#include "Sdi12Sensor.h"
#include "InstrumentConnection.h"

namespace zorv {

namespace {
// The vendor and model at the start of an identification; the version after
// them changes with the firmware.
bool SameModel(const std::string& a, const std::string& b) {
  return a.compare(0, kIdentityModelChars, b, 0, kIdentityModelChars) == 0;
}

// True when an unfinished snapshot holds the values of this settings text.
bool HeldAsUnfinishedSnapshot(const SettingsStore& store, const std::string& text) {
  SensorSnapshot earlier;
  if (!SettingsStore::Parse(text, &earlier)) return false;
  for (const auto& s : store.Unfinished()) {
    if (SettingsStore::SameValues(s, earlier)) return true;
  }
  return false;
}

// Unfinished snapshots of this sensor whose values it holds right now were
// kept for nothing (their run stopped before anything was erased): they go
// into the history, so they never stand beside another sensor's as a
// candidate. Only this sensor's: two sensors may share a serial number (or
// have none) and hold the same address and calibration, so the values and
// the model say too little. The whole identification must be this sensor's,
// and the port this run's, since a sensor waiting in its loader on another
// port cannot say who it is and finishes from its snapshot.
void RetireSnapshotsHeldBySensor(const SettingsStore& store, const std::string& port, const std::string& settingsText,
                                 LogFile* log) {
  SensorSnapshot now;
  if (!SettingsStore::Parse(settingsText, &now)) return;
  for (const auto& s : store.Unfinished()) {
    if (s.port == port && s.identity == now.identity && SettingsStore::SameValues(s, now)) {
      store.Retire(s.path, log);
    }
  }
}

}  // namespace

SettingsKeeper::SettingsKeeper(const UpdateSettings& settings, InstrumentConnection& connection, RunDialog& dialog, LogFile* log)
    : settings_(settings), connection_(connection), dialog_(dialog), log_(log) {}

void SettingsKeeper::Begin(const std::string& settingsFilePath) {
  settingsFilePath_ = settingsFilePath;
  snapshotPath_.clear();
  restoreSource_.clear();
  earlierSettingsPath_.clear();
  noSettingsToRestore_ = false;
  restoreOnly_ = false;
  presentAddress_ = kSDIDefaultAddress;
  fileFailure_ = {};
}

SettingsStore SettingsKeeper::Store() const { return SettingsStore(settings_.dataFolder, settings_.productName); }

// A value damaged on its way from the sensor would be saved as its own and
// written back after the erase, with nothing left to tell it: a snapshot
// counts once two readings in a row agree, at most kSnapshotReadings in all.
ResultCode SettingsKeeper::SaveSteadySettings(const std::string& path, std::string* text) {
  SensorSettings previous;
  for (std::uint32_t reading = 1;; ++reading) {
    const ResultCode r = connection_.SaveSettings(path.c_str());
    // The sensor answered and the computer failed: that is no sensor's
    // fault, and retrying the sensor cannot help.
    if (r < 0 && connection_.FileError()) return FileFailed(path, connection_.FileError());
    if (r < 0) return r;
    const SensorSettings& now = connection_.Settings();
    if (reading > 1 && now.SavesAs(previous)) {
      // The file of the reading that agreed is the snapshot's text.
      int readError = 0;
      if (!ReadWholeFile(path, text, kAnyFileSize, &readError)) return FileFailed(path, SystemErrorOfErrno(readError));
      return r;
    }
    if (reading >= kSnapshotReadings) break;
    if (reading > 1) {
      LogMessage(log_, kLogError, kModuleHost, "Two readings of the sensor's settings differ; reading them again");
    }
    previous = now;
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
ResultCode SettingsKeeper::SaveSettings() {
  const SettingsStore store = Store();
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
  ResultCode r = SaveSteadySettings(fresh, &now);
  if (r < 0) {
    // Whatever a reading that was not confirmed wrote is no copy to keep.
    files::Remove(fresh);
    return r;
  }
  if (connection_.Sensor().SerialNumberRefused()) {
    LogMessage(log_, kLogError, kModuleHost,
               "The sensor keeps no serial number (it refuses \"?X#!\"); none will be written back");
  }

  std::string offered;
  const std::string offeredPath = EarlierSettingsSource(&offered);
  if (!offeredPath.empty() && offered != now && AdoptEarlierSettings(offered, offeredPath)) {
    // The product's file holds what goes back into this sensor.
    if (hadEarlier) files::Remove(fresh);
    if (offeredPath != settingsFilePath_) r = connection_.WriteInfoFile(settingsFilePath_.c_str());
    if (r < 0 && connection_.FileError()) return FileFailed(settingsFilePath_, connection_.FileError());
    if (store.IsUnfinished(offeredPath)) {
      snapshotPath_ = offeredPath;
    } else if (!KeepSnapshot()) {
      return kRunSettingsNotSaved;
    }
    return r < 0 ? r : kResultOK;
  }

  // An earlier file already kept as its sensor's snapshot needs no copy.
  // The earlier file may be the only copy of a calibration: it is never
  // replaced unless its copy is safely kept.
  if (hadEarlier && now != earlier && !HeldAsUnfinishedSnapshot(store, earlier)) {
    const ResultCode kept = KeepEarlierSettings(earlier);
    if (kept < 0) {
      files::Remove(fresh);
      return kept;
    }
  }
  if (hadEarlier) {
    if (const std::error_code ec = files::Rename(fresh, settingsFilePath_)) {
      LogMessage(log_, kLogError, kModuleHost, "Could not put the saved settings in place as %s (error %d)",
                 settingsFilePath_.c_str(), ec.value());
      files::Remove(fresh);
      return FileFailed(settingsFilePath_, SystemErrorOf(ec));
    }
  }
  RetireSnapshotsHeldBySensor(store, settings_.commPortName, now, log_);
  if (!KeepSnapshot()) return kRunSettingsNotSaved;
  return r;
}

// The settings an earlier, unfinished update saved for this sensor, when it
// reports what an erased memory gives where they differ, or what that
// update's restore could not make it hold: the file the person
// named; else the one such unfinished snapshot taken on this port. The
// product's file, which runs on other ports share, serves only when no
// snapshot is kept at all (a file of an earlier version). Empty when there
// is none, or more than one could be this sensor's.
std::string SettingsKeeper::EarlierSettingsSource(std::string* text) const {
  if (!settings_.settingsFile.empty()) {
    return ReadWholeFile(settings_.settingsFile, text) && SettingsNotPutBack(*text) ? settings_.settingsFile : "";
  }
  const SettingsStore store = Store();
  const std::vector<SensorSnapshot> all = store.Unfinished();
  if (all.empty()) {
    return ReadWholeFile(settingsFilePath_, text) && SettingsNotPutBack(*text) ? settingsFilePath_ : "";
  }
  std::string found;
  for (const auto& s : all) {
    std::string candidate;
    if (s.port != settings_.commPortName || !ReadWholeFile(s.path, &candidate) || !SettingsNotPutBack(candidate))
      continue;
    if (!found.empty()) return {};
    found = s.path;
    *text = candidate;
  }
  return found;
}

// This run's snapshot, kept as this sensor's. Without it a sensor found in
// its loader later could not be told from another's: false, and the run
// stops before anything is erased.
bool SettingsKeeper::KeepSnapshot() {
  std::string text;
  int readError = 0;
  if (!ReadWholeFile(settingsFilePath_, &text, kAnyFileSize, &readError)) {
    FileFailed(settingsFilePath_, SystemErrorOfErrno(readError));
    return false;
  }
  const SettingsStore store = Store();
  FileFailure failure;
  snapshotPath_ = store.Keep(text, settings_.commPortName, log_, &failure);
  if (snapshotPath_.empty()) {
    FileFailed(failure.path.empty() ? store.Folder() : failure.path, failure.why);
    return false;
  }
  return true;
}

ResultCode SettingsKeeper::FileFailed(const std::string& path, const SystemError& why) {
  fileFailure_ = FileFailure{path, why};
  LogMessage(log_, kLogError, kModuleHost, "Could not save the sensor's settings in %s",
             DescribeFailure(fileFailure_).c_str());
  return kRunSettingsNotSaved;
}

// A sensor in its loader cannot say who it is. The settings it is finished
// with are the file the person named; else the one unfinished snapshot, or
// the one taken on this port; else the person chooses. Nothing is guessed
// between two sensors. Without snapshots the product's file serves, as it
// always has.
ResultCode SettingsKeeper::ChooseRecoverySettings(bool* found, bool thisPortOnly) {
  *found = false;
  restoreSource_.clear();
  if (!settings_.settingsFile.empty()) {
    restoreSource_ = settings_.settingsFile;
    *found = files::Exists(restoreSource_);
    return kResultOK;
  }
  const SettingsStore store = Store();
  const std::vector<SensorSnapshot> all = store.Unfinished();
  std::vector<SensorSnapshot> here;
  for (const auto& s : all) {
    if (s.port == settings_.commPortName) here.push_back(s);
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
    const int chosen = dialog_.Ui().Choose(dialog_.Fill(text::kWhichSensorQuestion), text::kCapWhichSensor, lines);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= candidates.size()) {
      if (!listed.empty()) listed.pop_back();
      dialog_.ErrorOK(dialog_.Fill(text::kWhichSensor, {{"{candidates}", listed}}), text::kCapWhichSensor, MessageKind::Error);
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
  *found = files::Exists(settingsFilePath_);
  if (thisPortOnly && !all.empty()) {
    LogMessage(log_, kLogError, kModuleHost, "No saved settings of this sensor to restore from");
    noSettingsToRestore_ = true;
    *found = false;
  }
  return kResultOK;
}

const std::string& SettingsKeeper::SettingsKeptIn() const {
  const SettingsStore store = Store();
  return store.IsUnfinished(snapshotPath_) ? snapshotPath_ : RestoreSource();
}

const std::string& SettingsKeeper::RestoreSource() const {
  return restoreSource_.empty() ? settingsFilePath_ : restoreSource_;
}

// After a run whose sensor got its settings back: its snapshot goes into the
// history. A snapshot of a run that failed stays until its sensor is restored
// from it, or saved again with the same values.
void SettingsKeeper::FinishSnapshots(bool settingsRestored) {
  const SettingsStore store = Store();
  FileLock folderLock;
  folderLock.Lock(store.LockPath());
  if (settingsRestored) {
    for (const std::string* path : {&snapshotPath_, &restoreSource_}) {
      if (path == &restoreSource_ && restoreSource_ == snapshotPath_) break;
      if (!store.IsUnfinished(*path)) continue;
      // A sensor found in its loader cannot say who it is; the one snapshot
      // it was finished from may have been taken on another port, where
      // another sensor may wait in its loader for just that snapshot. It
      // stays for a run there, unless the person named it.
      SensorSnapshot kept;
      if (*path == settings_.settingsFile || (SettingsStore::Read(*path, &kept) && kept.port == settings_.commPortName)) {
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
    SensorSettings wentBack = connection_.Settings();
    if (connection_.SerialNumberReplaced()) wentBack.serialNumber = *connection_.SerialNumberReplaced();
    SensorSnapshot product;
    if (SettingsStore::Read(settingsFilePath_, &product) && SettingsStore::SameValues(product, wentBack)) {
      files::Remove(settingsFilePath_);
    }
  }
}

// True when the sensor reports, in every value where it differs from the
// earlier file, what an erased information memory gives, or a value the
// earlier run wrote and the sensor was found not holding: the earlier run got
// past the erase and did not (or not wholly) put the settings back. Any other
// difference may be a different sensor, or a change made since.
bool SettingsKeeper::SettingsNotPutBack(const std::string& earlier) const {
  SensorSnapshot saved;
  if (!SettingsStore::Parse(earlier, &saved)) return false;
  const SensorSettings& now = connection_.Settings();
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

// Asks whether the earlier file's values go back into the sensor. On OK they
// become this run's snapshot; a sensor that already runs this firmware and
// passes its self-check only gets them back, without being reprogrammed.
bool SettingsKeeper::AdoptEarlierSettings(const std::string& earlier, const std::string& path) {
  Sdi12Sensor& sdi = connection_.Sensor();
  SensorSnapshot saved;
  SettingsStore::Parse(earlier, &saved);
  const std::string question =
      dialog_.Fill(text::kRestoreEarlierQuestion, {{"{now}", saved.notHeld != 0 ? text::kSensorNotHoldingRestore
                                                                         : text::kSensorReportsErased},
                                           {"{nowAddress}", std::string(1, sdi.Settings().address)},
                                           {"{nowSerialNumber}", sdi.Settings().serialNumber},
                                           {"{nowCalibration}", sdi.Settings().calibration},
                                           {"{address}", std::string(1, saved.address)},
                                           {"{serialNumber}", saved.serialNumber},
                                           {"{calibration}", saved.calibration},
                                           {"{settingsFile}", path}});
  if (!dialog_.AskOK(question, text::kCapRestoreEarlier)) return false;

  presentAddress_ = sdi.Settings().address;
  SensorSettings taken;
  if (SettingsFile::Parse(earlier, &taken, log_) >= 0) connection_.HoldSaved(taken);
  LogMessage(log_, kLogProgress, kModuleHost, "Taking the settings saved in %s back into the sensor", path.c_str());
  if (sdi.Settings().version == settings_.updaterFirmwareVersion && sdi.CheckFirmware() == kResultOK) {
    LogMessage(log_, kLogProgress, kModuleHost, "The sensor already runs firmware %s: restoring its settings only",
               VersionText(sdi.Settings().version).c_str());
    restoreOnly_ = true;
  }
  return true;
}

ResultCode SettingsKeeper::KeepEarlierSettings(const std::string& earlier) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  platform::LocalTime(t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string folder = files::FolderOf(settingsFilePath_);
  std::string path = files::Join(folder, settings_.productName + kEarlierSettingsInfix + stamp + ".txt");
  for (int n = 2; files::Exists(path); ++n)
    path = files::Join(folder,
                       settings_.productName + kEarlierSettingsInfix + stamp + "-" + std::to_string(n) + ".txt");
  SystemError why;
  if (SettingsFile(path).WriteWhole(earlier, &why) < 0) {
    LogMessage(log_, kLogError, kModuleHost, "Could not keep the earlier settings file as %s", path.c_str());
    return FileFailed(path, why);
  }
  earlierSettingsPath_ = path;
  dialog_.ErrorOK(dialog_.Fill(text::kEarlierSettingsKept, {{"{earlierFile}", path}}), text::kCapEarlierSettings,
          MessageKind::Warning);
  return kResultOK;
}


// A sensor left holding values its restore wrote and it never took (each
// damaged on the way in every time) reports neither its own settings nor an
// erased memory; the next run would save those values as its own. Its
// snapshot notes which ones, so the next run on this port offers it back.
bool SettingsKeeper::NoteSettingsNotHeld(unsigned notHeld) {
  const SettingsStore store = Store();
  if (notHeld == 0 || !store.IsUnfinished(snapshotPath_)) return false;
  FileLock folderLock;
  folderLock.Lock(store.LockPath());
  if (!store.MarkNotHeld(snapshotPath_, notHeld, log_)) return false;
  LogMessage(log_, kLogError, kModuleHost, "The sensor does not hold every setting restored (%u); noted in %s",
             notHeld, snapshotPath_.c_str());
  return true;
}

}  // namespace zorv
