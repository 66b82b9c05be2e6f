// What the person chose for the update runs; the window and the command line
// fill it, and every part of a run reads it.
#pragma once

#include <cstdint>
#include <string>

#include "AppConstants.h"

namespace zorv {

// What the user chose for the runs; the window and the command line fill it.
struct UpdateSettings {
  std::string productName = kDefaultProductName;
  std::uint32_t selectedSensorType = kDefaultSensorType;
  std::uint32_t updaterFirmwareVersion = kUpdaterFirmwareVersion;
  bool factoryMode = false;
  bool repMode = false;
  std::string commPortName;     // the device path
  std::string portDescription;  // what the port list shows for it; the name when empty
  std::string dataFolder;       // where the settings file goes
  // How the person can name another data folder, as a message's advice
  // words it (text::kOrChooseDataFolder...); empty: they cannot, and no
  // message advises it.
  std::string orChooseDataFolder;
  // The settings to finish an interrupted update with, for a sensor that can
  // no longer say who it is; empty: chosen among the unfinished snapshots.
  std::string settingsFile;
  std::string caption;          // fixed at start-up: "{productName} Firmware Updater"
  // Factory: written in place of the saved serial number when the settings
  // go back. Every run's end clears it, so it serves one run only.
  std::string newSerialNumber;
};

}  // namespace zorv
