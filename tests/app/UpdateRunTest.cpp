// The update run against the simulated comm device, sensor and loader, through
// a scripted user interface: what the person is told, what the run returns and
// what the sensor holds afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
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
#include "ZorvLog.h"
#include "ZorvSim.h"

namespace {

using namespace zorvtest;

// ---------------------------------------------------------------------------
// A whole update

TEST_F(UpdateRunTest, FullUpdateProgramsTheSensorAndPutsItsSettingsBack) {
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  bool fileWhileRestoring = false;
  ui_.onStatus = [&](const std::string& status) {
    if (status == "Restoring settings...") fileWhileRestoring = fs::exists(SettingsFile());
  };

  ASSERT_EQ(run.Run(), 1);

  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(ui_.questions.empty());
  ASSERT_EQ(ui_.statuses.size(), kFullRunStatuses.size() + 1);
  EXPECT_EQ(std::vector<std::string>(ui_.statuses.begin(), ui_.statuses.end() - 1), kFullRunStatuses);
  ExpectSuccessState();
  EXPECT_TRUE(fileWhileRestoring) << "the settings were not saved where the run restores them from";
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_FALSE(run.SettingsFileKept());
  ExpectSensorUpdated();
  // Transparent for the loader probe, SDI-12 for the save, transparent for
  // the loader start, SDI-12 for the check of the new firmware, command mode
  // at the end.
  EXPECT_EQ(ControlBytes(sim_->Report()), "][][`");

  // The bar never goes back; the upload takes it from 21 to about 90, then
  // the restart sets 92 and the last three steps and the end lead to 100.
  const std::vector<int>& bar = ui_.progress;
  for (std::size_t i = 1; i < bar.size(); ++i) EXPECT_LE(bar[i - 1], bar[i]) << "at " << i;
  ASSERT_GE(bar.size(), 10u);
  EXPECT_EQ(std::vector<int>(bar.begin(), bar.begin() + 5), (std::vector<int>{0, 2, 4, 6, 8}));
  EXPECT_EQ(std::vector<int>(bar.end() - 5, bar.end()), (std::vector<int>{92, 94, 96, 98, 100}));
  const auto uploadStart = std::find(bar.begin(), bar.end(), 21);
  const auto restarted = std::find(bar.begin(), bar.end(), 92);
  ASSERT_NE(uploadStart, bar.end());
  ASSERT_LT(uploadStart, restarted);
  EXPECT_GT(uploadStart[-1], 8) << "the erase did not move the bar";
  EXPECT_GE(restarted[-1], 88);
  EXPECT_LE(restarted[-1], 91);
  // One report per 512 characters of the image: well over a hundred steps.
  EXPECT_GT(restarted - uploadStart, 100);
}

// A family chosen by the user accepts any of its members without asking and
// leaves the sensor's own type character in place.
TEST_F(UpdateRunTest, FamilyTypeAcceptsAMemberWithoutAsking) {
  SimOptions o = Options();
  o.sensorType = 'j';
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  run.settings.selectedSensorType = 262;

  ASSERT_EQ(run.Run(), 1);
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(ui_.messages.empty());
  ExpectSuccessState();
  ExpectSensorUpdated('j');
}

// ---------------------------------------------------------------------------
// The port

struct PortCase {
  const char* name;
  bool busy;  // the port exists but another program holds it
  const char* text;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortTest : public UpdateRunTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTest, RunEndsWithConnectionError) {
  const PortCase& c = GetParam();
  std::string port = (dir_ / "ttyNOSUCH").string();
  int holder = -1;
  if (c.busy) {
    StartSimulator(Options());
    port = sim_->SlavePath();
    holder = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  }
  UpdateRun& run = MakeRun(port);

  EXPECT_EQ(run.Run(), -20);
  if (holder >= 0) ::close(holder);

  ExpectOneError("Connection Error", c.text);
  EXPECT_EQ(ui_.statuses, std::vector<std::string>{"Connecting to Z9 Zazad Eravo..."});
  ExpectFailureState();
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, PortTest,
    ::testing::Values(
        PortCase{"Absent", false,
                 "Comm Port \"Simulated VCD (test line)\" isn't available.\nPlease choose a new Comm Port to use."},
        PortCase{"InUse", true,
                 "Comm Port \"Simulated VCD (test line)\" is already in use by another application.\nPlease choose "
                 "a new Comm Port to use or quit the application using this port."}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux a port the user may not open names the fix instead of calling the
// port busy or missing.
TEST_F(UpdateRunTest, PortWithoutPermissionNamesTheFix) {
  if (!zorvtest::CanChangeUser()) GTEST_SKIP() << "only root can try the port as another user";
  zorvtest::PtyPeer line;  // owned by root, not open to others
  const auto child = zorvtest::RunAsUnprivileged([&](std::string* out) {
    ScriptedUI ui;
    UpdateRun run(nullptr, ui);
    run.settings.caption = kCaption;
    run.settings.commPortName = line.SlavePath();
    run.settings.portDescription = kPortDescription;
    run.settings.dataFolder = "/nonexistent";
    const int r = run.Run();
    if (ui.messages.size() == 1) *out = ui.messages[0].caption + "|" + ui.messages[0].text;
    return r == -20 ? 0 : 1;
  });
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_EQ(child.output,
            "Connection Error|You are not allowed to open Comm Port \"Simulated VCD (test line)\".\nAsk your "
            "administrator to add your user account to the group that owns the port (usually \"dialout\"), then "
            "log out and in again.");
}

// ---------------------------------------------------------------------------
// The comm device, its battery and the sensor's loader. A chain that passes
// the checks meets a sensor without a loader, so the run ends quickly at the
// first step that touches the sensor's loader and shows that it got there.

struct DeviceCase {
  const char* name;
  void (*setup)(SimOptions&);
  int result;
  const char* caption;
  std::string text;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class DeviceTest : public UpdateRunTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceTest, CommDeviceChecks) {
  const DeviceCase& c = GetParam();
  SimOptions o = Options();
  o.noLoader = true;
  c.setup(o);
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  EXPECT_EQ(run.Run(), c.result);

  ExpectOneError(c.caption, c.text);
  EXPECT_TRUE(ui_.questions.empty());
  ExpectFailureState();
  // Whatever the failure, the sensor keeps its firmware.
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.sensorState, "firmware");
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.infoSegmentsErased, 0u);
}

void Quickhand(SimOptions& o, const char* version, const char* revision) {
  o.commKind = zorvsim::CommKind::Quickhand;
  o.commVersion = version;
  o.hardwareRevision = revision;
}

void Named(SimOptions& o, const char* word, const char* version) {
  o.commKind = zorvsim::CommKind::Other;
  o.commWord = word;
  o.commVersion = version;
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, DeviceTest,
    ::testing::Values(
        DeviceCase{"VcdNoLoader", [](SimOptions&) {}, -82, "Firmware Loader Error", kNoLoaderText},
        DeviceCase{"Tr70", [](SimOptions& o) { Named(o, "TR70", "2.03"); }, -121, "Wrong Device",
                   WrongDeviceText("Tr70")},
        DeviceCase{"Logger", [](SimOptions& o) { o.commKind = zorvsim::CommKind::Other; }, -121, "Wrong Device",
                   WrongDeviceText("ZLG2 Logger")},
        // Known, but no firmware of it can be updated: the connection refuses it.
        DeviceCase{"Tr7OldFirmware", [](SimOptions& o) { o.commKind = zorvsim::CommKind::OldTr7; }, -20,
                   "Connection Error", kUnableToConnectText + "\nError -120"},
        DeviceCase{"Silent", [](SimOptions& o) { o.commSilent = true; }, -20, "Connection Error",
                   kUnableToConnectText},
        DeviceCase{"QuickhandRevisionBlanksB", [](SimOptions& o) { Quickhand(o, "1.23", "  B"); }, -82,
                   "Firmware Loader Error", kNoLoaderText},
        DeviceCase{"QuickhandRevisionLowerB", [](SimOptions& o) { Quickhand(o, "1.23", "b"); }, -82,
                   "Firmware Loader Error", kNoLoaderText},
        DeviceCase{"QuickhandRevisionA", [](SimOptions& o) { Quickhand(o, "1.23", "A"); }, -120,
                   "Wrong Device Version", WrongDeviceVersionText("1.23", 'A')},
        DeviceCase{"QuickhandVersion122", [](SimOptions& o) { Quickhand(o, "1.22", "  B"); }, -120,
                   "Wrong Device Version", WrongDeviceVersionText("1.22", 'B')},
        // No revision to show: a blank stands in for it.
        DeviceCase{"QuickhandRevisionRefused",
                   [](SimOptions& o) {
                     Quickhand(o, "1.23", "B");
                     o.faults.push_back({zorvsim::FaultAction::Refuse, zorvsim::Channel::Device, "get -hver"});
                   },
                   -120, "Wrong Device Version", WrongDeviceVersionText("1.23", ' ')},
        DeviceCase{"Battery9", [](SimOptions& o) { o.battery = 9; }, -130, "Batteries Too Low", kBatteryText},
        DeviceCase{"Battery10", [](SimOptions& o) { o.battery = 10; }, -82, "Firmware Loader Error",
                   kNoLoaderText},
        DeviceCase{"BatteryQueryFails", [](SimOptions& o) { o.battery = -1; }, -82, "Firmware Loader Error",
                   kNoLoaderText}),
    [](const auto& info) { return std::string(info.param.name); });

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
  std::string (*text)(int code);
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
  ExpectOneError(c.caption, c.text(r));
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
                 -81, "Firmware Loader Error", [](int) { return kLoaderWaitingText; }, "]`[`", false, false},
        StepCase{"LoaderStartRefused",
                 [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Sdi12, "?B"); }, -110, "Firmware Loader Error",
                 [](int) { return kLoaderUnreachableText; }, "][]`", true, false},
        StepCase{"InfoEraseRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Loader, "X1000"); }, 0,
                 "INFO Memory Erase Error", LoaderStepText, "][]`", true, false},
        StepCase{"FlashEraseRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Loader, "X8000"); }, 0,
                 "Firmware Erase Error", LoaderStepText, "][]`", true, false},
        // The loader host does not count a missing acknowledgement of the
        // vectors as a failure; the sensor then stays in its loader, and the
        // check of the new firmware is where the run finds out.
        StepCase{"VectorsRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Loader, "V"); }, 0,
                 "Firmware Error", FirmwareUnverifiedText, "][][`", true, true},
        StepCase{"NewFirmwareCheckRefused", [](SimOptions& o) { RefuseOn(o, zorvsim::Channel::Sdi12, "?post"); },
                 0, "Firmware Error", FirmwareUnverifiedText, "][][`", true, true}),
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
  static const std::regex kText(
      "The Z9 Zazad Eravo Firmware Updater failed to set the sensor type for your Z9 Zazad Eravo\\.\n\nThe sensor "
      "type will be auto-determined by the firmware\\.\n\n\\[Error -[0-9]+\\]");
  EXPECT_TRUE(std::regex_match(ui_.messages[0].text, kText)) << ui_.messages[0].text;
  ExpectSuccessState();
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_EQ(r.serialNumber, kOwnSerial);
  EXPECT_EQ(ControlBytes(r), "][][`");
}

// ---------------------------------------------------------------------------
// Questions about the sensor. Cancel ends the run with -40 and nothing more
// is shown; OK goes on (to the missing loader, where these chains end).

struct QuestionCase {
  const char* name;
  void (*setup)(SimOptions&);
  std::uint32_t selectedType;
  QuestionAnswer answer;
  const char* caption;
  std::string text;
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

class QuestionTest : public UpdateRunTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTest, SensorChecksAsk) {
  const QuestionCase& c = GetParam();
  SimOptions o = Options();
  o.noLoader = true;
  c.setup(o);
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  run.settings.selectedSensorType = c.selectedType;
  ui_.answers.push_back(c.answer);

  const int r = run.Run();

  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, c.caption);
  EXPECT_EQ(ui_.questions[0].text, c.text);
  if (c.answer == QuestionAnswer::Cancel) {
    EXPECT_EQ(r, -40);
    EXPECT_TRUE(ui_.messages.empty());
  } else {
    EXPECT_EQ(r, -82);
    ExpectOneError("Firmware Loader Error", kNoLoaderText);
  }
  ExpectFailureState();
  EXPECT_EQ(sim_->Report().mainSegmentsErased, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, QuestionTest,
    ::testing::Values(
        QuestionCase{"NewerFirmwareCancel", [](SimOptions& o) { o.sensorVersion = "399"; }, 117,
                     QuestionAnswer::Cancel, "Newer Firmware", kNewerFirmwareText},
        QuestionCase{"NewerFirmwareOK", [](SimOptions& o) { o.sensorVersion = "399"; }, 117, QuestionAnswer::OK,
                     "Newer Firmware", kNewerFirmwareText},
        QuestionCase{"OtherSensorCancel", [](SimOptions& o) { o.sensorType = 'z'; }, 117, QuestionAnswer::Cancel,
                     "Wrong Sensor Type", WrongSensorText("Q7A Sensor")},
        QuestionCase{"OtherSensorOK", [](SimOptions& o) { o.sensorType = 'z'; }, 117, QuestionAnswer::OK,
                     "Wrong Sensor Type", WrongSensorText("Q7A Sensor")},
        QuestionCase{"Z9OutsideChosenFamily", [](SimOptions&) {}, 262, QuestionAnswer::Cancel, "Wrong Sensor Type",
                     WrongSensorText("Z9 Zazad Eravo")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A firmware file chosen in the factory replaces the carried image: its
// version is what the sensor's version is compared with, and its instrument
// names the product in every text and the settings file.

const fs::path kImageFile = fs::path(ZORV_FIRMWARE_DIR) / "DGZ9 3-98.txt";
const std::string kFileProduct = "Digital Sensor";  // the instrument of the carried image's type

struct FileCase {
  const char* name;
  const char* fileName;  // the version is taken from it
  bool asksNewer;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTest : public UpdateRunTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileTest, LoadedImageSetsTheVersionAndProduct) {
  const FileCase& c = GetParam();
  SimOptions o = Options();
  o.noLoader = true;
  o.sensorVersion = "398";
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  run.settings.repMode = true;
  const fs::path file = dir_ / c.fileName;
  fs::copy_file(kImageFile, file);
  ASSERT_GT(run.LoadFirmwareFile(file.string()), 0);
  ui_.answers.push_back(QuestionAnswer::Cancel);

  const int r = run.Run();

  ASSERT_FALSE(ui_.statuses.empty());
  EXPECT_EQ(ui_.statuses[0], "Connecting to " + kFileProduct + "...");
  EXPECT_EQ(fs::path(run.SettingsFilePath()).filename(), kFileProduct + ".settings.txt");
  EXPECT_TRUE(fs::exists(run.SettingsFilePath()));
  if (c.asksNewer) {
    EXPECT_EQ(r, -40);
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_EQ(ui_.questions[0].caption, "Newer Firmware");
    EXPECT_EQ(ui_.questions[0].text, "The firmware in your " + kFileProduct +
                                         "\nis newer than the version in this updater.\n\nAre you sure you want "
                                         "to load older firmware.");
    EXPECT_TRUE(ui_.messages.empty());
  } else {
    EXPECT_EQ(r, -82);
    EXPECT_TRUE(ui_.questions.empty());
    ExpectOneError("Firmware Loader Error", kNoLoaderText);
  }
  EXPECT_EQ(ui_.connectLabel, "Connect " + kFileProduct + " to computer comm port.");
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, FileTest,
                         ::testing::Values(FileCase{"Older", "DGZ9 3-90.txt", true},
                                           FileCase{"Same", "DGZ9 3-98.txt", false},
                                           FileCase{"Newer", "DGZ9 3-99.txt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image for an instrument whose firmware range is checked: a sensor below
// the range is refused outside the factory, and in the factory (or "-rep")
// the person may force the update.
struct RangeCase {
  const char* name;
  bool rep;
  QuestionAnswer answer;
  int result;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTest : public UpdateRunTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, SensorBelowTheImagesRange) {
  const RangeCase& c = GetParam();
  zorv::InstrumentInfo q4;
  zorv::FillInstrumentInfo(zorv::kInstrumentOrvelQ4, 0, q4);
  ASSERT_TRUE(q4.checkVersionRange);
  ASSERT_GT(q4.minVersion, 150);
  char minimum[16];
  std::snprintf(minimum, sizeof minimum, "%d.%02d", q4.minVersion / 100, q4.minVersion % 100);
  const std::string product = zorv::GetInstrumentName(zorv::kInstrumentOrvelQ4);
  const std::string refusal = "The Z9 Zazad Eravo Firmware Updater doesn't support this " + product +
                              "\nrunning version 1.50.\n\nThis updater only works with firmware version " + minimum +
                              " (or newer).";

  SimOptions o = Options();
  o.noLoader = true;
  o.sensorVersion = "150";
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  run.settings.repMode = c.rep;
  const fs::path file = dir_ / (std::string(zorv::GetInstrumentCode(zorv::kInstrumentOrvelQ4)) + " 4-00.txt");
  fs::copy_file(kImageFile, file);
  ASSERT_GT(run.LoadFirmwareFile(file.string()), 0);
  ui_.answers.push_back(c.answer);

  EXPECT_EQ(run.Run(), c.result);

  if (!c.rep) {
    EXPECT_TRUE(ui_.questions.empty());
    ExpectOneError("Wrong Firmware Version", refusal);
    return;
  }
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Wrong Firmware Version");
  EXPECT_EQ(ui_.questions[0].text,
            refusal + "\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater.");
  if (c.answer == QuestionAnswer::OK) {
    ExpectOneError("Firmware Loader Error", kNoLoaderText);  // forced on, to the missing loader
  } else {
    EXPECT_TRUE(ui_.messages.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, RangeTest,
                         ::testing::Values(RangeCase{"Refused", false, QuestionAnswer::OK, -120},
                                           RangeCase{"RepCancel", true, QuestionAnswer::Cancel, -120},
                                           RangeCase{"RepForces", true, QuestionAnswer::OK, -82}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is no firmware changes nothing: the runs go on with the
// carried image under the product's own name.
TEST_F(UpdateRunTest, UnreadableFirmwareFileChangesNothing) {
  UpdateRun& run = MakeRun("/dev/null");
  const fs::path file = dir_ / "DGZ9 3-90.txt";
  WriteFile(file, "this is not a firmware file\n");
  EXPECT_EQ(run.LoadFirmwareFile(file.string()), -100);
  EXPECT_EQ(run.ImageTitle(), "DGZ9 3.98");
  EXPECT_EQ(run.settings.productName, kProduct);
  EXPECT_EQ(run.settings.updaterFirmwareVersion, 398u);
}

// An image whose words no longer add up is programmed faithfully, and the
// sensor's own check then calls it corrupt.
TEST_F(UpdateRunTest, CorruptImageIsReportedByTheSensor) {
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  run.settings.repMode = true;
  std::string image = ReadFile(kImageFile);
  const std::size_t data = image.find('\n') + 1;  // first digit after "@8000"
  ASSERT_LT(data, image.size());
  image[data] = image[data] == '0' ? '1' : '0';
  const fs::path file = dir_ / "DGZ9 3-98.txt";
  WriteFile(file, image);
  ASSERT_GT(run.LoadFirmwareFile(file.string()), 0);

  EXPECT_EQ(run.Run(), -66);

  ExpectOneError("Firmware Error",
                 "The new firmware for your " + kFileProduct + " is corrupt!\n\nPlease try again or contact Zorvane.");
  EXPECT_FALSE(ui_.statusVisible);
  EXPECT_EQ(ui_.bar, 0);
  EXPECT_EQ(ui_.connectLabel, "Connect " + kFileProduct + " to computer comm port.");
  EXPECT_FALSE(ui_.running);
  EXPECT_TRUE(fs::exists(run.SettingsFilePath()));
  const SimReport r = sim_->Report();
  EXPECT_FALSE(r.selfCheckGood);
  EXPECT_EQ(r.corruptedBytes, 0u);
}

// ---------------------------------------------------------------------------
// Settings

// The firmware is in place, so a failed restore does not fail the run; the
// settings file is then the only copy of the calibration and stays, and the
// message says where it is.
TEST_F(UpdateRunTest, FailedRestoreStillSucceedsAndKeepsTheSettingsFile) {
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Refuse, zorvsim::Channel::Sdi12, "?X5"});
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.messages.size(), 1u);
  const auto& m = ui_.messages[0];
  EXPECT_EQ(m.caption, "Settings Error");
  EXPECT_EQ(m.kind, MessageKind::Error);
  const std::string head = RestoreFailedText(-34);
  EXPECT_EQ(m.text.substr(0, head.size()), head) << m.text;
  EXPECT_NE(m.text.find("\"" + SettingsFile().string() + "\""), std::string::npos) << m.text;
  ExpectSuccessState(false);
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_TRUE(run.SettingsFileKept());
  EXPECT_NE(ReadFile(SettingsFile()).find(kOwnCalibration), std::string::npos);

  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_NE(r.calibration, kOwnCalibration);
  // What could be written went in all the same.
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.serialNumber, kOwnSerial);
}

// The sensor does not answer its identification: outside the factory the run
// stops; in the factory the person may go on, and the sensor is programmed
// without saved settings.
struct SaveCase {
  const char* name;
  bool factory;
  QuestionAnswer answer;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveTest : public UpdateRunTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, FailedSettingsRead) {
  const SaveCase& c = GetParam();
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Silence, zorvsim::Channel::Sdi12, "?I!"});
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  run.settings.factoryMode = c.factory;
  run.settings.repMode = c.factory;
  ui_.answers = {c.answer, QuestionAnswer::OK};

  const int r = run.Run();

  if (!c.factory) {
    EXPECT_EQ(r, -22);  // the sensor fell silent while the comm device answered
    ExpectOneError("Settings Error", kSettingsNotReadText);
    EXPECT_TRUE(ui_.questions.empty());
    ExpectFailureState();
    EXPECT_EQ(sim_->Report().mainSegmentsErased, 0u);
    return;
  }
  ASSERT_GE(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Settings Retrieve Error");
  EXPECT_EQ(ui_.questions[0].text, kSettingsRetrieveText);
  if (c.answer == QuestionAnswer::Cancel) {
    EXPECT_EQ(r, -40);
    EXPECT_EQ(ui_.questions.size(), 1u);
    EXPECT_TRUE(ui_.messages.empty());
    ExpectFailureState();
    EXPECT_EQ(sim_->Report().mainSegmentsErased, 0u);
    return;
  }
  // Nothing was read, so the sensor claims no type at all.
  ASSERT_EQ(ui_.questions.size(), 2u);
  EXPECT_EQ(ui_.questions[1].caption, "Wrong Sensor Type");
  EXPECT_EQ(ui_.questions[1].text, WrongSensorText("Unknown Sensor (type 0)"));
  EXPECT_EQ(r, 1);
  // There is nothing to restore from.
  ExpectOneError("Settings Error", RestoreFailedText(-102));
  ExpectSuccessState(false);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const SimReport s = sim_->Report();
  EXPECT_TRUE(s.flashMatchesImage);
  EXPECT_TRUE(s.selfCheckGood);
  EXPECT_EQ(s.sensorType, 'u');
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, SaveTest,
                         ::testing::Values(SaveCase{"Normal", false, QuestionAnswer::OK},
                                           SaveCase{"FactoryCancel", true, QuestionAnswer::Cancel},
                                           SaveCase{"FactoryOK", true, QuestionAnswer::OK}),
                         [](const auto& info) { return std::string(info.param.name); });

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
  ASSERT_FALSE(ui_.messages.empty());
  EXPECT_EQ(ui_.messages[0].caption, "Settings Error");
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

class InterruptedTest : public UpdateRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InterruptedTest, NextRunFinishesTheUpdateFromTheSettingsFile) {
  const bool newRunObject = GetParam();
  SimOptions o = Options();
  o.hangUpAt = zorvsim::Phase::MidUpload;
  StartSimulator(o);
  UpdateRun& first = MakeRun();

  const int r = first.Run();
  ASSERT_LT(r, 0);
  ExpectOneError("Firmware Upload Error", LoaderStepText(r));
  ExpectFailureState();
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_TRUE(first.SettingsFileKept());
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
