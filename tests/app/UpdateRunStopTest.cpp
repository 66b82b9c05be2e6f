// The update run against the simulated chain, through a scripted user
// interface: failures on the way through the loader and their clean-up, stops,
// and the next run that finishes an update cut off.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AsOtherUser.h"
#include "PtyPeer.h"
#include "ScriptedUI.h"
#include "UpdateRunFixture.h"
#include "TestFiles.h"
#include "UpdateRun.h"
#include "LogFile.h"
#include "ZorvSim.h"
#include "TextPattern.h"

using namespace zorv;

namespace {

using namespace zorvtest;

// ---------------------------------------------------------------------------
// Failures on the way through the sensor's loader. Each is told once with its
// own caption; the result is the run's own code where it has one and the
// failing step's code otherwise. Whatever the failure, the comm device is put
// back into command mode last.

struct StepCase {
  const char* name;
  void (*setup)(SimOptions&);
  int result;  // 0: the code of the step that failed, named in the text
  const char* caption;
  std::string (*text)(int code, const std::string& keptIn);
  const char* controlBytes;
  bool settingsSaved;  // the failure came after the settings file was written
  bool flashErased;    // ... or even after the main flash was erased
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// 0x8000 up to the loader's area at 0xFA00, 512 bytes a segment.
constexpr std::uint32_t kMainSegments = (0xFA00 - 0x8000) / 512;

class StepTest : public UpdateRunTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepTest, FailureIsToldOnceAndCleanedUp) {
  const StepCase& c = GetParam();
  SimOptions o = Options();
  c.setup(o);
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  const int r = run.Run();

  if (c.result != 0) {
    EXPECT_EQ(r, c.result);
  } else {
    EXPECT_LT(r, 0);
    EXPECT_NE(r, -40);
  }
  ExpectOneError(c.caption, c.text(r, run.SettingsKeptIn()));
  EXPECT_TRUE(ui_.questions.empty());
  ExpectFailureState();
  // A failed run never deletes the settings file: the next run may need it.
  EXPECT_EQ(fs::exists(SettingsFile()), c.settingsSaved);
  EXPECT_EQ(run.SettingsFileKept(), c.settingsSaved);
  const SimReport rep = sim_->Report();
  EXPECT_EQ(ControlBytes(rep), c.controlBytes);
  EXPECT_EQ(rep.commMode, "command");
  if (c.flashErased) {
    EXPECT_EQ(rep.mainSegmentsErased, kMainSegments);
  } else {
    EXPECT_EQ(rep.mainSegmentsErased, 0u);
  }
}

// A loader step that failed: the sensor waits in its loader with its
// settings kept, and the person is told so.
std::string LoaderStepWaitsText(int code, const std::string& keptIn) {
  return LoaderStepText(code) + SensorWaitsText(keptIn);
}
std::string Unverified(int code, const std::string&) { return FirmwareUnverifiedText(code); }

void RefuseOn(SimOptions& o, zorvsim::Channel channel, const char* command) {
  o.faults.push_back({zorvsim::FaultAction::Refuse, channel, command});
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, StepTest,
    ::testing::Values(
        // A loader that waits for a connection at the start, with no settings
        // file to finish an update from, is left to itself; a sensor inside it
        // answers no SDI-12, and the person is told how to get it out.
        StepCase{"LoaderWaitingAtStart", [](SimOptions& o) { o.sensorStart = zorvsim::SensorState::LoaderWaiting; },
                 -81, "Firmware Loader Error", [](int, const std::string&) { return kLoaderWaitingText; }, "]`[`", false, false},
        StepCase{"LoaderStartRefused",
                 [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Sdi12, "?B"); }, -110, "Firmware Loader Error",
                 [](int, const std::string&) { return kLoaderUnreachableText; }, "][]`", true, false},
        StepCase{"InfoEraseRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Loader, "X1000"); }, 0,
                 "INFO Memory Erase Error", LoaderStepWaitsText, "][]`", true, false},
        StepCase{"FlashEraseRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Loader, "X8000"); }, 0,
                 "Firmware Erase Error", LoaderStepWaitsText, "][]`", true, false},
        // The loader host does not count a missing acknowledgement of the
        // vectors as a failure; the sensor then stays in its loader, and the
        // check of the new firmware is where the run finds out.
        StepCase{"VectorsRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Loader, "V"); }, 0,
                 "Firmware Error", Unverified, "][][`", true, true},
        StepCase{"NewFirmwareCheckRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Sdi12, "?post"); },
                 0, "Firmware Error", Unverified, "][][`", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The firmware is in place when the sensor refuses its type: the run tells
// it and still succeeds, and the settings it could restore are back.
TEST_F(UpdateRunTest, RefusedSensorTypeIsToldAndTheRunSucceeds) {
  SimOptions o = Options();
  RefuseOn(o, zorvsim::Channel::Sdi12, "?X9");
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Settings Error");
  EXPECT_EQ(ui_.messages[0].kind, MessageKind::Error);
  const std::string kText(
      "The Z9 Zazad Eravo Firmware Updater failed to set the sensor type for your Z9 Zazad Eravo\\.\n\nThe sensor "
      "type will be auto-determined by the firmware\\.\n\n\\[Error -[0-9]+\\]");
  EXPECT_TRUE(MatchesWhole(ui_.messages[0].text, kText)) << ui_.messages[0].text;
  ExpectSuccessState();
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_EQ(r.serialNumber, kOwnSerial);
  EXPECT_EQ(ControlBytes(r), "][][`");
}

// ---------------------------------------------------------------------------
// The line drops in the middle of the upload. The sensor is left in its loader
// without firmware or settings; the settings file holds them. The next run
// finds the loader, skips the save and restores from the file.

// A line that drops after the new firmware started but before the restore
// leaves the sensor with its defaults (the run itself ends with the firmware
// in place). The next run reads those defaults and offers the earlier
// settings back; a person who declines still keeps the settings file of the
// first run, the only copy of the sensor's own settings. Here the file was
// left by a version of the updater that kept no snapshot per sensor.
TEST_F(UpdateRunTest, SettingsOfAStoppedRunAreKeptWhenTheSensorNowReportsOthers) {
  SimOptions o = Options();
  o.hangUpAt = zorvsim::Phase::BeforeRestore;
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), 1);
  // The line went, not the sensor's will to take its settings: the message
  // says so, and where the settings are, instead of asking for a calibration.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Comm Port Lost");
  EXPECT_EQ(ui_.messages[0].text,
            PortGoneText("Input/output error (5)") +
                "\n\nThe saved settings of your Z9 Zazad Eravo are kept in the file\n\"" + SettingsFile().string() +
                "\".\nKeep this file: it may be the only copy of the sensor's calibration.");
  ASSERT_TRUE(run.SettingsFileKept());
  const std::string original = ReadFile(SettingsFile());
  ASSERT_NE(original.find(kOwnSerial), std::string::npos);
  EXPECT_NE(sim_->Report().serialNumber, kOwnSerial);  // the sensor lost it
  fs::remove_all(dir_ / (kProduct + ".sensors"));

  ExpectEveryMessageLogged();
  earlierMessages_ = ui_.messages.size();
  ui_ = ScriptedUI{};
  ui_.answers.push_back(QuestionAnswer::Cancel);  // "Restore Earlier Settings"
  ASSERT_EQ(run.Run(), 1);
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Restore Earlier Settings");
  ASSERT_FALSE(run.EarlierSettingsPath().empty());
  EXPECT_EQ(ReadFile(run.EarlierSettingsPath()), original);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Earlier Settings Kept");
  EXPECT_EQ(ui_.messages[0].kind, MessageKind::Warning);
  EXPECT_NE(ui_.messages[0].text.find(run.EarlierSettingsPath()), std::string::npos);
}

// A file left by a run that was cancelled before anything was erased holds
// what the sensor still reports: nothing to keep, nothing to say.
TEST_F(UpdateRunTest, IdenticalEarlierSettingsAreSimplyReplaced) {
  SimOptions o = Options();
  o.sensorVersion = "399";
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  ui_.answers.push_back(zorv::QuestionAnswer::Cancel);  // "Newer Firmware"
  ASSERT_EQ(run.Run(), -40);
  ASSERT_TRUE(fs::exists(SettingsFile()));
  earlierMessages_ = ui_.messages.size();
  ui_ = ScriptedUI{};
  ASSERT_EQ(run.Run(), 1);
  EXPECT_TRUE(run.EarlierSettingsPath().empty());
  EXPECT_TRUE(ui_.messages.empty());
  std::size_t kept = 0;
  for (const auto& e : fs::directory_iterator(dir_)) kept += e.path().filename().string().find("earlier") != std::string::npos;
  EXPECT_EQ(kept, 0u);
}

// A stop asked for before the sensor's loader was started ends the run with
// -40 and no message, and leaves the sensor running its old firmware rather
// than sitting in its loader; a later run updates it as usual.
class StopTest : public UpdateRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopTest, StopBeforeTheLoaderLeavesTheSensorRunning) {
  const std::string stopAt = GetParam();
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  ui_.onStatus = [&](const std::string& status) {
    if (status == stopAt) run.Stop();
  };

  EXPECT_EQ(run.Run(), -40);

  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(ui_.questions.empty());
  // The run goes on to its safe point, just before the loader is started.
  EXPECT_EQ(ui_.statuses.back(), "Starting the firmware loader...");
  ExpectFailureState();
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.sensorState, "firmware");
  EXPECT_EQ(r.infoSegmentsErased, 0u);
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.commMode, "command");

  ui_.onStatus = nullptr;
  ASSERT_EQ(run.Run(), 1);
  ExpectSensorUpdated();
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, StopTest,
                         ::testing::Values("Saving settings for this digital sensor...",
                                           "Starting the firmware loader..."),
                         [](const auto& info) { return "Step" + std::to_string(info.index); });

// A stop asked for during the erase or the upload is no error of the sensor:
// the run ends with -40 and a warning that says the sensor waits in its
// loader with its settings kept, and the next run finishes it.
class StopInLoaderTest : public UpdateRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StopInLoaderTest, SaysTheSensorWaitsAndTheNextRunFinishes) {
  const std::string stopAt = GetParam();
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  ui_.onStatus = [&](const std::string& status) {
    if (status == stopAt) run.Stop();
  };

  EXPECT_EQ(run.Run(), -40);

  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Update Stopped");
  EXPECT_EQ(ui_.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(ui_.messages[0].text,
            "The update of your Z9 Zazad Eravo stopped as you asked, before its new firmware was complete." +
                SensorWaitsText(run.SettingsKeptIn()));
  EXPECT_EQ(ui_.messages[0].text.find("encountered an error"), std::string::npos);
  EXPECT_TRUE(fs::exists(run.SettingsKeptIn()));
  EXPECT_NE(sim_->Report().sensorState, "firmware");
  ExpectEveryMessageLogged();

  earlierMessages_ = ui_.messages.size();
  ui_ = ScriptedUI{};
  ASSERT_EQ(run.Run(), 1);
  ExpectSensorUpdated();
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, StopInLoaderTest,
                         ::testing::Values("Erasing firmware memory...", "Uploading new firmware code..."),
                         [](const auto& info) { return "Step" + std::to_string(info.index); });

// The line goes away at other points of the run: before the sensor's loader
// was started the sensor is untouched and nothing is said of a loader; after
// the erase it waits in its loader, and the next run finishes it.
struct LostLineCase {
  const char* name;
  zorvsim::Phase phase;          // Phase::None: hangUpAfterBytes instead
  std::uint32_t hangUpAfterBytes;
  bool sensorInLoader;
};

void PrintTo(const LostLineCase& c, std::ostream* os) { *os << c.name; }

class LostLineTest : public UpdateRunTest, public ::testing::WithParamInterface<LostLineCase> {};

TEST_P(LostLineTest, SaysThePortWentAndWhatTheNextRunDoes) {
  const LostLineCase& c = GetParam();
  SimOptions o = Options();
  o.hangUpAt = c.phase;
  o.hangUpAfterBytes = c.hangUpAfterBytes;
  StartSimulator(o);
  UpdateRun& first = MakeRun();

  EXPECT_EQ(first.Run(), kErrPortGone);
  ExpectOneError("Comm Port Lost",
                 PortGoneText("Input/output error (5)", c.sensorInLoader ? first.SettingsKeptIn() : std::string()));
  ExpectFailureState();
  SimReport s = sim_->Report();
  EXPECT_EQ(s.hangUps, 1u);
  if (c.sensorInLoader) {
    EXPECT_NE(s.sensorState, "firmware");
    EXPECT_TRUE(first.SettingsFileKept());
    EXPECT_NE(ReadFile(first.SettingsKeptIn()).find(kOwnSerial), std::string::npos);
  } else {
    EXPECT_EQ(s.sensorState, "firmware");
    EXPECT_EQ(s.mainSegmentsErased, 0u);
    EXPECT_EQ(s.address, kOwnAddress);
  }
  const std::string logText = ReadFile(dir_ / kLogFileName);
  EXPECT_NE(logText.find("The run lost Comm Port " + sim_->SlavePath() + " (kErrPortGone): Input/output error (5)"),
            std::string::npos)
      << logText;

  ExpectEveryMessageLogged();
  earlierMessages_ = ui_.messages.size();
  ui_ = ScriptedUI{};
  ASSERT_EQ(first.Run(), 1);
  EXPECT_TRUE(ui_.messages.empty());
  ExpectSensorUpdated();
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, LostLineTest,
    ::testing::Values(LostLineCase{"WhileSavingTheSettings", zorvsim::Phase::None, 40, false},
                      LostLineCase{"AfterTheErase", zorvsim::Phase::AfterErase, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

class InterruptedTest : public UpdateRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InterruptedTest, NextRunFinishesTheUpdateFromTheSettingsFile) {
  const bool newRunObject = GetParam();
  SimOptions o = Options();
  o.hangUpAt = zorvsim::Phase::MidUpload;
  StartSimulator(o);
  UpdateRun& first = MakeRun();

  // The line is gone under the upload, as when the USB adapter is pulled
  // out: the person hears that, why, and that the next run finishes it.
  EXPECT_EQ(first.Run(), kErrPortGone);
  ASSERT_TRUE(first.SettingsFileKept());
  ExpectOneError("Comm Port Lost", PortGoneText("Input/output error (5)", first.SettingsKeptIn()));
  ExpectFailureState();
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_TRUE(fs::exists(first.SettingsKeptIn()));
  EXPECT_EQ(first.LastRecord().code, std::to_string(kErrPortGone));
  EXPECT_EQ(first.LastRecord().name, "kErrPortGone");
  SimReport s = sim_->Report();
  EXPECT_EQ(s.hangUps, 1u);
  EXPECT_EQ(s.sensorState, "loader-active");
  EXPECT_FALSE(s.selfCheckGood);
  EXPECT_NE(s.address, kOwnAddress);  // the information memory is gone
  EXPECT_NE(s.calibration, kOwnCalibration);

  ExpectEveryMessageLogged();
  earlierMessages_ = ui_.messages.size();
  ui_ = ScriptedUI{};
  UpdateRun& second = newRunObject ? MakeRun() : first;
  ASSERT_EQ(second.Run(), 1);

  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(ui_.questions.empty());
  std::vector<std::string> expected = kFullRunStatuses;
  std::erase(expected, "Saving settings for this digital sensor...");
  std::erase(expected, "Starting the firmware loader...");
  ASSERT_EQ(ui_.statuses.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(ui_.statuses.begin(), ui_.statuses.end() - 1), expected);
  // No bar at 6 for a loader start: the erase step takes it from 4 to 6.
  ASSERT_GE(ui_.progress.size(), 5u);
  EXPECT_EQ(std::vector<int>(ui_.progress.begin(), ui_.progress.begin() + 5), (std::vector<int>{0, 2, 4, 6, 7}));
  ExpectSuccessState();
  EXPECT_FALSE(fs::exists(SettingsFile()));
  ExpectSensorUpdated();
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, InterruptedTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "NewRunObject" : "SameRunObject"); });

}  // namespace
