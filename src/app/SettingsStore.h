// Every sensor's saved settings, kept as that sensor's own: besides the
// product's settings file, each snapshot a run takes is kept in a folder of
// the data folder under the sensor's serial number (or address and model),
// the port and the time. A snapshot stays "unfinished" until its sensor was
// restored from it; it then moves into a bounded history.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "FileFailure.h"
#include "SensorSettings.h"
#include "LogFile.h"

namespace zorv {

// A kept snapshot: the sensor's settings as the settings file keeps them
// (SettingsFile::Parse), and the lines the store adds.
struct SensorSnapshot : SensorSettings {
  std::string path;
  std::string port;   // where the snapshot was taken
  std::string saved;  // local time, "YYYY-MM-DD HH:MM:SS"
  // Settings (kSetting... bits) a restore from this snapshot wrote and the
  // sensor still did not hold when it was read back for the last time.
  unsigned notHeld = 0;
};

inline constexpr const char* kSnapshotFolderSuffix = ".sensors";  // {productName}.sensors
inline constexpr const char* kSnapshotHistoryFolder = "restored";
inline constexpr const char* kSnapshotLockSuffix = ".settings.lock";
// Restored snapshots kept as history; older ones go.
inline constexpr std::size_t kSnapshotHistoryKept = 100;

class SettingsStore {
 public:
  SettingsStore(const std::string& dataFolder, const std::string& productName);

  const std::string& Folder() const { return folder_; }
  // The file runs sharing the data folder lock around what they write there.
  const std::string& LockPath() const { return lockPath_; }

  // Keeps a settings file's text as an unfinished snapshot taken on port;
  // the new file's path, or empty when it could not be written (*failure,
  // when given, then says which file and why).
  std::string Keep(const std::string& settingsText, const std::string& port, LogFile* log,
                   FileFailure* failure = nullptr) const;
  // Unfinished snapshots, newest first.
  std::vector<SensorSnapshot> Unfinished() const;
  std::vector<SensorSnapshot> History() const;
  // Moves an unfinished snapshot into the history, which keeps the newest
  // kSnapshotHistoryKept. False when it is not one of this store's.
  bool Retire(const std::string& path, LogFile* log) const;
  bool IsUnfinished(const std::string& path) const;
  // Notes in an unfinished snapshot which of its settings (kSetting... bits)
  // its sensor did not hold after the restore; 0 clears the note.
  bool MarkNotHeld(const std::string& path, unsigned settings, LogFile* log) const;

  // Reads a snapshot or a settings file; false when it is neither.
  static bool Read(const std::string& path, SensorSnapshot* out);
  static bool Parse(const std::string& text, SensorSnapshot* out);
  // The same sensor settings: address, serial number and calibrations.
  static bool SameValues(const SensorSettings& a, const SensorSettings& b);
  // One line for a person choosing between snapshots.
  static std::string Describe(const SensorSnapshot& s);

 private:
  std::vector<SensorSnapshot> List(const std::string& folder) const;

  std::string folder_;
  std::string lockPath_;
};

}  // namespace zorv
