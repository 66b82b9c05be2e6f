// The texts of the update run exactly as the person must see them, written
// out in full so that a changed text fails the tests.
#pragma once

#include <string>
#include <vector>

namespace zorv {}

namespace zorvtest {

using namespace zorv;

// Texts exactly as the person must see them.
const std::string kConnectLabelAfterFailure = "Connect Z9 Zazad Eravo to computer comm port.";
const std::string kConnectLabelAfterSuccess = "You may disconnect your Z9 Zazad Eravo now.";
const std::string kUnableToConnectText =
    "The Z9 Zazad Eravo Firmware Updater is unable to connect to your communication device\n on Comm Port "
    "\"Simulated VCD (test line)\".\n\nPlease check your serial cable and Comm Port choice.";
const std::string kNoLoaderText =
    "This digital sensor does not have a working firmware loader..\n\nPlease contact Zorvane for help.";
const std::string kBatteryText =
    "The battery power in the VCD is too low!\n\nPlease replace the batteries before running this updater.";
const std::string kNewerFirmwareText =
    "The firmware in your Z9 Zazad Eravo\nis newer than the version in this updater.\n\nAre you sure you want to "
    "load older firmware.";
const std::string kSettingsNotReadText =
    "This Z9 Zazad Eravo Firmware Updater could not retrieve the settings from your Z9 Zazad Eravo.\nPlease try "
    "again or contact Zorvane for help.";
const std::string kLoaderWaitingText =
    "Your Z9 Zazad Eravo is waiting in its firmware loader, and there is no settings file from an earlier\nupdate to "
    "finish it with.\n\nDisconnect the sensor from the VCD for a few seconds so that it restarts,\nthen run the "
    "update again.";
const std::string kSettingsRetrieveText =
    "The Z9 Zazad Eravo Firmware Updater could not retrieve the settings from your Z9 Zazad Eravo.\nThis can happen "
    "when an intrument is new or doesn't have a serial number set yet.\n\nClick OK to continue loading new "
    "firmware.\nClick CANCEL to try retrieving the settings again.";

inline std::string WrongDeviceText(const std::string& device) {
  return "The Z9 Zazad Eravo Firmware Updater expected to find an VADRO Comm Device (VCD or Quickhand);\nhowever, "
         "it found a " + device + ".\n\nThis updater can not work with a " + device + ".";
}

inline std::string WrongDeviceVersionText(const std::string& version, char revision) {
  return "Your Quickhand version " + version + " with hardware revision '" + std::string(1, revision) +
         "' doesn't\nsupport bootstrapping digital sensors.\n\nPlease use a supported VADRO Comm Device (VCD or "
         "Quickhand)";
}

inline std::string WrongSensorText(const std::string& reported) {
  return "The attached sensor is claiming to be a \"" + reported +
         "\"\n\nThis firmware updater is for a \"Z9 Zazad Eravo\".\n\nAre you sure you want to load the firmware "
         "for a Z9 Zazad Eravo?\n";
}

inline std::string LoaderStepText(int code) {
  return "The Z9 Zazad Eravo Firmware Updater encountered an error working with your Z9 Zazad Eravo.\n\nPlease try "
         "again.\n\n[Error " + std::to_string(code) + "]";
}

// What follows a failure once the sensor is in its loader: it waits there,
// the next run finishes it, and (when it was kept) where its settings are.
inline std::string SensorWaitsText(const std::string& settingsFile) {
  std::string text = "\n\nYour Z9 Zazad Eravo now waits in its firmware loader: the next update on\nComm Port "
                     "\"Simulated VCD (test line)\" finishes it.";
  if (!settingsFile.empty()) {
    text += "\n\nThe saved settings of your Z9 Zazad Eravo are kept in the file\n\"" + settingsFile +
            "\".\nKeep this file: it may be the only copy of the sensor's calibration.";
  }
  return text;
}

// kRestoreFailed when the kept file holds the settings: they go back from it.
inline std::string RestoreFailedKeptText(int code) {
  return "The Z9 Zazad Eravo Firmware Updater failed to restore the calibration and address\nfor your Z9 Zazad "
         "Eravo.\n\n[Error " + std::to_string(code) + "]";
}
inline const std::string kRestoreFromKeptFileText =
    "\n\nRestore the settings from that file to put them back (zorvbsl-cli: --restore-settings FILE; the window, "
    "started\nwith -rep: File menu \"Restore Settings...\").";

inline std::string RestoreFailedText(int code) {
  return "The Z9 Zazad Eravo Firmware Updater failed to restore the calibration and address\nfor your Z9 Zazad "
         "Eravo.\n\nPlease calibrate this sensor and check the address.\n\n[Error " + std::to_string(code) + "]";
}

const std::string kLoaderUnreachableText =
    "The Z9 Zazad Eravo Firmware Updater is unable to connect to the firmware loader in your Z9 Zazad Eravo.\n\n"
    "Please try again.";

inline std::string FirmwareUnverifiedText(int code) {
  return "The Z9 Zazad Eravo Firmware Updater was unable to verify the new firmware in your Z9 Zazad Eravo.\n\n"
         "Please try again or contact Zorvane.\n\n[Error " + std::to_string(code) + "]";
}

// The port stopped working mid-run (reason: the system's text and number);
// with the sensor in its loader the text says so and names the settings file.
inline std::string PortGoneText(const std::string& reason, const std::string& settingsFile = {}) {
  std::string text = "Comm Port \"Simulated VCD (test line)\" stopped working during the update:\n" + reason +
                     ".\nThe cable or the USB adapter of your communication device was probably unplugged.\n\n"
                     "Plug it back in, then run the update again.";
  if (!settingsFile.empty()) text += SensorWaitsText(settingsFile);
  return text;
}

inline std::string PortNotSetUpText(const std::string& port, const std::string& reason) {
  return "Comm Port \"" + port + "\" could not be set up as a serial port:\n" + reason +
         ".\n\nPlease check the cable or the USB adapter of your communication device and your Comm Port\nchoice, "
         "then run the update again.";
}

// Every status text of a full run in order, the success line left out.
const std::vector<std::string> kFullRunStatuses = {
    "Connecting to Z9 Zazad Eravo...",
    "Checking VCD battery power...",
    "Saving settings for this digital sensor...",
    "Starting the firmware loader...",
    "Erasing firmware memory...",
    "Uploading new firmware code...",
    "Restarting the Z9 Zazad Eravo, please wait...",
    "Checking new firmware...",
    "Restoring settings...",
};

}  // namespace zorvtest
