// The update run's numbers: product configuration of this build, codes of
// the comm device's types, pauses, progress points, limits and the run's log
// tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeviceConstants.h"
#include "ResultCodes.h"

namespace zorv {

// Product configuration of this build.
inline constexpr const char* kDefaultProductName = "Z9 Zazad Eravo";
inline constexpr std::uint32_t kDefaultSensorType = 117;
inline constexpr std::uint32_t kBuildInstrumentType = 10;     // digital sensor
inline constexpr std::uint32_t kUpdaterFirmwareVersion = 398;  // the carried image, 3.98
inline constexpr const char* kCommDeviceName = "VCD";
inline constexpr const char* kConnectionName = "VCD and Digital Sensor";
inline constexpr const char* kCaptionSuffix = " Firmware Updater";
inline constexpr const char* kSettingsFileSuffix = ".settings.txt";
inline constexpr const char* kErrorFileSuffix = ".errors.txt";
inline constexpr const char* kEarlierSettingsInfix = ".settings.earlier-";  // + date and time + ".txt"
// zorvbsl-cli --list-ports: every port of a machine with many, where the
// window keeps 16.
inline constexpr std::int32_t kPortListingCapacity = 256;
// A fresh snapshot is written here while a settings file of an earlier run
// is still in place, so that file is never overwritten before it is kept.
inline constexpr const char* kFreshSettingsSuffix = ".new";

// The results of the sequence (kRun...) are in the catalogue, ResultCodes.h.

// The vendor and model at the start of a sensor's identification; the
// version after them changes with the firmware.
inline constexpr std::size_t kIdentityModelChars = 14;

// Comm device identification.
inline constexpr std::int32_t kDeviceTypeVCD = 8;
inline constexpr std::int32_t kDeviceTypeQuickhand = 10;
inline constexpr std::uint32_t kQuickhandMinVersion = 123;
inline constexpr char kQuickhandMinRevision = 'B';
inline constexpr std::int32_t kMinBatteryPercent = 10;
inline constexpr std::uint32_t kConnectBaudIndex = 2;  // 9600 baud
inline constexpr std::uint32_t kConnectSerialTries = 3;
inline constexpr std::uint32_t kCheckBaud = 9600;
inline constexpr std::uint32_t kHandOffRetries = 10;
inline constexpr std::uint32_t kImageVersionForPrep = 999;

// Single control bytes to the comm device (its command layer owns them).
inline constexpr char kByteSdiMode = kControlSdiMode;
inline constexpr char kByteTransparent = kControlTransparent;
inline constexpr char kByteCommandMode = kControlCommandMode;

// Pauses.
inline constexpr std::uint32_t kPauseAfterTransparentMs = 500;
inline constexpr std::uint32_t kPauseAfterWaitingLoaderMs = 1000;
inline constexpr std::uint32_t kPauseBeforeSaveMs = 500;
inline constexpr std::uint32_t kPauseBeforeUploadMs = 100;
inline constexpr std::uint32_t kPauseBeforeCheckMs = 1000;

// Readings of the sensor's settings before the erase; two in a row must agree.
inline constexpr std::uint32_t kSnapshotReadings = 4;

// Read-backs of the restored settings, each after the first followed by the
// settings the sensor did not hold written again.
inline constexpr std::uint32_t kRestoreChecks = 3;

// Progress bar.
inline constexpr int kBarMax = 100;
inline constexpr int kBarStep = 2;
inline constexpr int kBarLoaderStart = 6;
inline constexpr int kBarUploadStart = 21;
inline constexpr float kProgressLevelUploadStart = 21.0f;
inline constexpr int kBarRestarted = 92;
inline constexpr float kProgressUploadSpan = 35328.0f;
inline constexpr int kProgressStep = 1;

// Sensor families.
inline constexpr std::uint32_t kFirstFamilyType = 260;

// The maker's web site (configuration of this build).
inline constexpr const char* kMakerWebSite = "https://www.zorvane.com";
inline constexpr const char* kSupportLiteraturePath = "/support/literature/";
inline constexpr int kNoticeRowThermix = 7;
inline constexpr int kNoticeRowSC26 = 8;
inline constexpr int kNoticeRowStomix = 9;

// Log lines of the run.
inline constexpr const char* kModuleErrorOK = "ErrorOK Told User:";
inline constexpr const char* kModuleFrmMain = "ZorvBSL frmMain";
inline constexpr const char* kModuleHost = "ZorvBSL Host";

}  // namespace zorv
