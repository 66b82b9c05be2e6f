// zorvbsl-cli's reports as a factory script and a person see them: the
// update record (--history), a firmware file checked before it is used
// (--inspect), and the time left of a run on its progress lines. The
// program runs as a child process against the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "TestFiles.h"
#include "TestText.h"
#include "ZorvSim.h"
#include "TextPattern.h"
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCliLimitSeconds = 600;
const fs::path kImageFile = fs::path(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"));
const std::string kUpdatesFileName = "Z9 Zazad Eravo updates.csv";

struct CliRun : zorvtest::CliRun {
  std::vector<std::string> lines;
};

CliRun RunCli(const std::string& args) {
  CliRun run;
  static_cast<zorvtest::CliRun&>(run) = zorvtest::RunCli(zorvtest::CliProgram(), args, kCliLimitSeconds);
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// The command run with a terminal as its output, as a person runs it; what
// the terminal showed, and the exit status.
zorvtest::CliRun RunOnTerminal(const std::string& args) {
  zorvtest::CliRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string slavePath = ::ptsname(master);
  const std::string command = std::string("timeout -k 10 ") + std::to_string(kCliLimitSeconds) + " '" +
                              zorvtest::CliProgram() + "' " + args + " </dev/null";
  const pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slavePath.c_str(), O_RDWR);
    if (slave < 0) ::_exit(126);
    struct termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::close(slave);
    ::close(master);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program closed the terminal
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The members of one flat JSON line that matter here: "name":value, the
// value's text as written (strings keep their quotes).
std::map<std::string, std::string> Members(const std::string& line) {
  std::map<std::string, std::string> m;
  static const std::string kMember(R"re("([A-Za-z]+)":("(?:[^"\\]|\\.)*"|-?[0-9]+|true|false|null))re");
  for (const zorvtest::PatternGroups& g : zorvtest::AllMatches(line, kMember)) m[g[1]] = g[2];
  return m;
}

std::string LocalTime(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

class CliReports : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zorvclireports_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    sims_.clear();
    fs::remove_all(folder_);
  }

  // Sensors of their own, each behind its own simulated comm device.
  void StartSims(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      zorvsim::SimOptions o;
      ASSERT_TRUE(zorvsim::UseCarriedImage(&o));
      o.linkPath = (folder_ / ("port" + std::to_string(i))).string();
      o.address = static_cast<char>('1' + i);
      o.serialNumber = "Z9-10" + std::to_string(i);
      sims_.push_back(std::make_unique<zorvsim::Simulator>(o));
      ASSERT_TRUE(sims_.back()->Start()) << sims_.back()->Error();
      ports_.push_back(sims_.back()->SlavePath());
    }
  }
  std::string DataFolder() const { return " --data-folder '" + folder_.string() + "'"; }
  std::string Write(const std::string& name, const std::string& text) const {
    const fs::path path = folder_ / name;
    zorvtest::WriteFile(path, text);
    return path.string();
  }

  fs::path folder_;
  std::vector<std::unique_ptr<zorvsim::Simulator>> sims_;
  std::vector<std::string> ports_;
};

TEST(CliReportOptions, UsageErrors) {
  struct Case {
    const char* args;
    const char* saying;
  } cases[] = {
      {"--since 2026-01-01 /dev/ttyS0", "--since goes with --history"},
      {"--history --since yesterday", "--since: not a date: yesterday"},
      {"--history --since", "--since needs a date"},
      {"--history /dev/ttyS0", "--history takes no port"},
      {"--inspect", "--inspect needs a file"},
      {"--inspect x.txt /dev/ttyS0", "--inspect takes no port"},
      {"--history --inspect x.txt", "--history and --inspect are two commands"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitStatus, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.saying), std::string::npos) << c.args << "\n" << run.output;
  }
}

// A firmware file checked as an update would read it: exit status 0 when the
// update takes it, 1 when it refuses it, and the verdict says which and why.
TEST_F(CliReports, InspectTellsWhatAnUpdateWouldDoWithTheFile) {
  std::string vectors;
  for (int i = 0; i < 16; ++i) vectors += "02 80 ";
  std::string crossing = "@F9FC\n01 02 03 04";
  for (int i = 0; i < 0x400; ++i) crossing += " AA";
  crossing += " 55 66\n@FFDE\n11 22\n" + vectors + "\nq\n";
  struct Case {
    const char* name;
    std::string path;
    int exitStatus;
    std::vector<std::string> saying;
  } cases[] = {
      {"the carried image's source", kImageFile.string(), 0,
       {"Upload: 2 \"@\" and 124 \"W\" commands, 31712 bytes\n", "Vectors: 16 of 16 from the file\n",
        "Flash 0x8000-0xF9FF: covered\n", "Left out or cut: nothing\n",
        "Verdict: accepted: an update would program \"DGZ9 3.98\" (version 3.98) into a Digital Sensor"}},
      {"segments across the loader's area and into the vectors", Write("DGZ9 3-99.txt", crossing), 0,
       {"0xFA00-0xFDFF left out: the loader's own area (1024 bytes)", "0xFFE0-0xFFFF vector words (32 bytes)",
        "Upload: 3 \"@\" and 3 \"W\" commands", "Flash 0x8000-0xF9FF: not covered; left erased: 0x8000-0xF9FB",
        "Written outside the erased flash: 0xFE00-0xFE01 (2 bytes), 0xFFDE-0xFFDF (2 bytes)",
        "Verdict: accepted"}},
      {"an empty file", Write("empty.txt", ""), 1,
       {"Not a usable TI-Text file: the file is empty\n",
        "Verdict: refused: -100 kErrNotTIText: The file \"empty.txt\" is not a valid firmware file. Please choose a "
        "new firmware file to open.\n"}},
      {"a file without vectors", Write("novectors.txt", "@8000\n01 02\nq\n"), 1,
       {"Not a usable TI-Text file: no segment gives the vectors (0xFFE0-0xFFFF)\n", "Verdict: refused: -100 "}},
      {"a file of vectors only", Write("vectors.txt", "@FFE0\n" + vectors + "\nq\n"), 1,
       {"Not a usable TI-Text file: no program bytes: every piece went to the vectors or the loader's area\n",
        "Verdict: refused: -100 kErrNotTIText: The file \"vectors.txt\" is not a valid firmware file."}},
      {"a file missing reset", Write("noreset.txt", "@8000\n01 02\n@FFE0\n11 22\nq\n"), 0,
       {"Vectors: 1 of 16 from the file; not given, sent as FFFF: 0xFFE2, ", "0xFFFE (reset)\n",
        "Warning: no reset vector"}},
      {"no such file", (folder_ / "missing.txt").string(), 1,
       {"Verdict: refused: -2 system error 2 (No such file or directory): The Z9 Zazad Eravo Firmware Updater could "
        "not open \"missing.txt\": No such file or directory. Please check the file's name, or choose another "
        "firmware file.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = RunCli("--inspect '" + c.path + "'");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    for (const std::string& s : c.saying) EXPECT_NE(run.output.find(s), std::string::npos) << s << "\n" << run.output;

    // The same check as one JSON line.
    const CliRun json = RunCli("--inspect '" + c.path + "' --json");
    EXPECT_EQ(json.exitStatus, c.exitStatus);
    ASSERT_EQ(json.lines.size(), 1u) << json.output;
    const std::string& line = json.lines[0];
    EXPECT_EQ(line.rfind("{\"event\":\"inspect\",", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}');
    const auto m = Members(line);
    EXPECT_EQ(m.at("accepted"), c.exitStatus == 0 ? "true" : "false") << line;
  }
  const CliRun carried = RunCli("--inspect '" + kImageFile.string() + "' --json");
  ASSERT_EQ(carried.lines.size(), 1u);
  for (const char* member : {"\"writeCommands\":124", "\"addressCommands\":2", "\"covered\":true", "\"code\":1,",
                             "\"outside\":[{\"first\":65024,\"last\":65503,\"bytes\":480}]"}) {
    EXPECT_NE(carried.lines[0].find(member), std::string::npos) << member << "\n" << carried.lines[0];
  }
}

// The record as a person reads it (a table, newest first) and as a script
// does (a JSON line a run).
TEST_F(CliReports, HistoryOfAnUpdateAndAFailedRun) {
  StartSims(1);
  ASSERT_EQ(RunCli("--yes --plain" + DataFolder() + " '" + ports_[0] + "'").exitStatus, 0);
  const std::string missing = (folder_ / "no-such-port").string();
  ASSERT_EQ(RunCli("--yes --plain" + DataFolder() + " '" + missing + "'").exitStatus, 1);

  const CliRun table = RunCli("--history" + DataFolder());
  EXPECT_EQ(table.exitStatus, 0) << table.output;
  ASSERT_EQ(table.lines.size(), 3u) << table.output;
  EXPECT_EQ(table.lines[0].rfind("date ", 0), 0u) << table.output;
  EXPECT_NE(table.lines[0].find("settings"), std::string::npos);
  EXPECT_NE(table.lines[1].find(missing + "  "), std::string::npos) << table.output;
  EXPECT_NE(table.lines[1].find("-20 kRunConnectFailed"), std::string::npos) << table.output;
  EXPECT_NE(table.lines[2].find(ports_[0] + "  "), std::string::npos) << table.output;
  for (const char* s : {"VCD 1.05", "Z9-100, address 1, ZORVANE Z9DG", "3.90 -> 3.98", "DGZ9 3.98 (carried)",
                        "normal", "1 kResultOK", "restored"}) {
    EXPECT_NE(table.lines[2].find(s), std::string::npos) << s << "\n" << table.output;
  }

  const CliRun json = RunCli("--history --json" + DataFolder());
  EXPECT_EQ(json.exitStatus, 0);
  ASSERT_EQ(json.lines.size(), 2u) << json.output;
  const auto failed = Members(json.lines[0]);
  const auto updated = Members(json.lines[1]);
  EXPECT_EQ(failed.at("event"), "\"history\"");
  EXPECT_EQ(failed.at("port"), "\"" + missing + "\"");
  EXPECT_EQ(failed.at("code"), "-20");
  EXPECT_EQ(failed.at("settingsRestored"), "false");
  EXPECT_EQ(failed.at("serialNumber"), "\"\"");
  EXPECT_EQ(updated.at("port"), "\"" + ports_[0] + "\"");
  EXPECT_EQ(updated.at("serialNumber"), "\"Z9-100\"");
  EXPECT_EQ(updated.at("address"), "\"1\"");
  EXPECT_EQ(updated.at("firmwareBefore"), "\"3.90\"");
  EXPECT_EQ(updated.at("firmwareAfter"), "\"3.98\"");
  EXPECT_EQ(updated.at("code"), "1");
  EXPECT_EQ(updated.at("name"), "\"kResultOK\"");
  EXPECT_EQ(updated.at("settingsRestored"), "true");

  // A folder without a record says so, and is no failure.
  const CliRun none = RunCli("--history --data-folder '" + (folder_ / "empty").string() + "'");
  EXPECT_EQ(none.exitStatus, 0);
  EXPECT_NE(none.output.find("No updates recorded in "), std::string::npos) << none.output;

  // A record that is there but cannot be read is a failure with its reason,
  // never "no updates".
  const fs::path unreadable = folder_ / "unreadable";
  fs::create_directories(unreadable / "Z9 Zazad Eravo updates.csv");
  for (const char* mode : {"", " --json"}) {
    const CliRun run = RunCli(std::string("--history") + mode + " --data-folder '" + unreadable.string() + "'");
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_EQ(run.output.find("No updates recorded"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("zorvbsl-cli: cannot read the update record " +
                              (unreadable / "Z9 Zazad Eravo updates.csv").string() + ": Is a directory (21)"),
              std::string::npos)
        << run.output;
  }
}

// What a factory script does: note the time, update a bench of sensors at
// once, then ask the record for what happened since: one line per sensor,
// and none of the runs before.
TEST_F(CliReports, FactoryScriptGetsOneHistoryLinePerSensorSinceItsStart) {
  constexpr std::size_t kSensors = 3;
  StartSims(kSensors);
  const std::time_t now = std::time(nullptr);
  const std::string start = LocalTime(now);
  // Earlier runs in the same data folder, one a second before the start.
  Write(kUpdatesFileName, "date,port,serial number,result code\r\n" + LocalTime(now - 1) + "," + ports_[0] +
                              ",Z9-OLD,1\r\n" + LocalTime(now - 3600) + "," + ports_[1] + ",Z9-OLDER,-20\r\n");

  std::string args = "--json --yes" + DataFolder();
  for (const auto& p : ports_) args += " -p '" + p + "'";
  const CliRun bench = RunCli(args);
  ASSERT_EQ(bench.exitStatus, 0) << zorvtest::Said(bench);

  const CliRun history = RunCli("--history --json --since '" + start + "'" + DataFolder());
  EXPECT_EQ(history.exitStatus, 0) << history.output;
  ASSERT_EQ(history.lines.size(), kSensors) << history.output;
  std::vector<int> linesOf(kSensors, 0);
  for (const std::string& line : history.lines) {
    const auto m = Members(line);
    std::size_t which = kSensors;
    for (std::size_t i = 0; i < kSensors; ++i)
      if (m.at("port") == "\"" + ports_[i] + "\"") which = i;
    ASSERT_LT(which, kSensors) << line;
    ++linesOf[which];
    EXPECT_EQ(m.at("serialNumber"), "\"Z9-10" + std::to_string(which) + "\"") << line;
    EXPECT_EQ(m.at("address"), "\"" + std::string(1, static_cast<char>('1' + which)) + "\"") << line;
    EXPECT_EQ(m.at("code"), "1") << line;
    EXPECT_EQ(m.at("settingsRestored"), "true") << line;
    EXPECT_EQ(m.at("firmwareAfter"), "\"3.98\"") << line;
    EXPECT_GE(m.at("date"), "\"" + start + "\"") << line;
  }
  for (int n : linesOf) EXPECT_EQ(n, 1);
  // Without --since the earlier runs are there too.
  EXPECT_EQ(RunCli("--history --json" + DataFolder()).lines.size(), kSensors + 2);
}

// While the sensor's flash is erased and the new firmware uploaded, the
// JSON progress events carry the speed and the time left, measured; the
// other events stay as they were.
TEST_F(CliReports, JsonProgressCarriesTheTimeLeftDuringEraseAndUpload) {
  StartSims(1);
  const CliRun run = RunCli("--json --yes" + DataFolder() + " '" + ports_[0] + "'");
  ASSERT_EQ(run.exitStatus, 0) << zorvtest::Said(run);
  enum { kBefore, kErasing, kUploading, kAfter } phase = kBefore;
  int withRate[4] = {0, 0, 0, 0};
  int plain[4] = {0, 0, 0, 0};
  long lastUploadLeft = -1;
  for (const std::string& line : run.lines) {
    if (line.find("\"text\":\"Erasing firmware memory...\"") != std::string::npos) phase = kErasing;
    if (line.find("\"text\":\"Uploading new firmware code...\"") != std::string::npos) phase = kUploading;
    if (line.find("\"text\":\"Restarting the ") != std::string::npos) phase = kAfter;
    if (line.rfind("{\"event\":\"progress\",", 0) != 0) continue;
    const auto m = Members(line);
    const bool rate = m.count("bytesPerSecond") > 0;
    EXPECT_EQ(rate, m.count("secondsLeft") > 0) << line;
    if (!rate) {
      EXPECT_EQ(line, "{\"event\":\"progress\",\"value\":" + m.at("value") + "}");
      ++plain[phase];
      continue;
    }
    ++withRate[phase];
    EXPECT_EQ(line, "{\"event\":\"progress\",\"value\":" + m.at("value") + ",\"bytesPerSecond\":" +
                        m.at("bytesPerSecond") + ",\"secondsLeft\":" + m.at("secondsLeft") + "}");
    EXPECT_GT(std::stol(m.at("bytesPerSecond")), 0) << line;
    EXPECT_GE(std::stol(m.at("secondsLeft")), 0) << line;
    if (phase == kUploading) lastUploadLeft = std::stol(m.at("secondsLeft"));
  }
  EXPECT_EQ(withRate[kBefore], 0);
  EXPECT_EQ(withRate[kAfter], 0);
  EXPECT_GT(plain[kAfter], 0);  // 92 and on: nothing erased or uploaded any more
  // The bar moves from 21 to about 90 during the upload, in steps of about
  // half a point: a rate with nearly every step but the first.
  EXPECT_GE(withRate[kUploading], 60);
  EXPECT_LE(lastUploadLeft, 1);
}

// On a terminal the bar of a run shows the speed and the time left; under
// the lines of a parallel update a summary line shows the slowest run's.
TEST_F(CliReports, TerminalLinesShowTheTimeLeft) {
  StartSims(2);
  const zorvtest::CliRun one = RunOnTerminal("--yes" + DataFolder() + " '" + ports_[0] + "'");
  EXPECT_EQ(one.exitStatus, 0) << one.output;
  static const std::string kBar(R"(\[[#.]{40}\] +[0-9]+%  [0-9]+ (bytes|kB)/s, ([0-9]+ s|[0-9]+:[0-9]{2}) left)");
  EXPECT_TRUE(zorvtest::ContainsMatch(one.output, kBar)) << one.output;

  const zorvtest::CliRun both =
      RunOnTerminal("--yes" + DataFolder() + " '" + ports_[0] + "' '" + ports_[1] + "'");
  EXPECT_EQ(both.exitStatus, 0) << both.output;
  static const std::string kSlowest(R"(2 sensors: [01] finished, the slowest ([0-9]+ s|[0-9]+:[0-9]{2}) left \()");
  EXPECT_TRUE(zorvtest::ContainsMatch(both.output, kSlowest)) << both.output;
  EXPECT_NE(both.output.find("2 sensors: 2 finished"), std::string::npos) << both.output;
}

}  // namespace
