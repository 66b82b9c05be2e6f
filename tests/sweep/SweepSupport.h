// What the cable-pull and the crash sweeps share: which points run, the data
// folder of a point, the verdict on the sensor at the end, and the table row
// scripts/fault-sweep.sh gathers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "ZorvSim.h"

namespace sweep {

namespace fs = std::filesystem;

// A run that is still going after this is hung, not slow: every step of the
// updater has its own time limit, and a run against a deaf line takes well
// under a minute.
inline constexpr int kRunLimitSeconds = 240;
inline constexpr int kCloseWaitMs = 5000;

// The points marked short run always; the others with ZORV_SWEEP=full.
inline bool FullSweep() {
  const char* v = std::getenv("ZORV_SWEEP");
  return v && std::string(v) == "full";
}

// A folder of the point's own under the system's temporary folder, kept
// after a failure for a look at the log.
class PointFolder : public ::testing::Test {
 protected:
  void MakeFolder(const std::string& sweep, const std::string& point) {
    folder_ = fs::temp_directory_path() / (sweep + "_" + std::to_string(::getpid()) + "_" + point);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }
  bool SettingsFileExists() const { return fs::exists(folder_ / zorvtest::kSettingsFileName); }

  // After each run: its exit status is a documented one; and until a run
  // ends with the update done, the settings file saved before the point is
  // the only sure copy of the sensor's settings. True when the update is done.
  bool CheckRunEnd(int run, int exitStatus, bool pastSave, bool* fileRuleOk) {
    EXPECT_TRUE(exitStatus == zorvtest::kExitUpdated || exitStatus == zorvtest::kExitFailed ||
                exitStatus == zorvtest::kExitSettingsNotRestored)
        << "run " << run << ": exit status " << exitStatus << " is none of the documented ones";
    if (exitStatus == zorvtest::kExitUpdated) return true;
    const bool needed = exitStatus == zorvtest::kExitSettingsNotRestored || pastSave;
    if (needed && !SettingsFileExists()) {
      *fileRuleOk = false;
      ADD_FAILURE() << "run " << run << " ended " << exitStatus
                    << " after the settings were saved, and the settings file is gone";
    }
    return false;
  }
  // Once the update is done, its settings file has no more use.
  void CheckFileGoneWhenDone(bool recovered, bool* fileRuleOk) {
    EXPECT_TRUE(recovered) << "no run ended with the update done";
    if (recovered && SettingsFileExists()) {
      *fileRuleOk = false;
      ADD_FAILURE() << "the update finished, yet its settings file is still there";
    }
  }

  fs::path folder_;
};

// The simulated sensor every point starts with: settings of its own, none
// of them a default, and the carried image to compare its flash with.
inline bool OwnSensor(const fs::path& folder, zorvsim::CommKind device, zorvsim::SimOptions* o) {
  o->linkPath = (folder / "port").string();
  o->commKind = device;
  o->address = zorvtest::kOwnAddress;
  o->serialNumber = zorvtest::kOwnSerialNumber;
  o->calibration = zorvtest::kOwnCalibration;
  return zorvsim::UseCarriedImage(o);
}

struct SensorVerdict {
  bool firmwareOk = false;
  bool settingsOk = false;
  std::string state;  // a few words for the table
};

// The sensor at the end of a point: the new firmware, whole, and its own
// settings. Each difference is a test failure of its own.
inline SensorVerdict CheckSensorWhole(const zorvsim::SimReport& s) {
  SensorVerdict v;
  v.firmwareOk = s.sensorState == "firmware" && s.flashMatchesImage && s.selfCheckGood &&
                 s.firmwareVersion == zorvsim::kDefaultNewVersion;
  v.settingsOk = s.address == zorvtest::kOwnAddress && s.calibration == zorvtest::kOwnCalibration &&
                 s.calibration2.empty() && s.serialNumber == zorvtest::kOwnSerialNumber &&
                 s.sensorType == zorvsim::kDefaultSensorType;
  EXPECT_EQ(s.sensorState, "firmware");
  EXPECT_TRUE(s.flashMatchesImage);
  EXPECT_TRUE(s.selfCheckGood);
  EXPECT_EQ(s.firmwareVersion, zorvsim::kDefaultNewVersion);
  EXPECT_EQ(s.address, zorvtest::kOwnAddress);
  EXPECT_EQ(s.calibration, zorvtest::kOwnCalibration);
  EXPECT_EQ(s.calibration2, "");  // this type keeps no second calibration
  EXPECT_EQ(s.serialNumber, zorvtest::kOwnSerialNumber);
  EXPECT_EQ(s.sensorType, zorvsim::kDefaultSensorType);
  std::ostringstream state;
  state << s.sensorState << " " << s.firmwareVersion << (s.selfCheckGood ? " good" : " corrupt") << ", address "
        << (s.address ? std::string(1, s.address) : std::string("none")) << ", serial \"" << s.serialNumber
        << "\", calibration "
        << (s.calibration == zorvtest::kOwnCalibration ? std::string("own") : "\"" + s.calibration + "\"");
  v.state = state.str();
  return v;
}

// One point's line of the table, when ZORV_SWEEP_RESULTS names a folder.
struct ResultRow {
  std::size_t index = 0;  // the point's place in its table
  const char* where = "";
  bool before = false;
  std::string firstExit;
  bool recovered = false;
  std::size_t runsToRecover = 0;
  std::string exits;
  SensorVerdict sensor;
  bool fileRuleOk = false;
  double firstRunSeconds = 0;
  double seconds = 0;
};

inline void WriteResultRow(const ResultRow& r) {
  const char* dir = std::getenv("ZORV_SWEEP_RESULTS");
  if (!dir) return;
  char file[32];
  std::snprintf(file, sizeof file, "%02zu.tsv", r.index);
  std::ofstream out(fs::path(dir) / file);
  out << r.index << "\t" << r.where << "\t" << (r.before ? "before" : "after") << "\t" << r.firstExit << "\t"
      << (r.recovered ? std::to_string(r.runsToRecover) : std::string("not recovered")) << "\t" << r.exits << "\t"
      << (r.sensor.firmwareOk ? "yes" : "no") << "\t" << (r.sensor.settingsOk ? "yes" : "no") << "\t"
      << (r.fileRuleOk ? "yes" : "no") << "\t" << r.sensor.state << "\t" << static_cast<int>(r.firstRunSeconds + 0.5)
      << "\t" << static_cast<int>(r.seconds + 0.5) << "\n";
}

// A point's index in its table, by name.
template <typename Point, std::size_t N>
std::size_t IndexOf(const Point (&points)[N], const char* name) {
  std::size_t index = 0;
  while (index + 1 < N && std::string(points[index].name) != name) ++index;
  return index;
}

}  // namespace sweep
