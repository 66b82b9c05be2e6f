/*
 * Keeps each sensor's settings text as a snapshot file in the store's folder, with port and
 * saved-time lines added, and reads such files back. Keep writes a new uniquely named file;
 * Unfinished and History both go through List, which parses every ".txt" file of a folder and
 * sorts them newest first. MarkNotHeld rewrites one unfinished file's "unconfirmed" line, and
 * Retire moves a file into the "restored" subfolder, then deletes history beyond
 * kSnapshotHistoryKept. Parse builds on SettingsFile::Parse and reads the added keys with
 * SettingsFile::Value.
 */
#include "SettingsStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string_view>

#include "Files.h"
#include "Platform.h"

#include "SettingsFile.h"
#include "WholeFile.h"

namespace zorv {

namespace {
constexpr const char* kModule = "ZorvBSL Host";
constexpr const char* kSnapshotExtension = ".txt";
// Passed to ReadWholeFile as its size limit for any snapshot or settings file read here.
constexpr std::size_t kSnapshotMaxBytes = 1u << 20;
constexpr std::size_t kNamePartMax = 40;

bool ReadText(const std::string& path, std::string* text) {
  return files::IsFile(path) && ReadWholeFile(path, text, kSnapshotMaxBytes);
}

// File names keep letters, digits and a few marks; everything else becomes _.
std::string NamePart(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cap counts output characters, so a long serial number gives at most 40 characters of the
    // name.
    if (out.size() >= kNamePartMax) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.';
    out += plain ? c : '_';
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? "_" : out;
}

// The lines a snapshot adds to the settings file's text.
constexpr const char* kPortKey = "port";
constexpr const char* kSavedKey = "saved";
// The note of settings a sensor did not hold, by the settings file's keys.
constexpr const char* kNotHeldKey = "unconfirmed";
struct NotHeldName {
  unsigned setting;
  const char* key;
};
// Only these three bits are written into or read from a note; any other bit in a settings mask is
// dropped.
constexpr NotHeldName kNotHeldNames[] = {
    {kSettingAddress, "address"}, {kSettingSerialNumber, "sn"}, {kSettingCalibration, "calibration"}};

// Unknown words are ignored and repeats are harmless: "sn address sn" gives kSettingAddress |
// kSettingSerialNumber.
unsigned ParseNotHeld(const std::string& value) {
  unsigned settings = 0;
  std::istringstream words(value);
  for (std::string word; words >> word;) {
    for (const auto& n : kNotHeldNames) {
      if (word == n.key) settings |= n.setting;
    }
  }
  return settings;
}

// The text without any line that starts with key=".
std::string WithoutKey(const std::string& text, const std::string& key) {
  const std::string mark = key + "=\"";
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, mark.size(), mark) == 0) continue;
    out += line;
    // A line read before the end keeps its '\n', so a text that ended with a newline still does; a
    // CR before it stays inside the line.
    if (!lines.eof()) out += '\n';
  }
  return out;
}

std::string Stamp(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  platform::LocalTime(t, &local);
  char text[32];
  // Both formats used here fit the 32 characters of the buffer.
  std::strftime(text, sizeof text, format, &local);
  return text;
}
}  // namespace

SettingsStore::SettingsStore(const std::string& dataFolder, const std::string& productName)
    : folder_(files::Join(dataFolder, productName + kSnapshotFolderSuffix)),
      lockPath_(files::Join(dataFolder, productName + kSnapshotLockSuffix)) {}

bool SettingsStore::Parse(const std::string& text, SensorSnapshot* out) {
  if (SettingsFile::Parse(text, out, nullptr) < 0) return false;
  out->port = SettingsFile::Value(text, kPortKey);
  out->saved = SettingsFile::Value(text, kSavedKey);
  out->notHeld = ParseNotHeld(SettingsFile::Value(text, kNotHeldKey));
  return true;
}

bool SettingsStore::Read(const std::string& path, SensorSnapshot* out) {
  std::string text;
  if (!ReadText(path, &text) || !Parse(text, out)) return false;
  out->path = path;
  return true;
}

bool SettingsStore::SameValues(const SensorSettings& a, const SensorSettings& b) {
  return a.address == b.address && a.serialNumber == b.serialNumber && a.calibration == b.calibration &&
         a.calibration2 == b.calibration2;
}

std::string SettingsStore::Describe(const SensorSnapshot& s) {
  std::string line = s.serialNumber.empty() ? "no serial number" : "serial number " + s.serialNumber;
  line += ", address '" + std::string(1, s.address) + "'";
  if (!s.port.empty()) line += ", port " + s.port;
  if (!s.saved.empty()) line += ", saved " + s.saved;
  return line + ": " + s.path;
}

std::string SettingsStore::Keep(const std::string& settingsText, const std::string& port, LogFile* log,
                                FileFailure* failure) const {
  SensorSnapshot s;
  // Only text that parses as settings is kept, so every snapshot file can be read back by Read.
  if (!Parse(settingsText, &s)) return {};
  if (const std::error_code ec = files::MakeFolders(folder_)) {
    LogMessage(log, kLogError, kModule, "Could not make the folder %s (error %d)", folder_.c_str(), ec.value());
    if (failure) *failure = FileFailure{folder_, SystemErrorOf(ec)};
    return {};
  }
  // A sensor without a serial number is known by its address and model.
  const std::string who = !s.serialNumber.empty()
                              ? NamePart(s.serialNumber)
                              : "address-" + NamePart(std::string(1, s.address)) + "_" +
                                    NamePart(s.identity.substr(0, std::min<std::size_t>(s.identity.size(), 14)));
  const std::string base = who + "_" + Stamp("%Y%m%d-%H%M%S") + "_" + NamePart(files::FileNameOf(port));
  std::string path = files::Join(folder_, base + kSnapshotExtension);
  // Two snapshots of one sensor on one port in the same second get "-2", "-3" and so on before the
  // extension.
  for (int n = 2; files::Exists(path); ++n)
    path = files::Join(folder_, base + "-" + std::to_string(n) + kSnapshotExtension);

  std::string text = settingsText;
  // The added lines must start on their own line, so a text without a final newline gets CR LF
  // first.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  text += std::string(kPortKey) + "=\"" + port + "\"\r\n";
  text += std::string(kSavedKey) + "=\"" + Stamp("%Y-%m-%d %H:%M:%S") + "\"\r\n";
  SystemError why;
  if (SettingsFile(path).WriteWhole(text, &why) < 0) {
    LogMessage(log, kLogError, kModule, "Could not keep the sensor's settings as %s", path.c_str());
    if (failure) *failure = FileFailure{path, why};
    return {};
  }
  LogMessage(log, kLogProgress, kModule, "Kept the sensor's settings as %s", path.c_str());
  return path;
}

std::vector<SensorSnapshot> SettingsStore::List(const std::string& folder) const {
  std::vector<SensorSnapshot> list;
  std::vector<std::string> names;
  files::ListFolder(folder, &names);
  const std::string_view extension = kSnapshotExtension;
  for (const auto& name : names) {
    // As a path's extension: a name that is only ".txt" has none.
    if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
    SensorSnapshot s;
    if (Read(files::Join(folder, name), &s)) list.push_back(s);
  }
  // Newest first; the time is in each name and each file.
  std::sort(list.begin(), list.end(), [](const SensorSnapshot& a, const SensorSnapshot& b) {
    // The saved text sorts as time does because its form is fixed-width; equal times fall back to
    // the path, descending.
    return a.saved != b.saved ? a.saved > b.saved : a.path > b.path;
  });
  return list;
}

std::vector<SensorSnapshot> SettingsStore::Unfinished() const { return List(folder_); }

std::vector<SensorSnapshot> SettingsStore::History() const {
  return List(files::Join(folder_, kSnapshotHistoryFolder));
}

bool SettingsStore::IsUnfinished(const std::string& path) const {
  // The file's folder must be the store folder itself, so a retired file in the history subfolder
  // is not unfinished.
  return !path.empty() && files::SameFile(files::FolderOf(path), folder_) && files::Exists(path);
}

bool SettingsStore::MarkNotHeld(const std::string& path, unsigned settings, LogFile* log) const {
  std::string text;
  if (!IsUnfinished(path) || !ReadText(path, &text)) return false;
  // Any earlier note is removed first, so the file holds at most one, and settings 0 leaves none.
  text = WithoutKey(text, kNotHeldKey);
  std::string names;
  for (const auto& n : kNotHeldNames) {
    if (settings & n.setting) names += std::string(names.empty() ? "" : " ") + n.key;
  }
  if (!names.empty()) {
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += std::string(kNotHeldKey) + "=\"" + names + "\"\r\n";
  }
  if (SettingsFile(path).WriteWhole(text) < 0) {
    LogMessage(log, kLogError, kModule, "Could not note in %s which settings the sensor does not hold", path.c_str());
    return false;
  }
  return true;
}

bool SettingsStore::Retire(const std::string& path, LogFile* log) const {
  if (!IsUnfinished(path)) return false;
  const std::string history = files::Join(folder_, kSnapshotHistoryFolder);
  // Its result is not checked; a missing folder shows up as the rename's failure.
  files::MakeFolders(history);
  if (const std::error_code ec = files::Rename(path, files::Join(history, files::FileNameOf(path)))) {
    LogMessage(log, kLogError, kModule, "Could not move %s into the history (error %d)", path.c_str(), ec.value());
    return false;
  }
  std::vector<SensorSnapshot> kept = History();
  // History is newest first, so removal starts at the oldest beyond the limit: with 101 files only
  // index 100 goes.
  for (std::size_t i = kSnapshotHistoryKept; i < kept.size(); ++i) files::Remove(kept[i].path);
  return true;
}

}  // namespace zorv
