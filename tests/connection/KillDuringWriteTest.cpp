// The updater killed in the middle of writing its settings file or a sensor's
// snapshot: a child process writes two versions of the file in turn, as fast
// as it can, and is killed (SIGKILL) at many moments. Whatever the moment, the
// file must hold one of the two versions whole, and read as settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "AppConstants.h"
#include "SettingsStore.h"
#include "Sdi12Constants.h"
#include "SettingsFile.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "Sdi12Sensor.h"
#include "InstrumentConnection.h"

namespace fs = std::filesystem;
using namespace zorv;

namespace {

constexpr int kKills = 40;
// The moments of the kills, spread over several writes of the child.
constexpr int kLongestWaitUs = 4000;
constexpr unsigned kSeed = 7;

std::string SettingsText(const char* serial, const char* calibration) {
  return std::string("***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n") +
         "type=\"Digital Sensor\"\r\nidentity=\"ZORVANE Z9DG  390\"\r\naddress=\"3\"\r\naddressInt=\"51\"\r\n" +
         "calibration=\"" + calibration + "\"\r\ncalibration2=\"\"\r\nsn=\"" + serial + "\"\r\n";
}

// One way the updater writes a settings file: the text to write as path.
using Writer = std::function<bool(const std::string& path, const std::string& text)>;

struct WriterCase {
  const char* name;
  Writer write;
};

bool WriteWhole(const std::string& path, const std::string& text) { return SettingsFile(path).WriteWhole(text) > 0; }

bool WriteThroughConnection(const std::string& path, const std::string& text) {
  InstrumentConnection connection(nullptr);
  connection.SetInstrumentType(kInstrumentDigitalSensor);
  SensorSettings settings;
  if (SettingsFile::Parse(text, &settings, nullptr) < 0) return false;
  connection.HoldSettings(settings);
  return connection.WriteInfoFile(path.c_str()) > 0;
}

// A snapshot's note of what its sensor did not hold, written and cleared in turn.
bool MarkSnapshot(const std::string& path, const std::string& text) {
  const SettingsStore store(fs::path(path).parent_path().parent_path().string(), kDefaultProductName);
  return store.MarkNotHeld(path, text.find("A-1") != std::string::npos ? kSettingCalibration : 0, nullptr);
}

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class KillDuringWrite : public ::testing::TestWithParam<WriterCase> {};

TEST_P(KillDuringWrite, LeavesOneWholeVersion) {
  const fs::path dir = zorvtest::MakeTempFolder("zorv-killwrite");
  ASSERT_FALSE(dir.empty());
  const fs::path snapshots = dir / (std::string(kDefaultProductName) + kSnapshotFolderSuffix);
  fs::create_directories(snapshots);
  const std::string path = (snapshots / "SN-A_Z9DG_port.txt").string();
  const std::string scratch = (snapshots / "scratch.txt").string();

  // The two versions exactly as this writer lays them out, each written over
  // the first text (a note is added to or cleared from what the file holds).
  const std::string textA = SettingsText("A-1", "0.5 1 2");
  const std::string textB = SettingsText("B-2", "0.25 4 8");
  std::string versions[2];
  const std::string given[2] = {textA, textB};
  for (int i = 0; i < 2; ++i) {
    zorvtest::WriteFile(scratch, textA);
    ASSERT_TRUE(GetParam().write(scratch, given[i]));
    versions[i] = zorvtest::ReadFile(scratch);
  }
  zorvtest::WriteFile(path, versions[0]);

  std::mt19937 draw(kSeed);
  std::uniform_int_distribution<int> wait(0, kLongestWaitUs);
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned n = 0;; ++n) GetParam().write(path, given[n % 2 == 0 ? 1 : 0]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(wait(draw)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string now = zorvtest::ReadFile(path);
    EXPECT_TRUE(now == versions[0] || now == versions[1]) << "kill " << kill << " left:\n" << now;
    SensorSnapshot s;
    EXPECT_TRUE(SettingsStore::Read(path, &s)) << "kill " << kill;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KillDuringWrite,
    ::testing::Values(WriterCase{"WholeFile", WriteWhole}, WriterCase{"SettingsFile", WriteThroughConnection},
                      WriterCase{"SnapshotNote", MarkSnapshot}),
    [](const ::testing::TestParamInfo<WriterCase>& p) { return std::string(p.param.name); });

}  // namespace
