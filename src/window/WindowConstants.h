// Sizes, time spans, stored-setting names and texts of the main window; the
// controls' own captions are in the table of MainView.h.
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
inline constexpr int kRunStartDelayMs = 100;
inline constexpr int kSetupErrorDelayMs = 100;
inline constexpr int kVersionCheckDelayMs = 500;
inline constexpr int kEraseWarningDelayMs = 500;

// The port list holds at most this many ports.
inline constexpr std::size_t kPortEntriesMax = 16;
// Between a port's name and its description in the list.
inline constexpr const char* kPortDescriptionSeparator = "  \u2014  ";

// Stored settings.
inline constexpr const char* kSettingsOrganization = "Zorvane Devices, Inc";
inline constexpr const char* kSettingsApplication = "ZorvBSL";
inline constexpr const char* kKeyFindAllComms = "FindAllComms";
inline constexpr const char* kKeyVerboseLog = "VerboseLog";
inline constexpr const char* kKeyCommPort = "CommPort";
// The data folder the person chose (File menu "Choose Data Folder..."), a
// string; absent or empty: the default data folder.
inline constexpr const char* kKeyDataFolder = "DataFolder";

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
inline constexpr const char* kProtocolVersion = "1.7.9";
inline constexpr const char* kFirmwareFileSuffix = "txt";
// File dialogs' type lists: a label and its pattern ("*": any file).
inline constexpr const char* kFirmwareFileLabel = "Firmware File";
inline constexpr const char* kFirmwareFilePattern = "*.txt";
inline constexpr const char* kSettingsFileLabel = "Settings File";
inline constexpr const char* kSettingsFilePattern = "*.settings.txt";
inline constexpr const char* kAnyFileLabel = "Any File";
inline constexpr const char* kAnyFilePattern = "*";

// The history dialog shows this many rows before its table scrolls, and is
// at least this wide (pixels).
inline constexpr int kHistoryRowsShown = 12;
inline constexpr int kHistoryMinWidth = 480;
// Room a list view's cell keeps around its text (pixels at 96 DPI).
inline constexpr int kHistoryCellPadding = 16;

namespace wtext {
inline constexpr const char* kUpdatesFirmwareTo = "This utility updates {productName} firmware to";
inline constexpr const char* kCommLabel = "Connect to {connectionName} with Comm Port";
inline constexpr const char* kConnectDevice = "Connect {commDeviceName} to computer comm port.";
inline constexpr const char* kApplicationTitle = "{productName} Updater";
inline constexpr const char* kAboutCaption = "About {productName} Firmware Updater";
inline constexpr const char* kNoCommPorts = "No Comm Ports Found";
inline constexpr const char* kCapDontQuit = "Don't Quit Now!";
inline constexpr const char* kDontQuit =
    "The {caption} is updating your {productName}!\nThis process should NOT be interrupted.\n\nYour {productName} "
    "may be unusable or have missing settings\nuntil you complete the firmware update process.\n\nClick OK to "
    "continue updating your{productName}.\n";
inline constexpr const char* kCapDataErase = "Data Erase Warning";
inline constexpr const char* kDataErase =
    "WARNING: The {caption} will erase all measurment data\n stored in your {productName}.\n\n Please download any "
    "data you want to save before continuing.";
inline constexpr const char* kOpenDialogTitle = "Please select a firmware file";
inline constexpr const char* kSaveDialogTitle = "Save Firmware Image";
inline constexpr const char* kRestoreDialogTitle = "Restore Settings from File";
// File menu "Choose Data Folder...": the dialog, and the status line after a
// folder was chosen.
inline constexpr const char* kDataFolderDialogTitle = "Choose Data Folder";
inline constexpr const char* kDataFolderChosen = "The settings files, the log and the update record now go in \"{folder}\".";
// The status line at start when the stored data folder is gone (a USB stick
// not plugged in); the choice stays stored for the next start.
inline constexpr const char* kDataFolderMissing =
    "The data folder \"{folder}\" is not there; the updater uses \"{defaultFolder}\" instead.";
inline constexpr const char* kCommLabelImage = "Connect to {typeName} with Comm Port";
inline constexpr const char* kConnectProduct = "Connect {productName} to computer comm port.";
inline constexpr const char* kCapError = "Error";
inline constexpr const char* kDumpFailed = "Error saving firmware image: {code}";
// After kDumpFailed: the file, the system's reason and what to do.
inline constexpr const char* kDumpFailedReason =
    "\n\n\"{file}\":\n{reason}.\n\nChoose another file or folder, then save the image again.";
inline constexpr const char* kCapHelp = "Help";
inline constexpr const char* kHelpIntro =
    "The {caption} replaces the firmware that operates your {productName}.\n"
    "Following the simple steps will help ensure a successful update.\n\n";
inline constexpr const char* kHelpEraseWarning =
    "WARNING: Updating the firmware in your {productName} will erase any stored measurement data.\n"
    "Please download any measurement data stored in your{productName} that you want to save.\n\n";
inline constexpr const char* kHelpSteps =
    "Before beginning these steps, please make sure your instrument is powered on.\n\n"
    "Step 1. Connect your {productName} to an available serial communication port on your computer.\n\n"
    "Step 2. Select the correct serial port from the Comm Port control.\n\n"
    "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n"
    "WARNING: Do not disconnect your {productName} from the computer while the updater is running.\n"
    "An incomplete firmware update could leave your {productName} unusable.\n\n"
    "WARNING: Do not quit the {productName} Firmware Updater while the updater is running.\n"
    "An incomplete firmware update could leave your {productName} unusable.\n\n"
    "Step 4. Once the update is complete, you can disconnect your {productName} from the computer.\n"
    "Please verify your {productName} configuration is correct. Enjoy using the updated firmware version.\n\n"
    "If you have trouble with this {productName} Firmware Updater, Please contact Zorvane or\n"
    "an authorized Zorvane Distributor for help:\n\n";
inline constexpr const char* kMakerContact =
    "Zorvane Devices, Inc.\n"
    "1400 Harbor Works Road, Suite 12\n"
    "Port Elwin, WA 98370, USA\n"
    "Telephone: +1 360 555 0142\n"
    "Fax: +1 360 555 0143\n"
    "Support: support@zorvane.com\n"
    "Web: https://www.zorvane.com\n";
inline constexpr const char* kAboutText =
    "Zorvane Universal Firmware Updater for Windows\n\nZorvBSL Engine version {engineVersion}"
    "\nCommunication Protocol version {protocolVersion}\n\nThank you for keeping your Zorvane instruments up to date.";
inline constexpr const char* kUnknownVersion = "Unknown";
inline constexpr const char* kCapHistory = "Update History";
inline constexpr const char* kCapFirmwareLoaded = "Firmware File Loaded";
inline constexpr const char* kHistoryNote = "Runs recorded in {path}: {count}, newest first.";
inline constexpr const char* kHistoryEmpty = "No updates recorded yet in {path}.";
// A record that is there but could not be read: no reason to think no run
// was ever recorded.
inline constexpr const char* kHistoryUnreadable = "The update record {path} could not be read: {reason}.";
// The last resort, captioned with the application's title: an error that no
// part of the program handled, shown before it could end the program unseen.
inline constexpr const char* kLastResort = "{application} met an error it could not handle:\n\n{error}";
inline constexpr const char* kUnknownError = "an error of unknown kind";
}  // namespace wtext

}  // namespace zorv::window
