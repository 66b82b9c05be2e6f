// The update run against the simulated chain, through a scripted user
// interface: a whole update, the port and the comm device's checks.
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

using namespace zorv;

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
  UpdateSettings chosen = run.Settings();
  chosen.selectedSensorType = 262;
  run.Configure(chosen);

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

// A name that opens something other than a serial port (here a plain file)
// has no line settings to read: neither a missing port nor one another
// program holds. The message names the port and the system's reason, and the
// log line the device that was tried.
TEST_F(UpdateRunTest, PortThatCannotBeSetUpSaysWhy) {
  const fs::path notAPort = dir_ / "ttyFILE";
  WriteFile(notAPort, "not a serial port");
  UpdateRun& run = MakeRun(notAPort.string());

  EXPECT_EQ(run.Run(), kRunConnectFailed);

  ExpectOneError("Connection Error",
                 PortNotSetUpText("Simulated VCD (test line)", "Inappropriate ioctl for device (25)"));
  ExpectFailureState();
  const std::string logText = ReadFile(dir_ / kLogFileName);
  EXPECT_NE(logText.find(" - " + notAPort.string() +
                         ": ZSOpen failed to open comm port (error 25) - Inappropriate ioctl for device (25)\r\n"),
            std::string::npos)
      << logText;
  EXPECT_EQ(ReadFile(notAPort), "not a serial port");
}

// On Linux a port the user may not open names the fix instead of calling the
// port busy or missing.
TEST_F(UpdateRunTest, PortWithoutPermissionNamesTheFix) {
  if (!zorvtest::CanChangeUser()) GTEST_SKIP() << "only root can try the port as another user";
  zorvtest::PtyPeer line;  // owned by root, not open to others
  const auto child = zorvtest::RunAsUnprivileged([&](std::string* out) {
    ScriptedUI ui;
    UpdateRun run(nullptr, ui);
    UpdateSettings chosen = run.Settings();
    chosen.caption = kCaption;
    chosen.commPortName = line.SlavePath();
    chosen.portDescription = kPortDescription;
    chosen.dataFolder = "/nonexistent";
    run.Configure(chosen);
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
        // Known, but no firmware of it can be updated: the connection refuses it,
        // with advice for a device that answered rather than a cable.
        DeviceCase{"Tr7OldFirmware", [](SimOptions& o) { o.commKind = zorvsim::CommKind::OldTr7; }, -20,
                   "Connection Error",
                   "The device on Comm Port \"Simulated VCD (test line)\" answered, but the Z9 Zazad Eravo Firmware "
                   "Updater cannot work with it:\nits firmware version is not supported, or its answer was not "
                   "understood.\n\nPlease use a supported VADRO Comm Device (VCD or Quickhand), or check your Comm "
                   "Port choice.\nError -120"},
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

}  // namespace
