// The cable pulled at every point of an update, then the same command run
// again as a user would, at most twice. Whatever the point, the sensor must end
// with the new firmware and its own address, calibration and serial number, and
// the settings file must be there exactly while it is the only copy.
//
// Each point is its own ctest test, so they run in parallel. The points marked
// short run always; the others only with ZORV_SWEEP=full (scripts/fault-sweep.sh).
// With ZORV_SWEEP_RESULTS=DIR each point also writes one line of the sweep's
// table there.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SweepSupport.h"
#include "ZorvSim.h"
#include "TestPaths.h"

using zorvsim::Channel;
using zorvsim::CommKind;
using zorvsim::FaultAction;
using zorvtest::CliRun;
using zorvtest::Said;
using zorvtest::kExitFailed;
using zorvtest::kExitSettingsNotRestored;
using zorvtest::kExitUpdated;

namespace {

constexpr int kRunsAfterThePull = 2;

struct Point {
  const char* name;   // test name
  const char* where;  // the point as the table shows it
  FaultAction action;
  Channel channel;
  const char* command;  // prefix of the command the cable is pulled at
  double share;         // > 0: the first such command once this share of the image is programmed
  CommKind device;
  bool pastSave;  // the settings file is written before this point
  bool shortForm;
};

constexpr FaultAction kBefore = FaultAction::Deaf;
constexpr FaultAction kAfter = FaultAction::DeafAfter;
constexpr CommKind kVcd = CommKind::Vcd;
constexpr CommKind kQh = CommKind::Quickhand;

// In the order of a run. The address change goes to the address the erased
// information memory gives ('0'); the serial-number write is told from the
// save's read of it by the number's first characters.
const Point kPoints[] = {
    {"GetVer_Before", "connect: get -ver", kBefore, Channel::Device, "get -ver", 0, kVcd, false, false},
    {"GetVer_After", "connect: get -ver", kAfter, Channel::Device, "get -ver", 0, kVcd, false, false},
    {"GetBatt_Before", "connect: get -batt", kBefore, Channel::Device, "get -batt", 0, kVcd, false, false},
    {"GetBatt_After", "connect: get -batt", kAfter, Channel::Device, "get -batt", 0, kVcd, false, true},
    {"GetHver_Before", "connect (Quickhand): get -hver", kBefore, Channel::Device, "get -hver", 0, kQh, false, false},
    {"GetHver_After", "connect (Quickhand): get -hver", kAfter, Channel::Device, "get -hver", 0, kQh, false, false},
    {"LoaderProbe", "loader probe: carriage return", kBefore, Channel::Loader, "\r", 0, kVcd, false, false},
    {"SaveI_Before", "save: ?I!", kBefore, Channel::Sdi12, "?I!", 0, kVcd, false, false},
    {"SaveI_After", "save: ?I!", kAfter, Channel::Sdi12, "?I!", 0, kVcd, false, false},
    {"SaveX8_Before", "save: ?X8!", kBefore, Channel::Sdi12, "?X8!", 0, kVcd, false, false},
    {"SaveX8_After", "save: ?X8!", kAfter, Channel::Sdi12, "?X8!", 0, kVcd, false, false},
    {"SaveSerial_Before", "save: ?X#!", kBefore, Channel::Sdi12, "?X#!", 0, kVcd, false, false},
    {"SaveSerial_After", "save: ?X#!", kAfter, Channel::Sdi12, "?X#!", 0, kVcd, false, false},
    {"SaveAttention_Before", "save: ?!", kBefore, Channel::Sdi12, "?!", 0, kVcd, false, false},
    {"SaveAttention_After", "save: ?!", kAfter, Channel::Sdi12, "?!", 0, kVcd, false, false},
    {"SaveX4_Before", "save: ?X4!", kBefore, Channel::Sdi12, "?X4!", 0, kVcd, false, false},
    {"SaveX4_After", "save: ?X4!", kAfter, Channel::Sdi12, "?X4!", 0, kVcd, false, false},
    {"LoaderStart_Before", "loader start: ?B!", kBefore, Channel::Sdi12, "?B!", 0, kVcd, true, false},
    {"LoaderStart_After", "loader start: ?B!", kAfter, Channel::Sdi12, "?B!", 0, kVcd, true, true},
    {"Attach_Before", "attach: P", kBefore, Channel::Loader, "P", 0, kVcd, true, false},
    {"Attach_After", "attach: P", kAfter, Channel::Loader, "P", 0, kVcd, true, false},
    {"InfoErase_Before", "information erase: X1000", kBefore, Channel::Loader, "X1000", 0, kVcd, true, false},
    {"InfoErase_After", "information erase: X1000", kAfter, Channel::Loader, "X1000", 0, kVcd, true, true},
    {"FlashErase_Before", "main-flash erase: X8000", kBefore, Channel::Loader, "X8000", 0, kVcd, true, false},
    {"FlashErase_After", "main-flash erase: X8000", kAfter, Channel::Loader, "X8000", 0, kVcd, true, false},
    {"Upload10_Before", "upload 10 %: W", kBefore, Channel::Loader, "W", 0.1, kVcd, true, false},
    {"Upload10_After", "upload 10 %: W", kAfter, Channel::Loader, "W", 0.1, kVcd, true, false},
    {"Upload50_Before", "upload 50 %: W", kBefore, Channel::Loader, "W", 0.5, kVcd, true, true},
    {"Upload50_After", "upload 50 %: W", kAfter, Channel::Loader, "W", 0.5, kVcd, true, false},
    {"Upload90_Before", "upload 90 %: W", kBefore, Channel::Loader, "W", 0.9, kVcd, true, false},
    {"Upload90_After", "upload 90 %: W", kAfter, Channel::Loader, "W", 0.9, kVcd, true, false},
    {"Vectors_Before", "vectors: V", kBefore, Channel::Loader, "V", 0, kVcd, true, false},
    {"Vectors_After", "vectors: V", kAfter, Channel::Loader, "V", 0, kVcd, true, true},
    {"SelfCheck_Before", "self-check: ?post!", kBefore, Channel::Sdi12, "?post!", 0, kVcd, true, false},
    {"SelfCheck_After", "self-check: ?post!", kAfter, Channel::Sdi12, "?post!", 0, kVcd, true, true},
    {"RestoreSerial_Before", "restore: serial number ?X#...!", kBefore, Channel::Sdi12, "?X#SN", 0, kVcd, true, false},
    {"RestoreSerial_After", "restore: serial number ?X#...!", kAfter, Channel::Sdi12, "?X#SN", 0, kVcd, true, true},
    {"RestoreAddress_Before", "restore: address 0A3!", kBefore, Channel::Sdi12, "0A", 0, kVcd, true, false},
    {"RestoreAddress_After", "restore: address 0A3!", kAfter, Channel::Sdi12, "0A", 0, kVcd, true, true},
    {"RestoreCalibration_Before", "restore: calibration ?X5...!", kBefore, Channel::Sdi12, "?X5", 0, kVcd, true,
     false},
    {"RestoreCalibration_After", "restore: calibration ?X5...!", kAfter, Channel::Sdi12, "?X5", 0, kVcd, true, false},
    {"RestoreType_Before", "restore: type ?X9 u!", kBefore, Channel::Sdi12, "?X9", 0, kVcd, true, false},
    {"RestoreType_After", "restore: type ?X9 u!", kAfter, Channel::Sdi12, "?X9", 0, kVcd, true, false},
    {"CommandMode_Before", "return to command mode: `", kBefore, Channel::Control, "`", 0, kVcd, true, false},
    {"CommandMode_After", "return to command mode: `", kAfter, Channel::Control, "`", 0, kVcd, true, false},
};

// Names a point in gtest's messages instead of dumping its bytes.
void PrintTo(const Point& p, std::ostream* os) { *os << p.name; }

CliRun RunCli(const std::string& args) { return zorvtest::RunCli(zorvtest::CliProgram(), args, sweep::kRunLimitSeconds); }

class FaultSweep : public sweep::PointFolder, public ::testing::WithParamInterface<Point> {
 protected:
  void SetUp() override { MakeFolder("zorvsweep", GetParam().name); }
};

TEST_P(FaultSweep, NextRunsFinishTheUpdateWithTheSensorsOwnSettings) {
  const Point& p = GetParam();
  if (!p.shortForm && !sweep::FullSweep()) GTEST_SKIP() << "part of the full sweep: ZORV_SWEEP=full";
  const auto started = std::chrono::steady_clock::now();

  zorvsim::SimOptions o;
  ASSERT_TRUE(sweep::OwnSensor(folder_, p.device, &o)) << "this build does not hold the carried image";
  zorvsim::FaultRule pull;
  pull.action = p.action;
  pull.channel = p.channel;
  pull.command = p.command;
  pull.programmedShare = p.share;
  pull.times = 1;  // armed for the first run only: see the check after it
  o.faults.push_back(pull);
  zorvsim::Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();

  // The same command every time, as a user would type it again.
  const std::string args = "--yes --json --data-folder '" + folder_.string() + "' '" + sim.SlavePath() + "'";
  std::vector<int> exits;
  std::string said;
  bool fileRuleOk = true;
  double firstRunSeconds = 0;
  for (int run = 0; run <= kRunsAfterThePull; ++run) {
    const std::uint32_t closes = sim.Report().hostCloses;
    const auto runStarted = std::chrono::steady_clock::now();
    const CliRun r = RunCli(args);
    if (run == 0) firstRunSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted).count();
    exits.push_back(r.exitStatus);
    said += "run " + std::to_string(run + 1) + " (exit " + std::to_string(r.exitStatus) + "):\n" + Said(r);
    // The next run must find the line back, as after replugging the cable.
    sim.WaitFor([closes](const zorvsim::SimReport& s) { return s.hostCloses > closes; }, sweep::kCloseWaitMs);

    if (run == 0) {
      const zorvsim::SimReport s = sim.Report();
      bool fired = false;
      for (const std::string& f : s.faultsFired) fired = fired || f.rfind("deaf", 0) == 0;
      ASSERT_TRUE(fired) << "the run never reached the point, so nothing was tested\n" << said;
    }
    if (CheckRunEnd(run + 1, r.exitStatus, p.pastSave, &fileRuleOk)) break;
  }
  const bool recovered = exits.back() == kExitUpdated;
  CheckFileGoneWhenDone(recovered, &fileRuleOk);
  const sweep::SensorVerdict sensor = sweep::CheckSensorWhole(sim.Report());
  if (HasFailure()) std::printf("%sdata folder and log kept: %s\n", said.c_str(), folder_.string().c_str());

  std::string exitList;
  for (std::size_t i = 0; i < exits.size(); ++i) exitList += (i ? " " : "") + std::to_string(exits[i]);
  sweep::ResultRow row;
  row.index = sweep::IndexOf(kPoints, p.name);
  row.where = p.where;
  row.before = p.action == kBefore;
  row.firstExit = std::to_string(exits.front());
  row.recovered = recovered;
  row.runsToRecover = exits.size() - 1;
  row.exits = exitList;
  row.sensor = sensor;
  row.fileRuleOk = fileRuleOk;
  row.firstRunSeconds = firstRunSeconds;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sweep::WriteResultRow(row);
}

INSTANTIATE_TEST_SUITE_P(Points, FaultSweep, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<Point>& info) { return std::string(info.param.name); });

}  // namespace
