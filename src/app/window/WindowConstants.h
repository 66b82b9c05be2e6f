// Sizes, time spans, stored-setting names and texts of the main window.
#pragma once

#include <cstddef>

namespace zorv::window {

// The client area the window was laid out for; it grows only where the
// platform's fonts need more room for a text to be read whole.
inline constexpr int kClientWidth = 313;
inline constexpr int kClientHeight = 262;
inline constexpr int kImageSize = 48;
inline constexpr int kImageTitleWidth = 224;
inline constexpr int kImageTitleHeight = 34;
inline constexpr int kNewSerialNumberMaxChars = 15;
// Status lines always have room for this many lines of text, so that the
// window does not jump when a step's text wraps.
inline constexpr int kStatusLinesKept = 2;
inline constexpr int kInstructionLinesKept = 2;
inline constexpr int kMargin = 7;

// One-shot timers.
inline constexpr int kTimerStartMs = 100;
inline constexpr int kTimerConstructorErrorsMs = 100;
inline constexpr int kTimerWebCheckMs = 500;
inline constexpr int kTimerEraseWarnMs = 500;

// The port list holds at most this many ports.
inline constexpr std::size_t kPortEntriesMax = 16;

// Stored settings.
inline constexpr const char* kSettingsOrganization = "Zorvane Devices, Inc";
inline constexpr const char* kSettingsApplication = "ZorvBSL";
inline constexpr const char* kKeyFindAllComms = "FindAllComms";
inline constexpr const char* kKeyVerboseLog = "VerboseLog";
inline constexpr const char* kKeyCommPort = "CommPort";
inline constexpr const char* kDataFolderSuffix = "Zorvane/ZorvBSL";

// Command line. Options are exact and case-sensitive; anything else is ignored.
inline constexpr const char* kOptionFactory = "-factory";
inline constexpr const char* kOptionRep = "-rep";
// Puts a device path into the port list (for example a simulator's
// terminal), ahead of the ports the machine has. Changes no mode.
inline constexpr const char* kOptionAddPort = "--add-port";

// The build's fixed choices and texts.
inline constexpr const char* kApplicationTitle = "ZorvBSL";
inline constexpr const char* kDefaultVersionFinderPath = "/versionfinder/Z9DG-Firmware.txt";
inline constexpr bool kBuildErasesData = false;

namespace wtext {
inline constexpr const char* kUpdatesFirmwareTo = "This utility updates {productName} firmware to";
inline constexpr const char* kCommLabel = "Connect to {connectionName} with Comm Port";
inline constexpr const char* kConnectDevice = "Connect {commDeviceName} to computer comm port.";
inline constexpr const char* kApplicationTitle = "{productName} Updater";
inline constexpr const char* kAboutCaption = "About {productName} Firmware Updater";
inline constexpr const char* kNoCommPorts = "No Comm Ports Found";
inline constexpr const char* kPortHint = "Pick your comm port from this list.";
inline constexpr const char* kCapDontQuit = "Don't Quit Now!";
inline constexpr const char* kDontQuit =
    "The {caption} is updating your {productName}!\nThis process should NOT be interrupted.\n\nYour {productName} "
    "may be unusable or have missing settings\nuntil you complete the firmware update process.\n\nClick OK to "
    "continue updating your{productName}.\n";
inline constexpr const char* kCapDataErase = "Data Erase Warning";
inline constexpr const char* kDataErase =
    "WARNING: The {caption} will erase all measurment data\n stored in your {productName}.\n\n Please download any "
    "data you want to save before continuing.";
}  // namespace wtext

}  // namespace zorv::window
