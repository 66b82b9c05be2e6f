// zorvbsl-cli killed (SIGKILL: a flat battery, the task manager, a crash) at
// every point of an update, then the same command run again as a user would,
// at most twice. A killed run cleans nothing up: the comm device stays in the
// mode it was put in, the sensor where it was, every file as it was at that
// moment. Whatever the point, the files must still read, no claim of the dead
// process may refuse the next run, and the sensor must end with the new
// firmware and its own address, calibration and serial number.
//
// The kill lands from the simulator's own thread the moment the command
// arrives ("before": the line goes deaf first, so the command is lost with
// the process) or once it was carried out ("after": only its answer is lost).
//
// Each point is its own ctest test. The points marked short run always; the
// others only with ZORV_SWEEP=full (scripts/fault-sweep.sh --crash). With
// ZORV_SWEEP_RESULTS=DIR each point also writes one line of the table there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "SettingsStore.h"
#include "SweepSupport.h"
#include "ZorvSim.h"
#include "TestPaths.h"

using namespace zorv;

namespace fs = std::filesystem;
using zorvsim::Channel;
using zorvsim::CommKind;
using zorvsim::FaultAction;
using zorvtest::CliRun;
using zorvtest::kExitFailed;
using zorvtest::kExitSettingsNotRestored;
using zorvtest::kExitUpdated;
using zorvtest::kSettingsFileName;
using zorvtest::Said;

namespace {

constexpr int kRunsAfterTheKill = 2;
constexpr int kReapPollMs = 10;
constexpr const char* kLogFileName = "Z9 Zazad Eravo Firmware Updater.errors.txt";
constexpr const char* kSnapshotFolder = "Z9 Zazad Eravo.sensors";
// What a run says when a port is held by another program.
constexpr const char* kInUseText = "already in use";

struct Point {
  const char* name;   // test name
  const char* where;  // the point as the table shows it
  FaultAction action;
  Channel channel;
  const char* command;  // prefix of the command the process dies at
  double share;         // > 0: the first such command once this share of the image is programmed
  int skip;             // matching commands let through first
  CommKind device;
  bool pastSave;  // the settings file is written before this point
  bool shortForm;
};

constexpr FaultAction kBefore = FaultAction::Deaf;
constexpr FaultAction kAfter = FaultAction::DeafAfter;
constexpr CommKind kVcd = CommKind::Vcd;
constexpr CommKind kQh = CommKind::Quickhand;
constexpr Channel kDev = Channel::Device;
constexpr Channel kSdi = Channel::Sdi12;
constexpr Channel kLdr = Channel::Loader;
constexpr Channel kCtl = Channel::Control;

// In the order of a run. The snapshot is read twice before it counts, so the
// read-backs after the restore are the third "?!", "?X#!", "?X4!" and "?X8!".
const Point kPoints[] = {
    {"GetVer_Before", "connect: get -ver", kBefore, kDev, "get -ver", 0, 0, kVcd, false, false},
    {"GetVer_After", "connect: get -ver", kAfter, kDev, "get -ver", 0, 0, kVcd, false, false},
    {"GetBatt_Before", "connect: get -batt", kBefore, kDev, "get -batt", 0, 0, kVcd, false, false},
    {"GetBatt_After", "connect: get -batt", kAfter, kDev, "get -batt", 0, 0, kVcd, false, false},
    {"GetHver_Before", "connect (Quickhand): get -hver", kBefore, kDev, "get -hver", 0, 0, kQh, false, false},
    {"GetHver_After", "connect (Quickhand): get -hver", kAfter, kDev, "get -hver", 0, 0, kQh, false, false},
    {"ToLoaderLine_After", "loader probe: ]", kAfter, kCtl, "]", 0, 0, kVcd, false, true},
    {"LoaderProbe_After", "loader probe: carriage return", kAfter, kLdr, "\r", 0, 0, kVcd, false, false},
    {"ToSdi12_After", "to the sensor: [", kAfter, kCtl, "[", 0, 0, kVcd, false, false},
    {"SaveI_After", "save: ?I!", kAfter, kSdi, "?I!", 0, 0, kVcd, false, false},
    {"SaveX8_After", "save: ?X8!", kAfter, kSdi, "?X8!", 0, 0, kVcd, false, false},
    {"SaveSerial_After", "save: ?X#!", kAfter, kSdi, "?X#!", 0, 0, kVcd, false, false},
    {"SaveAttention_After", "save: ?!", kAfter, kSdi, "?!", 0, 0, kVcd, false, false},
    {"SaveX4_After", "save: ?X4!", kAfter, kSdi, "?X4!", 0, 0, kVcd, false, true},
    {"SaveSecondReading_After", "save, second reading: ?X4!", kAfter, kSdi, "?X4!", 0, 1, kVcd, false, false},
    {"LoaderStart_Before", "loader start: ?B!", kBefore, kSdi, "?B!", 0, 0, kVcd, true, false},
    {"LoaderStart_After", "loader start: ?B!", kAfter, kSdi, "?B!", 0, 0, kVcd, true, true},
    {"Attach_Before", "attach: P", kBefore, kLdr, "P", 0, 0, kVcd, true, false},
    {"Attach_After", "attach: P", kAfter, kLdr, "P", 0, 0, kVcd, true, false},
    {"InfoErase_Before", "information erase: X1000", kBefore, kLdr, "X1000", 0, 0, kVcd, true, false},
    {"InfoErase_After", "information erase: X1000", kAfter, kLdr, "X1000", 0, 0, kVcd, true, false},
    {"FlashErase_Before", "main-flash erase: X8000", kBefore, kLdr, "X8000", 0, 0, kVcd, true, false},
    {"FlashErase_After", "main-flash erase: X8000", kAfter, kLdr, "X8000", 0, 0, kVcd, true, false},
    {"UploadStart_After", "upload start: first W", kAfter, kLdr, "W", 0, 0, kVcd, true, false},
    {"Upload50_Before", "upload 50 %: W", kBefore, kLdr, "W", 0.5, 0, kVcd, true, true},
    {"Upload50_After", "upload 50 %: W", kAfter, kLdr, "W", 0.5, 0, kVcd, true, false},
    {"UploadEnd_After", "upload end: W at 99 %", kAfter, kLdr, "W", 0.99, 0, kVcd, true, false},
    {"Vectors_Before", "vectors: V", kBefore, kLdr, "V", 0, 0, kVcd, true, false},
    {"Vectors_After", "vectors: V", kAfter, kLdr, "V", 0, 0, kVcd, true, true},
    {"SelfCheck_Before", "self-check: ?post!", kBefore, kSdi, "?post!", 0, 0, kVcd, true, false},
    {"SelfCheck_After", "self-check: ?post!", kAfter, kSdi, "?post!", 0, 0, kVcd, true, false},
    {"RestoreSerial_After", "restore: serial number ?X#...!", kAfter, kSdi, "?X#SN", 0, 0, kVcd, true, false},
    {"RestoreAddress_After", "restore: address 0A3!", kAfter, kSdi, "0A", 0, 0, kVcd, true, false},
    {"RestoreCalibration_After", "restore: calibration ?X5...!", kAfter, kSdi, "?X5", 0, 0, kVcd, true, true},
    {"ReadBackAddress_After", "read-back: ?!", kAfter, kSdi, "?!", 0, 2, kVcd, true, false},
    {"ReadBackSerial_After", "read-back: ?X#!", kAfter, kSdi, "?X#!", 0, 2, kVcd, true, false},
    {"ReadBackCalibration_After", "read-back: ?X4!", kAfter, kSdi, "?X4!", 0, 2, kVcd, true, false},
    {"RestoreType_After", "restore: type ?X9 u!", kAfter, kSdi, "?X9", 0, 0, kVcd, true, false},
    {"ReadBackType_After", "read-back: ?X8!", kAfter, kSdi, "?X8!", 0, 2, kVcd, true, false},
    {"CommandMode_Before", "return to command mode: `", kBefore, kCtl, "`", 0, 0, kVcd, true, false},
};

void PrintTo(const Point& p, std::ostream* os) { *os << p.name; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// zorvbsl-cli as a process of its own, so that it can be killed.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(zorvtest::CliProgram()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    pid_ = pid;
  }
  pid_t Pid() const { return pid_; }
  // The raw wait status, or -1 when it had to be killed at the time limit.
  int Wait(int limitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMs));
    }
    return status;
  }

 private:
  pid_t pid_ = -1;
};

class CrashSweep : public sweep::PointFolder, public ::testing::WithParamInterface<Point> {
 protected:
  void SetUp() override { MakeFolder("zorvcrash", GetParam().name); }

  // Every settings file, snapshot and the log, as the dead process left
  // them, must read whole; a file half written would be found by the next run.
  void ExpectFilesWhole(const std::string& when) {
    std::vector<fs::path> settingsFiles;
    if (SettingsFileExists()) settingsFiles.push_back(folder_ / kSettingsFileName);
    for (const fs::path& dir : {folder_ / kSnapshotFolder, folder_ / kSnapshotFolder / "restored"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file() && e.path().extension() == ".txt") settingsFiles.push_back(e.path());
      }
    }
    for (const auto& f : settingsFiles) {
      zorv::SensorSnapshot s;
      EXPECT_TRUE(zorv::SettingsStore::Read(f.string(), &s)) << when << ": " << f << " does not read";
    }
    const std::string log = ReadAll(folder_ / kLogFileName);
    EXPECT_FALSE(log.empty()) << when << ": the log is gone or empty";
  }
};

TEST_P(CrashSweep, NextRunsFinishTheUpdateWithTheSensorsOwnSettings) {
  const Point& p = GetParam();
  if (!p.shortForm && !sweep::FullSweep()) GTEST_SKIP() << "part of the full sweep: ZORV_SWEEP=full";
  const auto started = std::chrono::steady_clock::now();

  std::atomic<pid_t> victim{-1};
  std::atomic<bool> killed{false};
  zorvsim::SimOptions o;
  ASSERT_TRUE(sweep::OwnSensor(folder_, p.device, &o)) << "this build does not hold the carried image";
  zorvsim::FaultRule point;
  point.action = p.action;
  point.channel = p.channel;
  point.command = p.command;
  point.programmedShare = p.share;
  point.skip = p.skip;
  point.times = 1;
  o.faults.push_back(point);
  // The line goes deaf at the point, so nothing the process sends after it
  // reaches the devices; the process dies right there.
  o.trace = [&victim, &killed](const std::string& text) {
    if (text.rfind("line: deaf", 0) == 0 && victim.load() > 0 && !killed.exchange(true)) ::kill(victim.load(), SIGKILL);
  };
  zorvsim::Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();

  const std::vector<std::string> args = {"--yes", "--json", "--data-folder", folder_.string(), sim.SlavePath()};
  std::string argLine;
  for (const auto& a : args) argLine += "'" + a + "' ";

  CliProcess first(args, folder_ / "killed-run.txt");
  victim = first.Pid();
  const auto firstStarted = std::chrono::steady_clock::now();
  const int status = first.Wait(sweep::kRunLimitSeconds);
  const double firstRunSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStarted).count();
  std::string said = "killed run:\n" + ReadAll(folder_ / "killed-run.txt");
  ASSERT_TRUE(killed.load() && status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the run never reached the point, so nothing was tested\n" << said;
  ASSERT_TRUE(sim.WaitFor([](const zorvsim::SimReport& s) { return s.hostCloses >= 1; }, sweep::kCloseWaitMs));
  ExpectFilesWhole("after the kill");
  bool fileRuleOk = !p.pastSave || SettingsFileExists();
  EXPECT_TRUE(fileRuleOk) << "the settings were saved before the kill, and the settings file is gone";

  std::vector<int> exits;
  for (int run = 0; run < kRunsAfterTheKill; ++run) {
    const std::uint32_t closes = sim.Report().hostCloses;
    const CliRun r = zorvtest::RunCli(zorvtest::CliProgram(), argLine, sweep::kRunLimitSeconds);
    exits.push_back(r.exitStatus);
    said += "run " + std::to_string(run + 2) + " (exit " + std::to_string(r.exitStatus) + "):\n" + Said(r);
    sim.WaitFor([closes](const zorvsim::SimReport& s) { return s.hostCloses > closes; }, sweep::kCloseWaitMs);
    EXPECT_EQ(r.output.find(kInUseText), std::string::npos) << "a claim of the killed run outlived it";
    ExpectFilesWhole("after run " + std::to_string(run + 2));
    if (CheckRunEnd(run + 2, r.exitStatus, p.pastSave, &fileRuleOk)) break;
  }
  const bool recovered = !exits.empty() && exits.back() == kExitUpdated;
  CheckFileGoneWhenDone(recovered, &fileRuleOk);
  const sweep::SensorVerdict sensor = sweep::CheckSensorWhole(sim.Report());
  if (HasFailure()) std::printf("%sdata folder and log kept: %s\n", said.c_str(), folder_.string().c_str());

  std::string exitList = "killed";
  for (int e : exits) exitList += " " + std::to_string(e);
  sweep::ResultRow row;
  row.index = sweep::IndexOf(kPoints, p.name);
  row.where = p.where;
  row.before = p.action == kBefore;
  row.firstExit = "killed";
  row.recovered = recovered;
  row.runsToRecover = exits.size();
  row.exits = exitList;
  row.sensor = sensor;
  row.fileRuleOk = fileRuleOk;
  row.firstRunSeconds = firstRunSeconds;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sweep::WriteResultRow(row);
}

INSTANTIATE_TEST_SUITE_P(Points, CrashSweep, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<Point>& info) { return std::string(info.param.name); });

}  // namespace
