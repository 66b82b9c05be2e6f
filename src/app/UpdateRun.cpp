#include "UpdateRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "BSLConstants.h"
#include "LineSteps.h"
#include "SDI12Constants.h"
#include "ZorvBSLHost.h"
#include "ZorvSDI12.h"
#include "ZorvSerial.h"
#include "Zorv_protocol.h"

namespace zorv {

std::string FillText(const std::string& pattern, const TextValues& values) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size();) {
    bool replaced = false;
    if (pattern[i] == '{') {
      for (const auto& [key, value] : values) {
        if (pattern.compare(i, key.size(), key) == 0) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += pattern[i++];
  }
  return out;
}

std::string VersionText(std::uint32_t version) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%02u", version / 100, version % 100);
  return buf;
}

UpdateRun::UpdateRun(ZorvLog* log, UpdateUI& ui) : log_(log), ui_(ui) {
  settings.caption = settings.productName + kCaptionSuffix;
  proto_ = std::make_unique<Zorv_protocol>(log);
  host_ = std::make_unique<ZorvBSLHost>(log, proto_->Port());
  host_->SetProgressHook(
      [this](std::uint32_t total, std::uint32_t done, int phase, char kind) {
        return LoaderProgress(total, done, phase, kind);
      });
  const std::uint32_t length = host_->ImageLength();
  progressIncrement_ = length ? kProgressUploadSpan / static_cast<float>(length) : 0.0f;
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
  const ResultCode r = host_->BSLLoadTIFile(path.c_str());
  if (r < 0) return r;
  // From now on the runs program this image: its version is the one the
  // "Newer Firmware" question compares with, and its instrument is what the
  // messages and the settings file are named after.
  settings.productName = GetInstrumentName(host_->ImageType());
  settings.updaterFirmwareVersion = static_cast<std::uint32_t>(host_->ImageVersion());
  progressStep_ = kProgressStep;
  if (host_->ImageLength())
    progressIncrement_ = kProgressUploadSpan / static_cast<float>(host_->ImageLength());
  return r;
}

std::string ConstructorErrorText(ResultCode r, const std::string& caption) {
  const char* head = r == kErrOutOfMemory ? text::kOutOfMemory
                     : r == kErrImageCorrupt ? text::kImageCorrupt
                                             : text::kUnexpectedStartError;
  return FillText(std::string(head) + text::kRestartApp, {{"{caption}", caption}, {"{code}", std::to_string(r)}});
}

std::string FirmwareFileErrorText(ResultCode r, const std::string& path, const std::string& caption) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const char* pattern = r == kErrNotTIText      ? text::kFileNotFirmware
                        : r == kErrOutOfMemory ? text::kFileOutOfMemory
                        : r == kRunImageInUse  ? text::kFileDuringUpdate
                                               : text::kFileNotOpened;
  return FillText(pattern, {{"{fileName}", fileName}, {"{caption}", caption}, {"{code}", std::to_string(r)}});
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
  ErrorOK(ConstructorErrorText(r, settings.caption), text::kCapLaunch, MessageKind::Error);
  LogMessage(log_, kLogError, kModuleFrmMain, "HostBSL class got an constructor error (%d)", r);
}

void UpdateRun::ErrorOK(const std::string& message, const std::string& caption, MessageKind kind) {
  ui_.ShowMessage(message, caption, kind);
  LogMessage(log_, kLogError, kModuleErrorOK, "%s", message.c_str());
}

std::string UpdateRun::PortText() const {
  return settings.portDescription.empty() ? settings.commPortName : settings.portDescription;
}

std::string UpdateRun::Fill(const char* pattern, TextValues extra) const {
  extra.emplace_back("{caption}", settings.caption);
  extra.emplace_back("{productName}", settings.productName);
  extra.emplace_back("{port}", PortText());
  extra.emplace_back("{settingsFile}", RestoreSource());
  return FillText(pattern, extra);
}

void UpdateRun::Status(const char* pattern) { ui_.StatusStep(Fill(pattern)); }

void UpdateRun::SetBar(int value) {
  bar_ = value < 0 ? 0 : (value > kBarMax ? kBarMax : value);
  ui_.SetProgress(bar_);
}

void UpdateRun::StepBar(int by) { SetBar(bar_ + by); }

void UpdateRun::WriteControlByte(char byte) {
  proto_->vadro->SendControl(byte);
}

bool UpdateRun::AskOK(const std::string& message, const std::string& caption) {
  return ui_.Ask(message, caption) == QuestionAnswer::OK;
}

bool UpdateRun::LoaderProgress(std::uint32_t, std::uint32_t, int, char kind) {
  if (kind == kBSLCmdErase) {
    StepBar(progressStep_);
  } else if (kind == kBSLCmdWrite) {
    progressLevel_ += progressIncrement_;
    SetBar(static_cast<int>(progressLevel_ + 0.5f));
  }
  ui_.PumpMessages();
  return keepGoing_;
}

void UpdateRun::ResetRunState() {
  running_ = true;
  ui_.SetRunning(true);
  keepGoing_ = true;
  restoreFailed_ = false;
  restoreLeftWrong_ = 0;
  serialNumberNotRestored_ = false;
  serialNumberWrite_ = 0;
  loaderFoundWaiting_ = false;
  restoreOnly_ = false;
  noSettingsToRestore_ = false;
  presentAddress_ = kSDIDefaultAddress;
  snapshotPath_.clear();
  restoreSource_.clear();
  settingsFileKept_ = false;
  earlierSettingsPath_.clear();
  elapsedSeconds_ = 0;
  SetBar(0);
  ui_.SetConnectLabel(Fill(text::kDoNotDisconnect));
  // Nothing of an earlier run may pass for this one's device or snapshot.
  proto_->deviceSettings = SettingsRecord{};
  proto_->snapshotTaken = false;
  proto_->serialNumberReplaced.reset();
  info_ = InstrumentInfo{};
}

void UpdateRun::EndRunning() {
  running_ = false;
  ui_.SetRunning(false);
}

void UpdateRun::EndRunSuccessfully(const char* statusPattern, const char* logWhat) {
  SetBar(kBarMax);
  ui_.StatusStep(Fill(statusPattern, {{"{seconds}", std::to_string(elapsedSeconds_)}}));
  ui_.Beep();
  ui_.PumpMessages();
  LogMessage(log_, kLogError, kModuleHost, "Finished %s in %d seconds", logWhat, static_cast<int>(elapsedSeconds_));
  if (serialNumberNotRestored_) {
    ErrorOK(Fill(text::kSerialNumberNotRestored, {{"{serialNumber}", proto_->sdi12->serialNumber.data()},
                                                   {"{code}", std::to_string(serialNumberWrite_)}}),
            text::kCapSerialNumber, MessageKind::Warning);
  }
  settingsFileKept_ = std::filesystem::exists(SettingsKeptIn());
  ui_.SetConnectLabel(Fill(text::kMayDisconnect));
}

ResultCode UpdateRun::Run() {
  settingsFilePath_ =
      (std::filesystem::path(settings.dataFolder) / (settings.productName + kSettingsFileSuffix)).string();
  ResetRunState();
  Status(text::kConnecting);
  const std::uint32_t start = NowMs();
  proto_->serialNumberReplacement = settings.newSerialNumber;
  if (!settings.newSerialNumber.empty())
    LogMessage(log_, kLogError, kModuleHost, "This run replaces the sensor's serial number with \"%s\"",
               settings.newSerialNumber.c_str());

  loan_.emplace(*proto_, *host_);
  const ResultCode r = Sequence();
  if (r < 0) {
    ui_.HideStatus();
    SetBar(0);
    loan_.reset();  // command mode, the port back from the loader host, disconnect
    ui_.SetConnectLabel(Fill(text::kConnectProduct));
    settingsFileKept_ = std::filesystem::exists(SettingsKeptIn());
  } else {
    elapsedSeconds_ = (NowMs() - start) / 1000;
    if (info_.calibrationNotice) ShowCalibrationNotice();
    // The settings file may be the only copy of the sensor's calibration and
    // serial number: it goes only when the restore put them back.
    FinishSnapshots();
    // A run that did not put the settings back is no clean success: its
    // status line says where they are.
    const char* status = restoreOnly_ ? (restoreFailed_ ? text::kRestoreNotDone : text::kSuccessRestoredOnly)
                                      : (restoreFailed_ ? text::kSuccessSettingsNotRestored : text::kSuccess);
    EndRunSuccessfully(status, restoreOnly_ ? "restoring device settings" : "updating device");
  }
  loan_.reset();
  settings.newSerialNumber.clear();
  proto_->serialNumberReplacement.clear();
  EndRunning();
  return r;
}

// The values read from a settings file put into the sensor: it is found at
// its present address, then the file's address, calibration and serial number
// go back.
ResultCode UpdateRun::WriteFileSettings() {
  ZorvSDI12& sdi = *proto_->sdi12;
  StepBar(kBarStep);
  Status(text::kRestoring);
  TalkToSensor(*proto_);
  // The identification read takes the sensor's present address into the
  // held one; the file's values are put back over it afterwards.
  ZorvSDI12 saved(nullptr, nullptr);
  saved.address = sdi.address;
  saved.calibration = sdi.calibration;
  saved.calibration2 = sdi.calibration2;
  saved.serialNumber = sdi.serialNumber;
  ResultCode r = sdi.SDIGetSensorVersion();
  if (r < 0) {
    ErrorOK(Fill(text::kRestoreNoSensor, {{"{code}", std::to_string(r)}}), text::kCapSettings,
            MessageKind::Error);
  } else {
    presentAddress_ = sdi.address;
    // The second calibration is written back only for the types that keep one.
    sdi.SDIGetSensorType();
    sdi.address = saved.address;
    sdi.calibration = saved.calibration;
    sdi.calibration2 = saved.calibration2;
    sdi.serialNumber = saved.serialNumber;
    if (!proto_->serialNumberReplacement.empty()) {
      LogMessage(log_, kLogError, kModuleHost, "This restore replaces the sensor's serial number with \"%s\"",
                 proto_->serialNumberReplacement.c_str());
    }
    proto_->ReplaceHeldSerialNumber();
    r = sdi.SDIRestoreSensorSettings(presentAddress_);
    TakeRestoreResult(r);
    if (r >= 0) r = kResultOK;
  }
  return r;
}

ResultCode UpdateRun::RestoreSettings(const std::string& path, bool removeWhenRestored) {
  settingsFilePath_ = path;
  ResetRunState();
  const std::uint32_t start = NowMs();
  // The same replacement as an update's restore writes, from the same place.
  proto_->serialNumberReplacement = settings.newSerialNumber;
  proto_->instrumentType = static_cast<std::int8_t>(kBuildInstrumentType);

  // The file first: a file that cannot be read leaves the sensor untouched.
  ResultCode r = proto_->ReadInfoFile(path.c_str());
  if (r < 0) {
    ErrorOK(Fill(text::kRestoreFileUnreadable, {{"{code}", std::to_string(r)}}), text::kCapSettings,
            MessageKind::Error);
    r = kRunSettingsFileUnreadable;
  }
  if (r >= 0) {
    Status(text::kConnecting);
    r = ConnectAndCheckDevice();
  }
  if (r >= 0) r = WriteFileSettings();

  if (r < 0) {
    ui_.HideStatus();
    SetBar(0);
    if (proto_->Port().IsOpen()) WriteControlByte(kByteCommandMode);
    proto_->ZPDisconnect();
    ui_.SetConnectLabel(Fill(text::kConnectProduct));
    settingsFileKept_ = std::filesystem::exists(settingsFilePath_);
  } else {
    WriteControlByte(kByteCommandMode);
    proto_->ZPDisconnect();
    elapsedSeconds_ = (NowMs() - start) / 1000;
    if (SettingsRestored()) {
      const SettingsStore store(settings.dataFolder, settings.productName);
      std::error_code ec;
      if (store.IsUnfinished(path)) {
        store.Retire(path, log_);
      } else if (removeWhenRestored) {
        std::filesystem::remove(settingsFilePath_, ec);
      }
    }
    EndRunSuccessfully(text::kRestoredFromFile, "restoring device settings");
  }
  settings.newSerialNumber.clear();
  proto_->serialNumberReplacement.clear();
  EndRunning();
  return r;
}

}  // namespace zorv
