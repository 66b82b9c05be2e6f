#include "UpdateRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "Files.h"
#include "Platform.h"
#include "Sdi12Constants.h"
#include "SettingsStore.h"
#include "CommDevice.h"
#include "LoaderHost.h"
#include "Sdi12Sensor.h"
#include "SerialPort.h"
#include "InstrumentConnection.h"

namespace zorv {

std::string VersionText(std::uint32_t version) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%02u", version / 100, version % 100);
  return buf;
}

UpdateRun::UpdateRun(LogFile* log, UpdateUI& ui)
    : log_(log),
      ui_(ui),
      connection_(std::make_unique<InstrumentConnection>(log)),
      host_(std::make_unique<LoaderHost>(log, connection_->Port())),
      dialog_(ui, log, settings_, [this]() -> const std::string& { return keeper_.RestoreSource(); }),
      context_{settings_, *connection_, *host_, loan_, dialog_, keepGoing_, log},
      keeper_(settings_, *connection_, dialog_, log),
      restore_(settings_, *connection_, keeper_, dialog_, log),
      sequence_(context_, keeper_, restore_) {
  settings_.caption = settings_.productName + kCaptionSuffix;
  // Called while the loader host erases and uploads; false stops it.
  host_->SetProgressHook([this](std::uint32_t, std::uint32_t done, ProgressPhase phase, char kind) {
    // The commands the report stands for: the erase's segments, or the
    // upload's "W" frames, planned from the image at the upload's start.
    TransferStep step;
    if (kind == kProgressErase) {
      step = EraseStep(sequence_.Info().flashStart, sequence_.Info().flashEnd, done);
    } else if (kind == kProgressWrite) {
      if (done == 0 && phase == ProgressPhase::Running) uploadPlan_ = PlanUpload(host_->Image().Text(), host_->ImageLength());
      step = UploadStep(uploadPlan_, done);
    }
    ui_.SetTransferRate(timeLeft_.Report(kind, step, phase, NowMs()));
    dialog_.LoaderReport(kind);
    // The step that ended the phase carried its last figures; after it
    // nothing is being erased or uploaded.
    if (phase == ProgressPhase::Ended) ui_.SetTransferRate(TransferRate{});
    return keepGoing_.load();
  });
  dialog_.SetUploadLength(host_->ImageLength());
}

UpdateRun::~UpdateRun() = default;

ResultCode UpdateRun::ConstructorResult() const { return host_->Status(); }

std::string UpdateRun::ImageTitle() const { return host_->ImageTitle(); }

ResultCode UpdateRun::LoadFirmwareFile(const std::string& path) {
  // A run reads the image, its version and its name until it ends: it
  // programs the image it started with or none.
  if (running_) {
    LogMessage(log_, kLogError, kModuleHost, "Not loading %s: an update is running", path.c_str());
    return kRunImageInUse;
  }
  const ResultCode r = host_->LoadImage(path.c_str());
  if (r < 0) return r;
  // From now on the runs program this image: its version is the one the
  // "Newer Firmware" question compares with, and its instrument is what the
  // messages and the settings file are named after.
  settings_.productName = GetInstrumentName(host_->ImageType());
  settings_.updaterFirmwareVersion = static_cast<std::uint32_t>(host_->ImageVersion());
  dialog_.SetUploadLength(host_->ImageLength());
  imageFile_ = path;
  return r;
}

std::string ConstructorErrorText(ResultCode r, const std::string& caption) {
  const char* head = r == kErrOutOfMemory ? text::kOutOfMemory
                     : r == kErrImageCorrupt ? text::kImageCorrupt
                                             : text::kUnexpectedStartError;
  const char* advice = r == kErrImageCorrupt ? text::kReinstallApp : text::kRestartApp;
  return FillText(std::string(head) + advice, {{"{caption}", caption}, {"{code}", std::to_string(r)}});
}

namespace {

// Loading a firmware file gives these codes of its own; any other failure
// is the negated system error of reading the file.
bool FileLoadSystemError(ResultCode r) {
  return r < 0 && r != kErrNotTIText && r != kErrOutOfMemory && r != kRunImageInUse;
}

// Faults of the file's name or rights: trying again cannot help.
bool FileNotReadable(int error) {
  return error == ENOENT || error == ENOTDIR || error == EISDIR || error == EACCES || error == EPERM;
}

}  // namespace

std::string FirmwareFileErrorText(ResultCode r, const std::string& path, const std::string& caption) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const char* pattern = r == kErrNotTIText      ? text::kFileNotFirmware
                        : r == kErrOutOfMemory ? text::kFileOutOfMemory
                        : r == kRunImageInUse  ? text::kFileDuringUpdate
                                               : text::kFileNotOpened;
  std::string reason;
  if (FileLoadSystemError(r) && FileNotReadable(-r)) {
    pattern = text::kFileNotReadable;
    reason = SystemErrorOfErrno(-r).text;
  }
  return FillText(pattern, {{"{fileName}", fileName},
                            {"{caption}", caption},
                            {"{code}", std::to_string(r)},
                            {"{reason}", reason}});
}

std::string FirmwareFileErrorName(ResultCode r) {
  if (!FileLoadSystemError(r)) return ResultName(r, ResultLayer::Loader);
  const SystemError why = SystemErrorOfErrno(-r);
  return "system error " + std::to_string(-r) + (why.text.empty() ? std::string() : " (" + why.text + ")");
}

bool CalibrationNotice(int typeRow, std::string* caption, std::string* message) {
  switch (typeRow) {
    case kNoticeRowThermix:
      *caption = text::kCapThermix;
      *message = text::kThermixNotice;
      return true;
    case kNoticeRowSC26:
      *caption = text::kCapSC26;
      *message = text::kSC26Notice;
      return true;
    case kNoticeRowStomix:
      *caption = text::kCapStomix;
      *message = std::string(text::kStomixNotice) + kMakerWebSite + kSupportLiteraturePath;
      return true;
    default:
      return false;
  }
}

void UpdateRun::ReportConstructorError() {
  const ResultCode r = ConstructorResult();
  ErrorOK(ConstructorErrorText(r, settings_.caption), text::kCapLaunch, MessageKind::Error);
  LogMessage(log_, kLogError, kModuleFrmMain, "HostBSL class got an constructor error (%d)", r);
}

void UpdateRun::ErrorOK(const std::string& message, const std::string& caption, MessageKind kind) {
  dialog_.ErrorOK(message, caption, kind);
}

void UpdateRun::Begin(const std::string& settingsFilePath) {
  keeper_.Begin(settingsFilePath);
  running_ = true;
  ui_.SetRunning(true);
  keepGoing_ = true;
  restore_.Begin();
  settingsFileKept_ = false;
  elapsedSeconds_ = 0;
  restoreOnlyRun_ = false;
  startedAt_ = std::time(nullptr);
  timeLeft_.Reset();
  dialog_.SetBar(0);
  ui_.SetConnectLabel(dialog_.Fill(text::kDoNotDisconnect));
  // Nothing of an earlier run may pass for this one's device or snapshot.
  connection_->SetDeviceIdentity(SettingsRecord{});
  connection_->ForgetSnapshot();
  // The same replacement as an update's restore writes, from the same place.
  connection_->SetSerialNumberReplacement(settings_.newSerialNumber);
  sequence_.Begin();
  neverEnded_ = RunsThatNeverEnded();
}

std::vector<SensorSnapshot> UpdateRun::RunsThatNeverEnded() const {
  const SettingsStore store(settings_.dataFolder, settings_.productName);
  std::vector<SensorSnapshot> found;
  std::vector<UpdateRecord> records;
  bool recordRead = false;
  for (const SensorSnapshot& s : store.Unfinished()) {
    if (s.port != settings_.commPortName) continue;
    if (!recordRead) {
      records = UpdateHistory(settings_.dataFolder, kDefaultProductName).Read();
      recordRead = true;
    }
    const std::string name = files::FileNameOf(s.path);
    const bool named = std::any_of(records.begin(), records.end(), [&](const UpdateRecord& rec) {
      return !rec.snapshot.empty() && files::FileNameOf(rec.snapshot) == name;
    });
    if (!named) found.push_back(s);
  }
  return found;
}

void UpdateRun::RecordRunsThatNeverEnded(ResultCode r) {
  // Only a run that held the port knows that no other run is using those
  // snapshots right now.
  if (neverEnded_.empty() || sequence_.DeviceInfo().displayName[0] == '\0') return;
  const SettingsStore store(settings_.dataFolder, settings_.productName);
  const UpdateHistory history(settings_.dataFolder, kDefaultProductName);
  for (const SensorSnapshot& s : neverEnded_) {
    UpdateRecord rec;
    // That run's start is known to within its first steps: when it saved
    // the sensor's settings.
    rec.date = s.saved;
    rec.port = s.port;
    rec.identification = s.identity;
    rec.serialNumber = s.serialNumber;
    rec.address = std::string(1, s.address);
    rec.name = kNeverEnded;
    rec.snapshot = s.path;
    const bool stillKept = store.IsUnfinished(s.path);
    std::string how = "the run of " + record_.date + " (" + record_.code + " " + record_.name;
    // A snapshot no longer unfinished served this run, or was found held
    // by the sensor; one still unfinished waits for its sensor.
    if (!stillKept && r > 0 && SettingsRestored()) {
      how += ") ended it; the sensor holds its settings";
    } else if (!stillKept) {
      how += ") ended it; its snapshot went into the history";
    } else {
      how += ") found it; its settings stay kept in the snapshot";
    }
    rec.endedBy = how;
    LogMessage(log_, kLogError, kModuleHost, "An earlier run on %s, which saved the settings at %s, never ended; %s",
               s.port.c_str(), s.saved.c_str(), how.c_str());
    SystemError why;
    if (history.Append(rec, log_, &why) < 0) {
      TellRecordFailure(history, why);
      return;
    }
  }
  neverEnded_.clear();
}

void UpdateRun::TellRecordFailure(const UpdateHistory& history, const SystemError& why) {
  ui_.Notice(dialog_.Fill(text::kRecordNotWritten,
                          {{"{file}", history.Path()}, {"{reason}", why ? why.text : std::string("no reason given")}}),
             text::kCapRecord);
}

ResultCode UpdateRun::Finish(ResultCode r, std::uint32_t start, const std::function<Ending()>& succeeded) {
  const std::optional<SensorSettings> sensor = SensorOfThisRun();
  if (r < 0) {
    ui_.HideStatus();
    dialog_.SetBar(0);
    if (loan_) {
      loan_.reset();  // command mode, the port back from the loader host, disconnect
    } else {
      // A restore-only run that never opened the port has no loan to end.
      connection_->Disconnect();
    }
    ui_.SetConnectLabel(dialog_.Fill(text::kConnectProduct));
    settingsFileKept_ = files::Exists(SettingsKeptIn());
  } else {
    if (loan_) loan_->GiveBack();  // an update gave it back already, as its last step
    elapsedSeconds_ = (NowMs() - start) / 1000;
    const Ending ending = succeeded();
    dialog_.SetBar(kBarMax);
    ui_.StatusStep(dialog_.Fill(ending.status, {{"{seconds}", std::to_string(elapsedSeconds_)}}));
    ui_.Beep();
    LogMessage(log_, ending.logLevel, kModuleHost, "Finished %s in %d seconds", ending.what,
               static_cast<int>(elapsedSeconds_));
    restore_.TellSerialNumberNotRestored();
    settingsFileKept_ = files::Exists(SettingsKeptIn());
    ui_.SetConnectLabel(dialog_.Fill(text::kMayDisconnect));
  }
  loan_.reset();
  // Every run leaves its line, whatever its end; a record that cannot be
  // written is logged and told, and changes nothing of the run.
  // A run that succeeded records the seconds its success line named.
  record_ = MakeRecord(r, r < 0 ? (NowMs() - start) / 1000 : elapsedSeconds_, sensor);
  const UpdateHistory history(settings_.dataFolder, kDefaultProductName);
  SystemError recordFailure;
  if (history.Append(record_, log_, &recordFailure) < 0) {
    TellRecordFailure(history, recordFailure);
  } else {
    RecordRunsThatNeverEnded(r);
  }
  dialog_.TellLogFailure();
  settings_.newSerialNumber.clear();
  connection_->SetSerialNumberReplacement({});
  // The run's end as the person sees it: the window ready for the next one.
  running_ = false;
  ui_.SetRunning(false);
  return r;
}

ResultCode UpdateRun::Run() {
  Begin(files::Join(settings_.dataFolder, settings_.productName + kSettingsFileSuffix));
  dialog_.Status(text::kConnecting);
  const std::uint32_t start = NowMs();
  if (!settings_.newSerialNumber.empty())
    LogMessage(log_, kLogError, kModuleHost, "This run replaces the sensor's serial number with \"%s\"",
               settings_.newSerialNumber.c_str());

  loan_.emplace(*connection_, *host_);
  return Finish(sequence_.Run(), start, [this] {
    std::string caption, message;
    if (sequence_.Info().calibrationNotice && CalibrationNotice(sequence_.Info().typeRow, &caption, &message)) {
      dialog_.ErrorOK(message, caption, MessageKind::Warning);
    }
    // The settings file may be the only copy of the sensor's calibration and
    // serial number: it goes only when the restore put them back.
    keeper_.FinishSnapshots(SettingsRestored());
    // A run that did not put the settings back is no clean success: its
    // status line says where they are.
    const bool restoreOnly = keeper_.RestoreOnly();
    const bool failed = restore_.Failed();
    return Ending{restoreOnly ? (failed ? text::kRestoreNotDone : text::kSuccessRestoredOnly)
                              : (failed ? text::kSuccessSettingsNotRestored : text::kSuccess),
                  restoreOnly ? "restoring device settings" : "updating device",
                  restoreOnly ? kLogProgress : kLogError};
  });
}

ResultCode UpdateRun::RestoreSettings(const std::string& path, bool removeWhenRestored) {
  Begin(path);
  restoreOnlyRun_ = true;
  const std::uint32_t start = NowMs();
  connection_->SetInstrumentType(static_cast<std::int8_t>(kBuildInstrumentType));

  // The file first: a file that cannot be read leaves the sensor untouched.
  ResultCode r = connection_->ReadInfoFile(path.c_str());
  if (r < 0) {
    dialog_.ErrorOK(dialog_.Fill(text::kRestoreFileUnreadable, {{"{code}", std::to_string(r)}}), text::kCapSettings,
                    MessageKind::Error);
    r = kRunSettingsFileUnreadable;
  }
  if (r >= 0) {
    dialog_.Status(text::kConnecting);
    r = sequence_.ConnectAndCheckDevice();
  }
  // The port is lent as for an update once it is open: a restore that never
  // reached the comm device has nothing to send it on its way out.
  if (connection_->Device().IsConnected()) loan_.emplace(*connection_, *host_);
  if (r >= 0) r = restore_.FromFile();

  return Finish(r, start, [&] {
    if (SettingsRestored()) {
      const SettingsStore store(settings_.dataFolder, settings_.productName);
      if (store.IsUnfinished(path)) {
        store.Retire(path, log_);
      } else if (removeWhenRestored) {
        files::Remove(path);
      }
    }
    return Ending{text::kRestoredFromFile, "restoring device settings", kLogProgress};
  });
}

std::optional<SensorSettings> UpdateRun::SensorOfThisRun() const {
  if (sequence_.SensorRead()) {
    const SensorSettings& heard = connection_->Settings();
    if (heard.identity.empty()) return std::nullopt;
    return heard;
  }
  if (sequence_.FinishingFromSavedSettings() || restoreOnlyRun_) {
    SensorSnapshot saved;
    if (SettingsStore::Read(keeper_.RestoreSource(), &saved)) return static_cast<SensorSettings>(saved);
  }
  return std::nullopt;
}

UpdateRecord UpdateRun::MakeRecord(ResultCode r, std::uint32_t seconds,
                                   const std::optional<SensorSettings>& sensor) const {
  UpdateRecord rec;
  std::tm local{};
  if (platform::LocalTime(startedAt_, &local)) {
    char date[kHistoryDateLength + 1];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    rec.date = date;
  }
  rec.port = settings_.commPortName;
  const InstrumentInfo& device = sequence_.DeviceInfo();
  if (device.displayName[0] != '\0') {
    rec.commDevice = device.displayName;
    if (device.versionNumber > 0) rec.commDeviceFirmware = VersionText(static_cast<std::uint32_t>(device.versionNumber));
  }
  if (sensor) {
    rec.identification = sensor->identity;
    rec.serialNumber = sensor->serialNumber;
    rec.address = std::string(1, sensor->address);
  }
  const std::uint32_t before = sequence_.VersionBefore();
  if (before > 0) rec.firmwareBefore = VersionText(before);
  if (r > 0 && !restoreOnlyRun_ && !keeper_.RestoreOnly()) {
    rec.firmwareAfter = settings_.updaterFirmwareVersion > 0 ? VersionText(settings_.updaterFirmwareVersion) : "";
  } else if (!sequence_.FlashTouched()) {
    rec.firmwareAfter = rec.firmwareBefore;  // nothing was erased
  }

  if (!restoreOnlyRun_) {
    rec.image = imageFile_.empty() ? ImageTitle() + " (carried)"
                                   : files::FileNameOf(imageFile_);
  }
  rec.mode = restoreOnlyRun_          ? "restore-only"
             : settings_.factoryMode ? "-factory"
             : settings_.repMode     ? "-rep"
                                     : "normal";
  rec.code = std::to_string(r);
  rec.name = ResultName(r, ResultLayer::App);
  rec.settingsRestored = r > 0 && SettingsRestored() ? "yes" : "no";
  if (settingsFileKept_) rec.snapshot = SettingsKeptIn();
  // A replaced serial number: the sensor held the replacement when it was
  // heard last; the line names the one it had as well.
  if (connection_->SerialNumberReplaced()) {
    rec.serialNumberAfter = rec.serialNumber;
    rec.serialNumber = *connection_->SerialNumberReplaced();
  }
  rec.seconds = std::to_string(seconds);
  return rec;
}

}  // namespace zorv
