// The device work of an update run: comm device preparation, then the sensor's
// programming and the restore of its settings. Each failure is told to the
// user once, here, and returned; the run frame only cleans up.
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "UpdateRun.h"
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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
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
    char answer[kHardwareVersionAnswerSize + 1] = {};
    std::uint32_t size = kHardwareVersionAnswerSize;
    const ResultCode hv = proto_->vadro->DeviceCommand(kHardwareVersionCommand, '>', kHardwareVersionTimeoutMs,
                                                       answer, &size, nullptr);
    // Without an answer there is no revision to show: a blank stands in.
    char revision = ' ';
    bool haveRevision = false;
    if (hv >= 1) {
      for (std::uint32_t i = 0; i < size && i < kHardwareVersionAnswerSize && answer[i]; ++i) {
        if (!IsBlank(answer[i])) {
          revision = answer[i];
          haveRevision = true;
          break;
        }
      }
    }
    const auto version = static_cast<std::uint32_t>(proto_->deviceSettings.versionNumber);
    const bool accepted = hv >= 1 && haveRevision && proto_->deviceSettings.versionNumber >= 0 &&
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

// Steps 4 to 6: lend the port to the loader host and see whether the sensor's
// loader is already running (an interrupted update leaves it so).
ResultCode UpdateRun::PrepareSensor(bool* loaderMustBeStarted) {
  StepBar(kBarStep);
  VADRO_Protocol& link = *proto_->vadro;
  ResultCode r = host_->BSLHandOff(link.handle, link.gReadBuffer, link.PortName(), true, kHandOffRetries);
  if (r < 0) {
    ErrorOK(Fill(text::kHandOffFailed), text::kCapLoader, MessageKind::Error);
    return r;
  }

  WriteControlByte(kByteTransparent);
  DelayMs(kPauseAfterTransparentMs);
  r = host_->BSLCheck(settings.commPortName.c_str(), kCheckBaud);
  if (r == kErrLoaderWaiting) {
    WriteControlByte(kByteCommandMode);
    DelayMs(kPauseAfterWaitingLoaderMs);
  } else if (r == kErrLoaderActive) {
    *loaderMustBeStarted = false;
  }

  proto_->instrumentType = static_cast<std::int8_t>(kBuildInstrumentType);
  FillInstrumentInfo(host_->ImageType(), kImageVersionForPrep, info_);
  return kResultOK;
}

// Step 7: save the sensor's settings, check the image fits it, start its loader.
ResultCode UpdateRun::SaveAndCheckSensor() {
  Status(text::kSavingSettings);
  WriteControlByte(kByteSdiMode);
  DelayMs(kPauseBeforeSaveMs);
  // A settings file left by an earlier run may be the only copy of the
  // sensor's calibration (a run that stopped after the erase but before the
  // restore leaves the sensor with its defaults). It is not overwritten with
  // different values without being kept.
  std::string earlier;
  const bool hadEarlier = ReadWholeFile(settingsFilePath_, &earlier);
  ResultCode r = proto_->ZPSaveInfo(settingsFilePath_.c_str());
  if (hadEarlier) {
    std::string now;
    if (!ReadWholeFile(settingsFilePath_, &now) || now != earlier) KeepEarlierSettings(earlier);
  }
  if (r < 0) {
    if (!settings.factoryMode && !settings.repMode) {
      ErrorOK(Fill(text::kSettingsNotRead), text::kCapSettings, MessageKind::Error);
      return r;
    }
    if (!AskOK(Fill(text::kSettingsRetrieveQuestion), text::kCapSettingsRetrieve)) return kRunCancelled;
  }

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
  if (r == kRunNoLoader) {
    ErrorOK(std::string(text::kNoLoader) + text::kNoLoaderTail, text::kCapLoader, MessageKind::Error);
    return kRunNoLoader;
  }
  if (r < 0) {
    ErrorOK(Fill(text::kLoaderUnreachable), text::kCapLoader, MessageKind::Error);
    return kRunLoaderUnreachable;
  }
  return kResultOK;
}

void UpdateRun::KeepEarlierSettings(const std::string& earlier) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::filesystem::path folder = std::filesystem::path(settingsFilePath_).parent_path();
  std::string path = (folder / (settings.productName + kEarlierSettingsInfix + stamp + ".txt")).string();
  for (int n = 2; std::filesystem::exists(path); ++n)
    path = (folder / (settings.productName + kEarlierSettingsInfix + stamp + "-" + std::to_string(n) + ".txt")).string();
  std::ofstream out(path, std::ios::binary);
  out << earlier;
  out.close();
  if (!out) {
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
  host_->BSLRelease();
  WriteControlByte(kByteSdiMode);
  StepBar(kBarStep);
  Status(text::kCheckingFirmware);
  DelayMs(kPauseBeforeCheckMs);
  ZorvSDI12& sdi = *proto_->sdi12;
  ResultCode r = sdi.SDICheckBinary();
  if (r == kRunFirmwareCorrupt) {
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
  r = proto_->ZPRestoreInfo(settingsFilePath_.c_str());
  if (r < 0) {
    restoreFailed_ = true;
    std::string message = Fill(text::kRestoreFailed, {{"{code}", std::to_string(r)}});
    if (std::filesystem::exists(settingsFilePath_)) message += Fill(text::kSettingsFileKept);
    ErrorOK(message, text::kCapSettings, MessageKind::Error);
  }

  r = sdi.SDISetSensorType(static_cast<SensorType>(settings.selectedSensorType));
  if (r < 0) {
    ErrorOK(Fill(text::kSensorTypeFailed, {{"{code}", std::to_string(r)}}), text::kCapSettings,
            MessageKind::Error);
  }

  StepBar(kBarStep);
  WriteControlByte(kByteCommandMode);
  proto_->ZPDisconnect();
  return kResultOK;
}

void UpdateRun::ShowCalibrationNotice() {
  std::string caption, message;
  if (CalibrationNotice(info_.typeRow, &caption, &message)) ErrorOK(message, caption, MessageKind::Warning);
}

}  // namespace zorv
