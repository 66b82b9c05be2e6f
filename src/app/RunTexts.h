// The texts the update run shows. They keep their placeholders
// ({caption}, {productName}, ...) and are filled by FillText at the moment
// they are shown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ResultCodes.h"
#include "TextFill.h"

namespace zorv {

namespace text {
// Status line.
inline constexpr const char* kConnecting = "Connecting to {productName}...";
// These status texts hold no placeholder, so RunDialog::Status can show them as they stand.
inline constexpr const char* kCheckingBattery = "Checking VCD battery power...";
inline constexpr const char* kSavingSettings = "Saving settings for this digital sensor...";
inline constexpr const char* kStartingLoader = "Starting the firmware loader...";
inline constexpr const char* kErasing = "Erasing firmware memory...";
inline constexpr const char* kUploading = "Uploading new firmware code...";
// Only {productName} is needed, which RunDialog::Fill adds itself, so Status can show this text.
inline constexpr const char* kRestarting = "Restarting the {productName}, please wait...";
inline constexpr const char* kCheckingFirmware = "Checking new firmware...";
inline constexpr const char* kRestoring = "Restoring settings...";
// {seconds} is none of the four values RunDialog::Fill adds. Status passes no extra values, so
// this text needs Fill with {seconds} given.
inline constexpr const char* kSuccess = "Successfully updated firmware in {seconds} seconds.";
// Like kSuccess, it needs {seconds} from the caller. {settingsFile} comes from the run's callback
// when the text is filled.
inline constexpr const char* kSuccessSettingsNotRestored =
    "Updated firmware in {seconds} seconds, but the settings were NOT restored (kept in \"{settingsFile}\").";
// Needs {seconds` } from the caller too. It is the wording for a run that only wrote the settings
// back.
inline constexpr const char* kSuccessRestoredOnly =
    "Successfully restored the settings in {seconds} seconds; the firmware was already up to date.";
// Both texts name the settings file in quotes; Fill supplies it, so Status can show either.
inline constexpr const char* kRestoredFromFile = "Successfully restored the settings from \"{settingsFile}\".";
inline constexpr const char* kRestoreNotDone = "The settings were NOT restored (kept in \"{settingsFile}\").";

// Instruction line.
inline constexpr const char* kDoNotDisconnect = "Do NOT disconnect {productName} until finished.";
// Instruction-line texts name only {productName}, so they need no extra values.
inline constexpr const char* kMayDisconnect = "You may disconnect your {productName} now.";
inline constexpr const char* kConnectProduct = "Connect {productName} to computer comm port.";

// Captions.
inline constexpr const char* kCapConnection = "Connection Error";
// None of the captions holds a placeholder, so they can be passed unfilled, as
// RunDialog::TellLogFailure does with kCapLogFile.
inline constexpr const char* kCapWrongDevice = "Wrong Device";
inline constexpr const char* kCapWrongDeviceVersion = "Wrong Device Version";
inline constexpr const char* kCapBattery = "Batteries Too Low";
inline constexpr const char* kCapLoader = "Firmware Loader Error";
inline constexpr const char* kCapSettings = "Settings Error";
inline constexpr const char* kCapSettingsRetrieve = "Settings Retrieve Error";
inline constexpr const char* kCapWrongFirmware = "Wrong Firmware Version";
inline constexpr const char* kCapNewerFirmware = "Newer Firmware";
inline constexpr const char* kCapWrongSensor = "Wrong Sensor Type";
inline constexpr const char* kCapInfoErase = "INFO Memory Erase Error";
inline constexpr const char* kCapFlashErase = "Firmware Erase Error";
inline constexpr const char* kCapUpload = "Firmware Upload Error";
inline constexpr const char* kCapFirmware = "Firmware Error";
inline constexpr const char* kCapLaunch = "Application Launch Error";

// Connection.
inline constexpr const char* kPortInUse =
    "Comm Port \"{port}\" is already in use by another application.\nPlease choose a new Comm Port to use or quit "
    "the application using this port.";
// {port} is the port's description when the settings have one, else its name, as RunDialog::Fill
// chooses.
inline constexpr const char* kPortUnavailable = "Comm Port \"{port}\" isn't available.\nPlease choose a new Comm Port to use.";
// Unlike kPortInUse and kPortUnavailable, this text gives a remedy for the account rather than
// asking for another port.
inline constexpr const char* kPortNoPermission =
    "You are not allowed to open Comm Port \"{port}\".\nAsk your administrator to add your user account to the group "
    "that owns the port (usually \"dialout\"), then log out and in again.";
// The second line begins with a space after its line break. {caption} is the caption from the
// run's settings.
inline constexpr const char* kUnableToConnect =
    "The {caption} is unable to connect to your communication device\n on Comm Port \"{port}\".\n\nPlease check your "
    "serial cable and Comm Port choice.";
// Begins with a line break, so it can be added to the end of another message. Fill adds no code,
// so {code} must come from the caller.
inline constexpr const char* kErrorCodeLine = "\nError {code}";
// A sensor's loader answers in place of the comm device: an interrupted
// update left the device passing the line through. The cable and the port
// are right.
inline constexpr const char* kLoaderOnLine =
    "A firmware loader answers on Comm Port \"{port}\" in place of your communication device:\nan earlier "
    "update of a sensor was interrupted while the device passed the line through to it.\n\nSwitch your "
    "communication device off and on again, leaving the sensor connected, then run the\nupdate again: it "
    "finishes the interrupted update.";
// The comm device answered, but with a firmware or an answer this updater
// cannot work with.
inline constexpr const char* kDeviceNotSupported =
    "The device on Comm Port \"{port}\" answered, but the {caption} cannot work with it:\nits firmware "
    "version is not supported, or its answer was not understood.\n\nPlease use a supported VADRO Comm Device "
    "(VCD or Quickhand), or check your Comm Port choice.";
// The port itself failed; {reason} is the system's own account of it.
inline constexpr const char* kCapPortGone = "Comm Port Lost";
// {reason} sits right before a full stop, so the system text put there should carry none of its
// own.
inline constexpr const char* kPortNotSetUp =
    "Comm Port \"{port}\" could not be set up as a serial port:\n{reason}.\n\nPlease check the cable or the USB "
    "adapter of your communication device and your Comm Port\nchoice, then run the update again.";
// {reason} is again followed by a full stop. The text ends with the remedy, plugging back in and
// running again.
inline constexpr const char* kPortGone =
    "Comm Port \"{port}\" stopped working during the update:\n{reason}.\nThe cable or the USB adapter of your "
    "communication device was probably unplugged.\n\nPlug it back in, then run the update again.";
// Starts with two line breaks, so it reads as a tail after a message such as kPortGone. It needs
// only Fill's own values.
inline constexpr const char* kPortGoneSensorWaits =
    "\n\nYour {productName} now waits in its firmware loader: the next update on\nComm Port \"{port}\" "
    "finishes it.";

// Comm device checks.
inline constexpr const char* kWrongDevice =
    "The {caption} expected to find an VADRO Comm Device (VCD or Quickhand);\nhowever, it found a {deviceName}.\n\nThis "
    "updater can not work with a {deviceName}.";
// Needs {deviceName}, {version} and {revision} from the caller. {revision} is quoted as one
// character, the form of a revision letter such as kQuickhandMinRevision.
inline constexpr const char* kWrongDeviceVersion =
    "Your {deviceName} version {version} with hardware revision '{revision}' doesn't\nsupport bootstrapping digital "
    "sensors.\n\nPlease use a supported VADRO Comm Device (VCD or Quickhand)";
// No placeholder: the device is named outright, not through {deviceName}.
inline constexpr const char* kBatteryLow =
    "The battery power in the VCD is too low!\n\nPlease replace the batteries before running this updater.";

// Sensor.
inline constexpr const char* kSettingsNotRead =
    "This {caption} could not retrieve the settings from your {productName}.\nPlease try again or contact Zorvane for "
    "help.";
// The OK/CANCEL wording matches RunDialog::AskOK, which is true only for OK; any other answer
// counts as CANCEL.
inline constexpr const char* kSettingsRetrieveQuestion =
    "The {caption} could not retrieve the settings from your {productName}.\nThis can happen when an intrument is new "
    "or doesn't have a serial number set yet.\n\nClick OK to continue loading new firmware.\nClick CANCEL to try "
    "retrieving the settings again.";
// Needs {version} and {maxVersion} from the caller, in the two-decimal form VersionText gives (398
// becomes "3.98").
inline constexpr const char* kVersionTooNew =
    "The {caption} doesn't support this {productName}\nrunning version {version}.\n\nThis updater only works with "
    "firmware version {maxVersion} (or older).";
// The same shape as kVersionTooNew, with {minVersion} in place of {maxVersion}.
inline constexpr const char* kVersionTooOld =
    "The {caption} doesn't support this {productName}\nrunning version {version}.\n\nThis updater only works with "
    "firmware version {minVersion} (or newer).";
// A tail with two leading line breaks, worded for an OK/CANCEL question like those AskOK asks.
inline constexpr const char* kForceUpdate = "\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater.";
// Names no version, so only {productName} needs filling.
inline constexpr const char* kNewerFirmware =
    "The firmware in your {productName}\nis newer than the version in this updater.\n\nAre you sure you want to load "
    "older firmware.";
// {reportedName} is the name the sensor claims and must be passed in extra; {productName} is this
// run's own. The text ends with a line break.
inline constexpr const char* kWrongSensorType =
    "The attached sensor is claiming to be a \"{reportedName}\"\n\nThis firmware updater is for a "
    "\"{productName}\".\n\nAre you sure you want to load the firmware for a {productName}?\n";
inline constexpr const char* kNoLoader = "This digital sensor does not have a working firmware loader.";
// Begins with a full stop and then two line breaks, so the text put before it should end without a
// full stop.
inline constexpr const char* kNoLoaderTail = ".\n\nPlease contact Zorvane for help.";
// Needs no extra values; it asks the person only to try again.
inline constexpr const char* kLoaderUnreachable =
    "The {caption} is unable to connect to the firmware loader in your {productName}.\n\nPlease try again.";
// {code} comes from the caller and is shown in brackets at the end.
inline constexpr const char* kLoaderStepFailed =
    "The {caption} encountered an error working with your {productName}.\n\nPlease try again.\n\n[Error {code}]";
// A stop the person asked for during the erase or the upload.
inline constexpr const char* kCapStopped = "Update Stopped";
inline constexpr const char* kStoppedInLoader =
    "The update of your {productName} stopped as you asked, before its new firmware was complete.";
// Carries no code, unlike kFirmwareUnverified below, which needs {code} from the caller.
inline constexpr const char* kFirmwareCorrupt =
    "The new firmware for your {productName} is corrupt!\n\nPlease try again or contact Zorvane.";
inline constexpr const char* kFirmwareUnverified =
    "The {caption} was unable to verify the new firmware in your {productName}.\n\nPlease try again or contact "
    "Zorvane.\n\n[Error {code}]";
// Asks the person to recalibrate. kRestoreFailedKept is the same message without that request.
inline constexpr const char* kRestoreFailed =
    "The {caption} failed to restore the calibration and address\nfor your {productName}.\n\nPlease calibrate this "
    "sensor and check the address.\n\n[Error {code}]";
// kRestoreFailed when the kept file holds the settings: no recalibration is
// needed, the file puts them back (kRestoreFromKeptFile).
inline constexpr const char* kRestoreFailedKept =
    "The {caption} failed to restore the calibration and address\nfor your {productName}.\n\n[Error {code}]";
// A tail with two leading line breaks. It names both the zorvbsl-cli option and the window's menu
// item for restoring settings.
inline constexpr const char* kRestoreFromKeptFile =
    "\n\nRestore the settings from that file to put them back (zorvbsl-cli: --restore-settings FILE; the window, "
    "started\nwith -rep: File menu \"Restore Settings...\").";
// A tail whose {settingsFile} comes from Fill's callback, so it names the file current when the
// text is filled.
inline constexpr const char* kSettingsFileKept =
    "\n\nThe saved settings of your {productName} are kept in the file\n\"{settingsFile}\".\nKeep this file: it may be "
    "the only copy of the sensor's calibration.";
// Needs only {port}. It is a tail that promises the settings back on the next run.
inline constexpr const char* kRestoreOfferedAgain =
    "\n\nRun the update again on {port}: it offers these settings back to this sensor.";
inline constexpr const char* kCapEarlierSettings = "Earlier Settings Kept";
// {earlierFile} must be passed in extra. It is a different file from the {settingsFile} that Fill
// supplies.
inline constexpr const char* kEarlierSettingsKept =
    "The settings saved by an earlier update that did not finish differ from the settings\nyour {productName} "
    "reports now.\n\nThe earlier settings were kept in the file\n\"{earlierFile}\".\n\nIf your {productName} "
    "lost its calibration, address or serial number, they are in that file.";
inline constexpr const char* kCapSerialNumber = "Serial Number Not Restored";
// {serialNumber} and {code} come from the caller, and {settingsFile} from Fill.
inline constexpr const char* kSerialNumberNotRestored =
    "The serial number \"{serialNumber}\" could not be written back to your {productName}.\n\nIt is kept in the "
    "file\n\"{settingsFile}\".\nRestore the settings from that file to put it back.\n\n[Error {code}]";
inline constexpr const char* kCapRestoreEarlier = "Restore Earlier Settings";
// The offer of an earlier run's settings: what the sensor reports ({now}:
// kSensorReportsErased, or kSensorNotHoldingRestore when an earlier restore
// wrote values it never held), then what was saved.
inline constexpr const char* kSensorReportsErased = "reports the settings of an erased memory";
// Both {now} texts begin with a verb, so either reads on from "Your {productName}".
inline constexpr const char* kSensorNotHoldingRestore = "does not hold all the settings an earlier update put back";
// Needs {now} and six setting values (three the sensor reports now, three saved) from the caller.
// OK, as AskOK reports it, means writing the saved settings back.
inline constexpr const char* kRestoreEarlierQuestion =
    "Your {productName} {now}:\naddress '{nowAddress}', serial number \"{nowSerialNumber}\", calibration "
    "\"{nowCalibration}\".\n\nAn earlier update that did not finish saved these settings in the file\n"
    "\"{settingsFile}\":\naddress '{address}', serial number \"{serialNumber}\", calibration \"{calibration}\".\n\n"
    "Click OK to put the saved settings back into your {productName}.\nClick CANCEL to keep what it reports now (the "
    "saved settings stay in a file).";
inline constexpr const char* kCapWhichSensor = "Which Sensor Is This?";
// Ends with a colon: the choices of settings are shown after it.
inline constexpr const char* kWhichSensorQuestion =
    "Your {productName} is in its firmware loader and cannot say which sensor it is.\nThe updates of more than one "
    "sensor did not finish. Choose the settings that belong to this sensor:";
// {candidates} is the caller's text of the saved settings. The message tells the person that
// nothing was changed.
inline constexpr const char* kWhichSensor =
    "Your {productName} is in its firmware loader and cannot say which sensor it is, and the updates of\nmore than "
    "one sensor did not finish. Their saved settings are:\n\n{candidates}\n\nRun the update again and name the "
    "file that belongs to this sensor\n(zorvbsl-cli: --settings-file FILE). Nothing was changed.";
// Needs only Fill's own values. It tells the person to restart the sensor, since there is nothing
// to finish the update with.
inline constexpr const char* kLoaderWaitingNoSettings =
    "Your {productName} is waiting in its firmware loader, and there is no settings file from an earlier\nupdate "
    "to finish it with.\n\nDisconnect the sensor from the VCD for a few seconds so that it restarts,\nthen run the "
    "update again.";
// {code} from the caller. The text points to the update run as the way out of a waiting loader.
inline constexpr const char* kRestoreNoSensor =
    "Your {productName} does not answer, so its settings could not be restored.\n\nIf an update of it was "
    "interrupted it may be waiting in its firmware loader:\nrun the update to finish it.\n\n[Error {code}]";
// {code} from the caller, and {settingsFile} from Fill, quoted on its own line.
inline constexpr const char* kRestoreFileUnreadable =
    "The settings file\n\"{settingsFile}\"\ncould not be read, so nothing was written to your {productName}."
    "\n\n[Error {code}]";
// {code} from the caller. The text says the firmware decides the sensor type itself.
inline constexpr const char* kSensorTypeFailed =
    "The {caption} failed to set the sensor type for your {productName}.\n\nThe sensor type will be auto-determined "
    "by the firmware.\n\n[Error {code}]";

// Notices after an update, by the image's instrument type row.
inline constexpr const char* kCapThermix = "Thermix Q Calibration";
// The calibration notices hold no placeholders and name their instruments outright, so they can be
// shown unfilled.
inline constexpr const char* kThermixNotice =
    "The calibration of your Thermix Q is outdated or missing.\n\nPlease contact Zorvane or your authorized Zorvane "
    "representative\nto have your Thermix Q calibrated.";
inline constexpr const char* kCapSC26 = "Please Calibrate Your SC-26";
inline constexpr const char* kSC26Notice =
    "Updating the firmware in your Sunrod SC-26 requires you to calibrate\nthe internal sensors using the external "
    "sensor as a reference.\n\nPlease see your SC-26 user manual for probe calibration instructions.\n\nPlease also "
    "reset the Daylight Savings setting in your Sunrod SC-26.";
inline constexpr const char* kCapStomix = "Please Calibrate Your Stomix";
// Ends with a colon and a line break, so further text is meant to follow it.
inline constexpr const char* kStomixNotice =
    "Updating the firmware in your Stomix Meter requires you to calibrate\nthe the sensor head using the "
    "Zorvane-supplied calibration plate.\n\nPlease see the Stomix Meter user manual (version 7 or newer) for\n"
    "calibration instructions. The latest user manual is available for download from:\n";

// Opening a firmware file.
inline constexpr const char* kCapFileError = "File Error";
// The placeholder here is {fileName}, not {file} as in the log and data-folder texts.
inline constexpr const char* kFileNotFirmware =
    "The file \"{fileName}\" is not a valid firmware file.\nPlease choose a new firmware file to open.";
inline constexpr const char* kFileOutOfMemory =
    "The {caption} ran out of memory opening \"{fileName}\".\nPlease restart this application and try again.";
// {code} stands alone on the last line without brackets, unlike the loader messages.
inline constexpr const char* kFileNotOpened =
    "The {caption} could not opening \"{fileName}\".\nPlease try again.\nError {code}";
// A file that is not there, is a folder, or may not be read: trying again
// cannot help. {reason} is the system's text.
inline constexpr const char* kFileNotReadable =
    "The {caption} could not open \"{fileName}\":\n{reason}.\n\nPlease check the file's name, or choose "
    "another firmware file.";
// Only {fileName} is needed besides Fill's own values. Nothing is loaded; the person opens the
// file again later.
inline constexpr const char* kFileDuringUpdate =
    "The {caption} is updating firmware and did not open \"{fileName}\".\n"
    "Please open it again once the update has finished.";

// Start-up.
inline constexpr const char* kOutOfMemory =
    "The {caption} ran out of memory while allocating internal buffers.\n\n";
// The start-up texts end with two line breaks, so a closing line such as kRestartApp or
// kReinstallApp can follow them.
inline constexpr const char* kImageCorrupt = "The internal firware file for this {caption} is corrupt.\n\n";
// {code} from the caller, shown in brackets with a colon.
inline constexpr const char* kUnexpectedStartError =
    "The {caption} got an unexpected error starting up.\n[Error: {code}]\n\n";
inline constexpr const char* kRestartApp = "Please restart this application and try again.";
// The carried image is part of the program file: a restart loads the same.
inline constexpr const char* kReinstallApp = "Please install this application again, or contact Zorvane for help.";

// The data folder's files. {reason} is the system's own text; {advice} one
// of the kAdvice... texts, which fit the cause.
inline constexpr const char* kCapDataFolder = "Data Folder Error";
// {file}, {reason} and {advice} come from the caller. {advice} is a kAdvice text whose own
// {folder} and {orChoose} must be filled too.
inline constexpr const char* kSettingsNotSaved =
    "The {caption} read the settings of your {productName}, but could not save them in the file\n\"{file}\":\n"
    "{reason}.\n\nThe update stopped before anything in your {productName} was changed.\n\n{advice}";
// {orChoose} sits right after a word and before a comma, which is why both kOrChooseDataFolder
// texts begin with ", ".
inline constexpr const char* kAdviceDiskFull =
    "The disk that holds the folder\n\"{folder}\"\nis full. Free some space on it{orChoose}, then run the update "
    "again.";
inline constexpr const char* kAdviceReadOnly =
    "The folder\n\"{folder}\"\nis on a disk that can only be read. Make it writable{orChoose}, then run the update "
    "again.";
inline constexpr const char* kAdviceFolderGone =
    "The folder\n\"{folder}\"\nis not there (was its USB stick or network drive removed?). Connect it again"
    "{orChoose}, then run the update again.";
// Names no folder, so only {orChoose} needs filling.
inline constexpr const char* kAdviceHeldOpen =
    "Another program holds the file open. Close that program{orChoose}, then run the update again.";
inline constexpr const char* kAdviceDenied =
    "You may not write in the folder\n\"{folder}\".\nAsk for the right to write there{orChoose}, then run the "
    "update again.";
// The advice for any cause the other kAdvice texts do not fit.
inline constexpr const char* kAdviceOther = "Check the folder\n\"{folder}\"{orChoose}, then run the update again.";
// {orChoose}: how the person names another data folder, in zorvbsl-cli and
// in the window.
inline constexpr const char* kOrChooseDataFolder = ", or choose another data folder (--data-folder FOLDER)";
// The window's wording; kOrChooseDataFolder above is zorvbsl-cli's.
inline constexpr const char* kOrChooseDataFolderMenu =
    ", or choose another data folder (File menu \"Choose Data Folder...\")";
// Told once, on whatever the face keeps for such notices; the run goes on.
inline constexpr const char* kCapLogFile = "Log File Not Written";
// RunDialog::TellLogFailure fills {file} with the log's file name and {reason} with its write
// failure's text, ahead of the four run values.
inline constexpr const char* kLogNotWritten =
    "The log file\n\"{file}\"\ncould not be written: {reason}.\nThe update goes on without its log.";
inline constexpr const char* kCapRecord = "Update Record Not Written";
// {file} and {reason} from the caller. The text assures the person that the run's told result
// still stands.
inline constexpr const char* kRecordNotWritten =
    "This run could not be added to the update record\n\"{file}\":\n{reason}.\nThe run's result is as it was "
    "told; only its line in the record is missing.";
}  // namespace text

// Version number times 0.01 with two decimals: 123 -> "1.23".
std::string VersionText(std::uint32_t version);

// What the start-up tells the user when the loader host could not be built.
std::string ConstructorErrorText(ResultCode r, const std::string& caption);

// What the user is told when a firmware file could not be loaded; the file
// is named without its folder.
std::string FirmwareFileErrorText(ResultCode r, const std::string& path, const std::string& caption);
// The name a result line gives such a failure: a negated system error number
// as "system error 2 (No such file or directory)", never after a code of the
// catalogue that has the same value.
std::string FirmwareFileErrorName(ResultCode r);

// The notice shown after updating an instrument of this type row, if any.
bool CalibrationNotice(int typeRow, std::string* caption, std::string* message);

}  // namespace zorv
