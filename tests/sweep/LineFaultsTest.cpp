// Line faults at a rate: a noisy line (bytes with a flipped bit), refused
// commands, dropped and garbled answers, each at a rate, over seeded runs of
// zorvbsl-cli. A run may fail; it must never lie, and it must never lose the
// sensor. Each run:
//
//   1. a fresh simulated sensor with settings of its own and the fault at its
//      rate, seeded with the run's number;
//   2. one `zorvbsl-cli --yes --json --data-folder DIR PORT`;
//   3. if that did not end with the sensor updated and whole, the cable is
//      mended (no faults from now on) and the same command is run again, as a
//      person would. It must finish the update with every setting.
//
// Every point is a ctest test of its own, so they run in parallel. The short
// form runs the points that have short runs, a few seeds each; with
// ZORV_LINE_FAULTS=full every point runs its full count, and
// ZORV_LINE_FAULTS_SEEDS=FIRST-LAST runs exactly those seeds (what
// scripts/line-faults.sh hands out to its parallel jobs; ZORV_LINE_FAULTS_COUNT
// only prints a point's full count). With
// ZORV_LINE_FAULTS_RESULTS=DIR every run writes one line of the table there.
//
// The share of runs that succeed at once is a figure for the table, not an
// assertion: it depends on the engine's retry rules and on chance. What is
// asserted holds for every run: no run reports success for a sensor that is
// not whole, the settings file is there while it is the only copy, and one
// clean run finishes every sensor with its own settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "CliProcess.h"
#include "ZorvSim.h"
#include "TestPaths.h"

namespace fs = std::filesystem;
using zorvsim::Channel;
using zorvsim::FaultAction;
using zorvtest::CliRun;
using zorvtest::Said;
using zorvtest::kExitFailed;
using zorvtest::kExitSettingsNotRestored;
using zorvtest::kExitUpdated;
using zorvtest::kOwnAddress;
using zorvtest::kOwnCalibration;
using zorvtest::kOwnSerialNumber;
using zorvtest::kSettingsFileName;

namespace {

// Every step of the updater has its own time limit; a run still going after
// this is hung. Dropped answers cost a time limit each, so a harsh rate makes
// a run long, yet well under this.
constexpr int kRunLimitSeconds = 600;
constexpr int kCloseWaitMs = 5000;

enum class Kind { ByteErrors, Refusals, DroppedAnswers, GarbledAnswers };

struct Point {
  const char* name;  // test name
  Kind kind;
  const char* rateText;  // as the table shows it
  double rate;
  int shortRuns;  // seeds 1..shortRuns in the test command; 0: only in the full form
  int fullRuns;
};

// The rates where the retries should cope, and one harsher rate of each kind
// to show that a run that fails still loses nothing. A refusal or a dropped
// answer hits whole commands (one rule on every channel), a byte error single
// bytes either way, a garbled answer one bit of a whole answer.
const Point kPoints[] = {
    {"ByteErrors_1e5", Kind::ByteErrors, "1e-5", 1e-5, 0, 50},
    {"ByteErrors_1e4", Kind::ByteErrors, "1e-4", 1e-4, 3, 200},
    {"ByteErrors_1e3", Kind::ByteErrors, "1e-3", 1e-3, 1, 50},
    {"Refusals_1pct", Kind::Refusals, "1 %", 0.01, 0, 50},
    {"Refusals_5pct", Kind::Refusals, "5 %", 0.05, 2, 50},
    {"Refusals_20pct", Kind::Refusals, "20 %", 0.20, 0, 30},
    {"DroppedAnswers_1pct", Kind::DroppedAnswers, "1 %", 0.01, 0, 50},
    {"DroppedAnswers_5pct", Kind::DroppedAnswers, "5 %", 0.05, 1, 50},
    {"GarbledAnswers_1pct", Kind::GarbledAnswers, "1 %", 0.01, 0, 50},
    {"GarbledAnswers_5pct", Kind::GarbledAnswers, "5 %", 0.05, 2, 50},
};

const char* KindName(Kind k) {
  switch (k) {
    case Kind::ByteErrors: return "byte errors";
    case Kind::Refusals: return "refused commands";
    case Kind::DroppedAnswers: return "dropped answers";
    case Kind::GarbledAnswers: return "garbled answers";
  }
  return "?";
}

// Names a point in gtest's messages instead of dumping its bytes.
void PrintTo(const Point& p, std::ostream* os) { *os << p.name; }

bool FullForm() {
  const char* v = std::getenv("ZORV_LINE_FAULTS");
  return v && std::string(v) == "full";
}

// ZORV_LINE_FAULTS_SEEDS "FIRST-LAST" (or one number); false when unset or unreadable.
bool SeedsFromEnvironment(int* first, int* last) {
  const char* v = std::getenv("ZORV_LINE_FAULTS_SEEDS");
  if (!v || !*v) return false;
  int a = 0;
  int b = 0;
  const int n = std::sscanf(v, "%d-%d", &a, &b);
  if (n < 1 || a < 1) return false;
  *first = a;
  *last = n == 2 ? b : a;
  return *last >= *first;
}

bool FirmwareGood(const zorvsim::SimReport& s) {
  return s.sensorState == "firmware" && s.flashMatchesImage && s.selfCheckGood &&
         s.firmwareVersion == zorvsim::kDefaultNewVersion;
}

bool OwnSettings(const zorvsim::SimReport& s) {
  return s.address == kOwnAddress && s.calibration == kOwnCalibration && s.calibration2.empty() &&
         s.serialNumber == kOwnSerialNumber && s.sensorType == zorvsim::kDefaultSensorType;
}

// What the sensor holds that is not its own, for the table and the messages.
std::string Differences(const zorvsim::SimReport& s) {
  std::string d;
  auto add = [&d](const std::string& what) { d += (d.empty() ? "" : ", ") + what; };
  if (s.sensorState != "firmware") add(s.sensorState);
  if (!s.selfCheckGood) add("self-check bad");
  if (!s.flashMatchesImage) add("flash differs from the image");
  if (s.firmwareVersion != zorvsim::kDefaultNewVersion) add("version " + s.firmwareVersion);
  if (s.address != kOwnAddress) add(std::string("address ") + (s.address ? std::string(1, s.address) : "none"));
  if (s.calibration != kOwnCalibration) add("calibration \"" + s.calibration + "\"");
  if (!s.calibration2.empty()) add("second calibration \"" + s.calibration2 + "\"");
  if (s.serialNumber != kOwnSerialNumber) add("serial \"" + s.serialNumber + "\"");
  if (s.sensorType != zorvsim::kDefaultSensorType) add(std::string("type ") + s.sensorType);
  return d;
}

// The value of "key":"..." in the last line of a --json run that has it, its
// escapes undone.
std::string LastJsonText(const std::string& output, const std::string& event, const std::string& key) {
  std::string found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"event\":\"" + event + "\"") == std::string::npos) continue;
    const std::string marker = "\"" + key + "\":\"";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    found.clear();
    for (std::size_t i = at + marker.size(); i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      found += line[i];
    }
  }
  return found;
}

// One cell of the table: printable, without its separators.
std::string Field(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) c = '?';
    if (c == '|') c = '/';
  }
  return text;
}

struct RunResult {
  int seed = 0;
  int firstExit = -1;
  std::string firstResult;  // the result's name, e.g. kRunLoaderUnreachable
  std::string firstStep;    // the last status line before it ended
  bool succeeded = false;   // the first run updated the sensor with every setting
  bool falseSuccess = false;  // exit 0, yet the sensor is not whole
  int cleanRuns = 0;          // runs on the mended line to finish it (0: none needed)
  bool recovered = false;     // whole at the end
  bool bricked = false;       // at the end: no good firmware
  bool settingsLost = false;  // at the end: a setting not its own
  bool fileRuleOk = true;
  std::uint64_t damagedBytes = 0;
  std::size_t faultsFired = 0;
  std::string endsWith;  // what is not its own at the end
  double firstSeconds = 0;
};

class LineFaults : public ::testing::TestWithParam<Point> {
 protected:
  RunResult Run(int seed);
};

RunResult LineFaults::Run(int seed) {
  const Point& p = GetParam();
  RunResult out;
  out.seed = seed;
  const fs::path folder = fs::temp_directory_path() / ("zorvlf_" + std::to_string(::getpid()) + "_" + p.name + "_" +
                                                       std::to_string(seed));
  fs::remove_all(folder);
  fs::create_directories(folder);

  zorvsim::SimOptions o;
  o.linkPath = (folder / "port").string();
  o.address = kOwnAddress;
  o.serialNumber = kOwnSerialNumber;
  o.calibration = kOwnCalibration;
  o.seed = static_cast<std::uint32_t>(seed);
  if (!zorvsim::UseCarriedImage(&o)) {
    ADD_FAILURE() << "this build does not hold the carried image";
    return out;
  }
  if (p.kind == Kind::ByteErrors) {
    o.byteErrorRate = p.rate;
  } else {
    zorvsim::FaultRule rule;  // every command on every channel
    rule.action = p.kind == Kind::Refusals         ? FaultAction::Refuse
                  : p.kind == Kind::DroppedAnswers ? FaultAction::Silence
                                                   : FaultAction::Garble;
    rule.channel = Channel::Any;
    rule.rate = p.rate;
    o.faults.push_back(rule);
  }
  zorvsim::Simulator sim(o);
  if (!sim.Start()) {
    ADD_FAILURE() << sim.Error();
    return out;
  }

  const std::string args = "--yes --json --data-folder '" + folder.string() + "' '" + sim.SlavePath() + "'";
  std::string said;
  std::string problems;  // this run's failures, reported together with what the runs said
  auto problem = [&problems](const std::string& what) { problems += "  " + what + "\n"; };
  auto runOnce = [&](int number) {
    const std::uint32_t closes = sim.Report().hostCloses;
    const CliRun r = zorvtest::RunCli(zorvtest::CliProgram(), args, kRunLimitSeconds);
    said += "run " + std::to_string(number) + " (exit " + std::to_string(r.exitStatus) + "):\n" + Said(r);
    // The next run must find the line back, as after replugging the cable.
    sim.WaitFor([closes](const zorvsim::SimReport& s) { return s.hostCloses > closes; }, kCloseWaitMs);
    if (r.exitStatus != kExitUpdated && r.exitStatus != kExitFailed && r.exitStatus != kExitSettingsNotRestored) {
      problem("run " + std::to_string(number) + ": exit status " + std::to_string(r.exitStatus) +
              " is none of the documented ones");
    }
    return r;
  };

  const auto started = std::chrono::steady_clock::now();
  const CliRun first = runOnce(1);
  out.firstSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  out.firstExit = first.exitStatus;
  out.firstResult = LastJsonText(first.output, "result", "name");
  out.firstStep = LastJsonText(first.output, "status", "text");
  zorvsim::SimReport s = sim.Report();
  out.damagedBytes = s.hostBytesDamaged + s.deviceBytesDamaged;
  out.faultsFired = s.faultsFired.size();
  const bool wholeAfterFirst = FirmwareGood(s) && OwnSettings(s);
  out.succeeded = first.exitStatus == kExitUpdated && wholeAfterFirst;
  out.falseSuccess = first.exitStatus == kExitUpdated && !wholeAfterFirst;
  if (out.falseSuccess) problem("the run reported the update done, yet the sensor holds " + Differences(s));
  // While the sensor does not hold its own settings, the file is their only copy.
  if (!OwnSettings(s) && !fs::exists(folder / kSettingsFileName)) {
    out.fileRuleOk = false;
    problem("after the first run the sensor holds " + Differences(s) + " and the settings file is gone");
  }

  // The cable mended, the same command again; a second clean run only tells a
  // sensor that needs more from one that cannot be finished.
  sim.ClearFaults();
  constexpr int kCleanRunsAtMost = 2;
  int lastExit = first.exitStatus;
  while (!(lastExit == kExitUpdated && FirmwareGood(s) && OwnSettings(s)) && out.cleanRuns < kCleanRunsAtMost) {
    ++out.cleanRuns;
    lastExit = runOnce(1 + out.cleanRuns).exitStatus;
    s = sim.Report();
  }
  out.recovered = lastExit == kExitUpdated && FirmwareGood(s) && OwnSettings(s);
  out.bricked = !FirmwareGood(s);
  out.settingsLost = !OwnSettings(s);
  out.endsWith = Differences(s);
  if (out.recovered && fs::exists(folder / kSettingsFileName)) {
    out.fileRuleOk = false;
    problem("the update finished, yet its settings file is still there");
  }
  if (!out.recovered || out.cleanRuns > 1) {
    problem("one clean run did not finish the sensor; after " + std::to_string(out.cleanRuns) + " it holds " +
            (out.endsWith.empty() ? std::string("everything of its own") : out.endsWith));
  }

  if (problems.empty()) {
    fs::remove_all(folder);
  } else {
    ADD_FAILURE() << p.name << " seed " << seed << ":\n"
                  << problems << said << "data folder and log kept: " << folder.string();
  }
  return out;
}

TEST_P(LineFaults, NoRunLosesTheSensorAndOneCleanRunFinishesIt) {
  const Point& p = GetParam();
  if (std::getenv("ZORV_LINE_FAULTS_COUNT")) {
    // How scripts/line-faults.sh learns the point's full count.
    std::printf("full runs: %d\n", p.fullRuns);
    GTEST_SKIP();
  }
  int first = 1;
  int last = FullForm() ? p.fullRuns : p.shortRuns;
  if (!SeedsFromEnvironment(&first, &last) && last == 0) {
    GTEST_SKIP() << "part of the full form: ZORV_LINE_FAULTS=full";
  }
  const char* dir = std::getenv("ZORV_LINE_FAULTS_RESULTS");
  for (int seed = first; seed <= last; ++seed) {
    const RunResult r = Run(seed);
    if (!dir) continue;
    char file[160];
    std::snprintf(file, sizeof file, "%s-%04d.tsv", p.name, seed);
    std::ofstream line(fs::path(dir) / file);
    line << p.name << "\t" << KindName(p.kind) << "\t" << p.rateText << "\t" << r.seed << "\t" << r.firstExit << "\t"
         << Field(r.firstResult) << "\t" << Field(r.firstStep) << "\t" << r.succeeded << "\t" << r.falseSuccess << "\t"
         << r.cleanRuns << "\t" << r.recovered << "\t" << r.bricked << "\t" << r.settingsLost << "\t" << r.fileRuleOk
         << "\t" << r.damagedBytes << "\t" << r.faultsFired << "\t" << Field(r.endsWith) << "\t"
         << static_cast<int>(r.firstSeconds + 0.5) << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Points, LineFaults, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<Point>& info) { return std::string(info.param.name); });

}  // namespace
