// zorvbsl-cli as a factory script sees it: exit status, answers to questions,
// JSON lines. The program runs as a child process against the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SimFlash.h"
#include "TestFiles.h"
#include "TestText.h"
#include "ZorvSim.h"
#include "TextPattern.h"
#include "TestPaths.h"

namespace fs = std::filesystem;

namespace {

const std::string kSettingsFileNameCli = "Z9 Zazad Eravo.settings.txt";

// A run of the program and its output's lines.
struct CliRun : zorvtest::CliRun {
  std::vector<std::string> lines;
};

// A run still going after this is hung: it waits on no person (stdin is
// /dev/null) and every step has its own time limit.
constexpr int kCliLimitSeconds = 600;

CliRun RunCli(const std::string& args) {
  CliRun run;
  static_cast<zorvtest::CliRun&>(run) = zorvtest::RunCli(zorvtest::CliProgram(), args, kCliLimitSeconds);
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

class CliAgainstSimulator : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("zorvcli_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void StartSim(zorvsim::SimOptions options) {
    options.linkPath = (folder_ / "port").string();
    if (options.imagePath.empty()) {
      ASSERT_TRUE(zorvsim::UseCarriedImage(&options));
    }
    sim_ = std::make_unique<zorvsim::Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->Error();
  }
  std::string Args(const std::string& extra) const {
    return extra + " --data-folder '" + folder_.string() + "' '" + sim_->SlavePath() + "'";
  }

  fs::path folder_;
  std::unique_ptr<zorvsim::Simulator> sim_;
};

TEST(Cli, UsageErrorsAndHelp) {
  struct Case {
    const char* args;
    int exitStatus;
    const char* saying;
  } cases[] = {
      {"--help", 0, "Usage: zorvbsl-cli"},
      {"", 2, "no serial port given"},
      {"--bogus /dev/null", 2, "unknown option --bogus"},
      {"--firmware x.txt /dev/ttyS0", 2, "--firmware needs -factory or -rep"},
      {"--sensor-type 12x /dev/ttyS0", 2, "--sensor-type must be"},
      {"--sensor-type u /dev/ttyS0", 2, "--sensor-type needs -factory"},
      {"-rep --sensor-type 262 /dev/ttyS0", 2, "--sensor-type needs -factory"},
      {"/dev/a /dev/b", 2, "more than one port"},
      {"--restore-settings= /dev/ttyS0", 2, "--restore-settings= needs a file"},
      {"--settings-file /nonexistent/kept.txt /dev/ttyS0", 2, "--settings-file: no such file"},
      {"-rep -f x.txt --restore-settings /dev/ttyS0", 2, "--restore-settings programs no firmware"},
      // Several ports make a parallel update, whose runs cannot ask.
      {"/dev/a -p /dev/b", 2, "a parallel update needs --yes or --no"},
      {"--plain --json /dev/a /dev/b /dev/c", 2, "a parallel update needs --yes or --no"},
      {"--yes /dev/a -p /dev/b --port /dev/a", 2, "the port /dev/a is given twice"},
      {"--yes /dev/a /dev/../dev/a", 2, "the port /dev/../dev/a is given twice"},
      {"--no --ports-file /dev/null", 2, "no serial port given"},
      {"--yes --ports-file /zorv/no/such/file /dev/a", 2, "cannot read the ports file /zorv/no/such/file"},
      {"--yes --restore-settings /dev/a /dev/b", 2, "--restore-settings takes one port"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.saying), std::string::npos) << c.args << "\n" << run.output;
  }
}

TEST_F(CliAgainstSimulator, MissingPortFailsWithItsCode) {
  const CliRun run = RunCli("--plain --data-folder '" + folder_.string() + "' /dev/zorv-no-such-port");
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("isn't available"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("result: -20"), std::string::npos) << run.output;
}

// The result line names its code after the text scripts already read: the
// run's own code, and a code the run passes on from the sensor's layer.
TEST_F(CliAgainstSimulator, ResultLineNamesTheCode) {
  const std::string absent = "--data-folder '" + folder_.string() + "' /dev/zorv-no-such-port";
  CliRun run = RunCli("--plain " + absent);
  EXPECT_NE(run.output.find("result: -20 (update failed) kRunConnectFailed\n"), std::string::npos) << run.output;
  run = RunCli("--json " + absent);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_NE(run.lines.back().find("\"code\":-20,\"name\":\"kRunConnectFailed\","), std::string::npos)
      << run.lines.back();

  zorvsim::SimOptions options;
  options.noLoader = true;
  StartSim(options);
  run = RunCli(Args("--plain --yes"));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("result: -82 (update failed) kErrSDINoLoader\n"), std::string::npos) << run.output;
}

// A firmware file that is not there or is a folder: the message gives the
// system's reason and advice other than trying again, and the result line
// names the system error, never the catalogue code of the same value
// (-2 is kErrPortAbsent, -21 kErrNoAnswer).
TEST_F(CliAgainstSimulator, AFirmwareFileThatCannotBeReadNamesTheSystemsReason) {
  const struct {
    fs::path file;
    const char* reason;
    const char* name;
  } cases[] = {{folder_ / "missing.txt", "No such file or directory", "system error 2 (No such file or directory)"},
               {folder_, "Is a directory", "system error 21 (Is a directory)"}};
  for (const auto& c : cases) {
    const CliRun run = RunCli("--plain -rep -f '" + c.file.string() + "' --data-folder '" + folder_.string() +
                              "' /dev/zorv-no-such-port");
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("File Error (error):"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("could not open \"" + c.file.filename().string() + "\":\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(std::string(c.reason) + ".\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Please check the file's name, or choose another firmware file."), std::string::npos)
        << run.output;
    const int code = c.file == folder_ ? -21 : -2;
    EXPECT_NE(run.output.find("result: " + std::to_string(code) + " (update failed) " + c.name + "\n"),
              std::string::npos)
        << run.output;
  }
}

TEST_F(CliAgainstSimulator, JsonLinesOfASuccessfulUpdate) {
  StartSim({});
  const CliRun run = RunCli(Args("--json"));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  ASSERT_FALSE(run.lines.empty());
  for (const auto& line : run.lines) {
    EXPECT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
  }
  EXPECT_NE(run.output.find("{\"event\":\"progress\",\"value\":100}"), std::string::npos);
  EXPECT_NE(run.output.find("{\"event\":\"status\",\"text\":\"Uploading new firmware code...\"}"),
            std::string::npos);
  const std::string& last = run.lines.back();
  EXPECT_EQ(last.rfind("{\"event\":\"result\",\"ok\":true,\"code\":1,", 0), 0u) << last;
  EXPECT_NE(last.find("\"settingsFileKept\":false"), std::string::npos) << last;
  EXPECT_TRUE(sim_->Report().flashMatchesImage);
}

// The sensor line carries what the sensor sent: UTF-8 as it is, and a byte
// that belongs to no UTF-8 sequence (one damaged on the line) escaped with
// its value, so that the line stays JSON whatever arrived.
TEST_F(CliAgainstSimulator, JsonSensorLineStaysJsonWhateverTheSensorSent) {
  zorvsim::SimOptions o;
  o.serialNumber = "Z9-\xC3\xA9\xE9\x80" "1";  // an e-acute in UTF-8, then two bytes that are none
  o.noLoader = true;  // the run ends before the erase; the sensor line comes all the same
  StartSim(o);
  const CliRun run = RunCli(Args("--json"));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  std::string sensorLine;
  for (const auto& line : run.lines) {
    if (line.rfind("{\"event\":\"sensor\",", 0) == 0) sensorLine = line;
  }
  EXPECT_NE(sensorLine.find("\"serialNumber\":\"Z9-\xC3\xA9\\u00e9\\u00801\""), std::string::npos) << run.output;
}

// Ctrl+C in the middle of a run stops it at a safe point: the run cleans up,
// fails with -40, and the next run completes the update.
TEST_F(CliAgainstSimulator, InterruptStopsSafelyAndTheNextRunFinishes) {
  StartSim({});
  const std::string cli = std::string("'") + zorvtest::CliProgram() + "' ";
  const std::string args = Args("--plain --yes");
  FILE* p = ::popen(("timeout --preserve-status -s INT 3 " + cli + args + " </dev/null 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << "the program must end by itself, not by the signal\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("Stopping at the next safe point"), std::string::npos) << output;
  EXPECT_NE(output.find("result: -40"), std::string::npos) << output;
  EXPECT_EQ(sim_->Report().commMode, "command");  // the port was let go properly

  const CliRun again = RunCli(Args("--plain --yes"));
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  const zorvsim::SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_EQ(r.serialNumber, zorvsim::SimOptions{}.serialNumber);
}

// A line that drops after the new firmware started and before the settings
// went back: the firmware is in, the settings are not. That is no clean
// success for a script; the next run puts them back.
TEST_F(CliAgainstSimulator, SettingsNotRestoredHasItsOwnExitStatusAndTheNextRunPutsThemBack) {
  zorvsim::SimOptions o;
  o.address = '4';
  o.serialNumber = "Z9-5550001";
  o.hangUpAt = zorvsim::Phase::BeforeRestore;
  StartSim(o);
  const CliRun first = RunCli(Args("--json --yes"));
  EXPECT_EQ(first.exitStatus, 4) << first.output;
  ASSERT_FALSE(first.lines.empty());
  EXPECT_EQ(first.lines.back().rfind("{\"event\":\"result\",\"ok\":false,\"code\":1,", 0), 0u) << first.lines.back();
  EXPECT_NE(first.lines.back().find("\"settingsRestored\":false"), std::string::npos);
  EXPECT_NE(first.lines.back().find("\"settingsFileKept\":true"), std::string::npos);
  EXPECT_NE(first.output.find("but the settings were NOT restored"), std::string::npos);

  const CliRun again = RunCli(Args("--plain --yes"));
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_NE(again.output.find("Restore Earlier Settings (question)"), std::string::npos) << again.output;
  const zorvsim::SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_EQ(r.address, '4');
  EXPECT_EQ(r.serialNumber, "Z9-5550001");
  EXPECT_EQ(r.calibration, zorvsim::SimOptions{}.calibration);
  EXPECT_FALSE(fs::exists(folder_ / "Z9 Zazad Eravo.settings.txt"));
}

// The line gone mid-upload (a USB adapter pulled out), as a script sees it:
// exit status 1, the window's message naming the port, the system's reason
// and the loader the sensor waits in, and a result line naming the code.
// The next run finishes the sensor.
TEST_F(CliAgainstSimulator, PortLostMidUploadIsToldAndTheNextRunFinishes) {
  zorvsim::SimOptions o;
  o.address = '4';
  o.serialNumber = "Z9-5550002";
  o.hangUpAt = zorvsim::Phase::MidUpload;
  StartSim(o);
  const CliRun first = RunCli(Args("--plain --yes"));
  EXPECT_EQ(first.exitStatus, 1) << first.output;
  for (const std::string& said :
       {"Comm Port Lost (error):\n  Comm Port \"" + sim_->SlavePath() +
            "\" stopped working during the update:\n  Input/output error (5).\n",
        std::string("Your Z9 Zazad Eravo now waits in its firmware loader"),
        std::string("The saved settings of your Z9 Zazad Eravo are kept in the file"),
        std::string("result: -1012 (update failed) kErrPortGone\n")}) {
    EXPECT_NE(first.output.find(said), std::string::npos) << said << "\n" << first.output;
  }
  EXPECT_EQ(first.output.find("[Error -21]"), std::string::npos) << first.output;

  const CliRun again = RunCli(Args("--plain --yes"));
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  const zorvsim::SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_EQ(r.address, '4');
  EXPECT_EQ(r.serialNumber, "Z9-5550002");
}

// The serial number on its way out and back in, as a script sees it: one
// that could not be read stops the run before the erase; one the sensor would
// not take back leaves the firmware in and the file kept.
TEST_F(CliAgainstSimulator, SerialNumberFailuresHaveTheirExitStatus) {
  struct Case {
    const char* name;
    zorvsim::FaultAction action;
    const char* command;
    int exitStatus;
    bool erased;
  } cases[] = {
      {"ReadUnanswered", zorvsim::FaultAction::Silence, "?X#!", 1, false},
      {"WriteRefused", zorvsim::FaultAction::Refuse, "?X#Z", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    zorvsim::SimOptions o;
    o.faults.push_back({c.action, zorvsim::Channel::Sdi12, c.command});
    StartSim(o);
    const CliRun run = RunCli(Args("--json --yes"));
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines.back().find("\"settingsRestored\":false"), std::string::npos) << run.lines.back();
    const zorvsim::SimReport r = sim_->Report();
    EXPECT_EQ(r.mainSegmentsErased > 0, c.erased);
    const fs::path file = folder_ / "Z9 Zazad Eravo.settings.txt";
    if (c.erased) {
      EXPECT_NE(run.output.find("Serial Number Not Restored"), std::string::npos) << run.output;
      EXPECT_NE(zorvtest::ReadFile(file).find(zorvsim::SimOptions{}.serialNumber), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(r.serialNumber, zorvsim::SimOptions{}.serialNumber);
    }
    sim_->Stop();
  }
}

// A kept settings file goes back into a sensor without touching its firmware,
// by the product's file in the data folder or by a file named.
TEST_F(CliAgainstSimulator, RestoreSettingsWritesAFileBackWithoutTheFirmware) {
  zorvsim::SimOptions o;
  o.address = '0';
  o.serialNumber.clear();
  o.calibration.clear();
  StartSim(o);
  const std::string text =
      "type=\"Digital Sensor\"\r\nidentity=\"ZORVANE Z9DG  390\"\r\naddress=\"6\"\r\naddressInt=\"54\"\r\n"
      "calibration=\"1.5 2.5\"\r\ncalibration2=\"\"\r\nsn=\"Z9-1\"\r\n";
  const fs::path named = folder_ / "kept.txt";
  std::ofstream(named, std::ios::binary) << text;
  const CliRun run = RunCli("--plain --restore-settings '" + named.string() + "' " + Args(""));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("result: 1 (settings restored in "), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(named));  // a file the person named stays theirs
  zorvsim::SimReport r = sim_->Report();
  EXPECT_EQ(r.address, '6');
  EXPECT_EQ(r.serialNumber, "Z9-1");
  EXPECT_EQ(r.calibration, "1.5 2.5");
  EXPECT_EQ(r.bytesProgrammed, 0u);
  EXPECT_EQ(r.mainSegmentsErased + r.infoSegmentsErased, 0u);

  const CliRun none = RunCli("--json --restore-settings " + Args(""));
  EXPECT_EQ(none.exitStatus, 1) << none.output;
  EXPECT_NE(none.output.find("Z9 Zazad Eravo.settings.txt"), std::string::npos) << none.output;
  EXPECT_NE(none.lines.back().find("\"code\":-102"), std::string::npos) << none.lines.back();
}

// Bytes [from, to) of image as one TI-Text segment as a common toolchain
// writes it: lower-case address, a blank after every byte, CR LF. Bytes the
// image leaves out are written as 00.
std::string TiTextSegment(const zorvsim::SimImage& image, std::uint32_t from, std::uint32_t to) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "@%x\r\n", static_cast<unsigned>(from));
  std::string s = buf;
  for (std::uint32_t a = from; a < to; ++a) {
    std::snprintf(buf, sizeof buf, "%02X ", image.present[a] ? image.bytes[a] : 0);
    s += buf;
    if ((a - from) % 16 == 15 || a + 1 == to) s += "\r\n";
  }
  return s;
}

void SetWord(zorvsim::SimImage& image, std::uint32_t address, std::uint16_t word) {
  image.Set(address, static_cast<std::uint8_t>(word & 0xFF));
  image.Set(address + 1, static_cast<std::uint8_t>(word >> 8));
}

// A firmware file whose segments run into the loader's area and from below
// 0xFFE0 into the vectors, loaded with -f in representative mode. Its words
// and vectors differ from the carried image, so only the file can leave the
// sensor matching it. Judged by where its segments start, the file would
// write into the loader's area and the vector table after the erase, and
// send its first two vectors as 0xFFFF.
TEST_F(CliAgainstSimulator, FirmwareFileWithSegmentsAcrossTheAreasUpdatesTheSensor) {
  zorvsim::SimImage image;
  std::string why;
  ASSERT_TRUE(zorvsim::LoadTiTextFile(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"), &image, &why)) << why;
  // A changed first word, balanced by the second so the program sum stays 0.
  const std::uint16_t first = static_cast<std::uint16_t>(image.bytes[0x8000] | image.bytes[0x8001] << 8);
  const std::uint16_t second = static_cast<std::uint16_t>(image.bytes[0x8002] | image.bytes[0x8003] << 8);
  SetWord(image, 0x8000, static_cast<std::uint16_t>(first + 0x1357));
  SetWord(image, 0x8002, static_cast<std::uint16_t>(second - 0x1357));
  std::vector<std::uint16_t> vectors;
  for (std::uint32_t k = 0; k < zorvsim::kVectorWords; ++k) {
    vectors.push_back(static_cast<std::uint16_t>(k + 1 == zorvsim::kVectorWords ? 0x8004 : 0x8010 + 2 * k));
    SetWord(image, zorvsim::kVectorStart + 2 * k, vectors.back());
  }
  zorvsim::SimFlash check;
  zorvsim::PutImage(check, image);
  ASSERT_TRUE(check.SelfCheckGood()) << "the test file must be a firmware the sensor accepts";

  fs::create_directories(folder_ / "files");
  const fs::path file = folder_ / "files" / "DGZ9 3-98.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << TiTextSegment(image, 0x8000, 0xFA10)  // 16 bytes into the loader's area
        << TiTextSegment(image, 0xFE00, 0xFFDC)
        << TiTextSegment(image, 0xFFDC, 0xFFE4)  // fill and check word, then two vectors
        << TiTextSegment(image, 0xFFE4, 0x10000)
        << "q\r\n";
  }
  zorvsim::SimOptions options;
  options.imagePath = file.string();
  StartSim(options);

  const CliRun run = RunCli(Args("-rep -f '" + file.string() + "' --yes --plain"));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("Updating to DGZ9 3.98"), std::string::npos) << run.output;
  const zorvsim::SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage) << "first mismatch at " << r.firstMismatch;
  EXPECT_EQ(r.imageBytesCompared, 31744u);
  EXPECT_EQ(r.vectors, vectors);
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_EQ(r.restarts, 1u);
  EXPECT_EQ(r.refusals, 0u);
  EXPECT_EQ(r.corruptedBytes, 0u);
}

// Two updates started at once on one port: one goes ahead, the other is
// refused as the port is in use, and writes no settings of its own.
TEST_F(CliAgainstSimulator, SecondRunOnTheSamePortIsRefusedAndWritesNothing) {
  StartSim({});
  const std::string cli = std::string("'") + zorvtest::CliProgram() + "' ";
  FILE* first = ::popen((cli + Args("--plain --yes") + " </dev/null 2>&1").c_str(), "r");
  ASSERT_NE(first, nullptr);
  // The second starts once the first holds the port.
  ASSERT_TRUE(sim_->WaitFor([](const zorvsim::SimReport& r) { return r.hostBytes > 0; }, 10000));
  const CliRun second = RunCli(Args("--plain --yes"));
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, first)) > 0) output.append(buf, n);
  const int status = ::pclose(first);

  EXPECT_EQ(second.exitStatus, 1) << second.output;
  EXPECT_NE(second.output.find("is already in use by another application"), std::string::npos) << second.output;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_TRUE(sim_->Report().flashMatchesImage);
  // Only the first run's snapshot, now in the history.
  std::size_t snapshots = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder_ / "Z9 Zazad Eravo.sensors")) {
    if (e.is_regular_file()) ++snapshots;
  }
  EXPECT_EQ(snapshots, 1u);
}

// A sensor newer than the carried image makes the run ask before going back.
class CliQuestion : public CliAgainstSimulator {
 protected:
  void SetUp() override {
    CliAgainstSimulator::SetUp();
    zorvsim::SimOptions options;
    options.sensorVersion = "399";
    StartSim(options);
  }
};

TEST_F(CliQuestion, NoTerminalAndNoAnswerGivenRefusesToGuess) {
  const CliRun run = RunCli(Args("--plain"));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("Newer Firmware (question)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("no terminal to ask: give --yes or --no"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("result: -40"), std::string::npos) << run.output;
  EXPECT_FALSE(sim_->Report().flashMatchesImage);  // nothing was programmed
}

TEST_F(CliQuestion, NoAnswersCancel) {
  const CliRun run = RunCli(Args("--json --no"));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("\"caption\":\"Newer Firmware\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"answer\":\"cancel\",\"by\":\"--no\""), std::string::npos) << run.output;
  EXPECT_NE(run.lines.back().find("\"code\":-40"), std::string::npos) << run.lines.back();
}

TEST_F(CliQuestion, YesAnswersOKAndTheUpdateGoesOn) {
  const CliRun run = RunCli(Args("--plain --yes"));
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("-> OK (--yes)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("result: 1"), std::string::npos) << run.output;
  EXPECT_TRUE(sim_->Report().flashMatchesImage);
}

// On a terminal the question is asked; with --json the terminal's output
// must still be nothing but JSON lines, so the question goes to stderr.
TEST_F(CliQuestion, JsonOnATerminalAsksOnStderrAndKeepsStdoutJson) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slavePath = ::ptsname(master);
  const std::string errPath = (folder_ / "stderr.txt").string();
  const std::string command = std::string("'") + zorvtest::CliProgram() + "' " + Args("--json") + " 2>'" + errPath + "'";

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slavePath.c_str(), O_RDWR);
    if (slave < 0) ::_exit(126);
    struct termios raw {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);  // no echo, no line-end translation
    ::tcsetattr(slave, TCSANOW, &raw);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::close(master);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  bool answered = false;
  char buf[4096];
  for (;;) {
    struct pollfd pfd {master, POLLIN, 0};
    if (::poll(&pfd, 1, 200) == 0) {
      // The answer waits in the terminal's input until the program reads it.
      if (!answered && ::waitpid(child, nullptr, WNOHANG) == 0) {
        ASSERT_EQ(::write(master, "c\n", 2), 2);
        answered = true;
      }
      continue;
    }
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program closed the terminal
    output.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.size() >= 2 && line.front() == '{' && line.back() == '}') << line;
  }
  EXPECT_NE(output.find("\"answer\":\"cancel\",\"by\":\"asked\""), std::string::npos) << output;
  std::ifstream err(errPath);
  const std::string errText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(errText.find("OK or Cancel? [o/c]"), std::string::npos) << errText;
}

// Several sensors at once, each behind its own simulated comm device, each
// with its own address, calibration and serial number.
class CliParallel : public CliAgainstSimulator {
 protected:
  static zorvsim::SimOptions Sensor(int i) {
    zorvsim::SimOptions o;
    o.address = static_cast<char>('1' + i);
    o.serialNumber = "Z9-000" + std::to_string(i + 1);
    o.calibration = "0." + std::to_string(i + 1) + " -1.0e+02 2.5e+02 0.0e+00 2" + std::to_string(i) + ".5 9.0";
    return o;
  }
  void StartSims(std::vector<zorvsim::SimOptions> options) {
    for (std::size_t i = 0; i < options.size(); ++i) {
      options[i].linkPath = (folder_ / ("port" + std::to_string(i))).string();
      ASSERT_TRUE(zorvsim::UseCarriedImage(&options[i]));
      sims_.push_back(std::make_unique<zorvsim::Simulator>(options[i]));
      ASSERT_TRUE(sims_.back()->Start()) << sims_.back()->Error();
      ports_.push_back(sims_.back()->SlavePath());
    }
  }
  std::string DataFolder() const { return " --data-folder '" + folder_.string() + "'"; }
  // The summary row of a port: the line that starts with it after the table's head.
  static std::string Row(const CliRun& run, const std::string& port) {
    bool inTable = false;
    for (const auto& line : run.lines) {
      if (line.rfind("port ", 0) == 0) inTable = true;
      if (inTable && line.rfind(port + " ", 0) == 0) return line;
    }
    return "";
  }
  void ExpectOwnSettings(std::size_t i) {
    const zorvsim::SimReport r = sims_[i]->Report();
    const zorvsim::SimOptions own = Sensor(static_cast<int>(i));
    EXPECT_EQ(r.address, own.address) << ports_[i];
    EXPECT_EQ(r.serialNumber, own.serialNumber) << ports_[i];
    EXPECT_EQ(r.calibration, own.calibration) << ports_[i];
  }

  std::vector<std::unique_ptr<zorvsim::Simulator>> sims_;
  std::vector<std::string> ports_;
};

TEST_F(CliParallel, FourSensorsOneWithoutLoaderShowTheirRowsAndFail) {
  std::vector<zorvsim::SimOptions> options;
  for (int i = 0; i < 4; ++i) options.push_back(Sensor(i));
  options[2].noLoader = true;
  StartSims(options);
  const CliRun run = RunCli("--plain --yes" + DataFolder() + " -p '" + ports_[0] + "' --port '" + ports_[1] + "' '" +
                            ports_[2] + "' '" + ports_[3] + "'");
  EXPECT_EQ(run.exitStatus, 1) << run.output;

  for (std::size_t i = 0; i < 4; ++i) {
    const std::string row = Row(run, ports_[i]);
    const zorvsim::SimOptions own = Sensor(static_cast<int>(i));
    EXPECT_NE(row.find(own.serialNumber + ", address " + own.address + ", ZORVANE Z9DG"), std::string::npos)
        << row << "\n" << run.output;
    if (i == 2) {
      EXPECT_NE(row.find("failed (-82)"), std::string::npos) << row;
      // Its settings stay as its own snapshot.
      const std::size_t kept = row.find("kept: ");
      ASSERT_NE(kept, std::string::npos) << row;
      const std::string file = row.substr(kept + 6);
      EXPECT_EQ(file.rfind((folder_ / "Z9 Zazad Eravo.sensors").string(), 0), 0u) << file;
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("sn=\"" + own.serialNumber + "\""), std::string::npos) << file << "\n" << text;
      EXPECT_FALSE(sims_[i]->Report().flashMatchesImage);
    } else {
      EXPECT_NE(row.find(" updated "), std::string::npos) << row;
      EXPECT_EQ(row.substr(row.size() - 10), "  restored") << row;
      const zorvsim::SimReport r = sims_[i]->Report();
      EXPECT_TRUE(r.flashMatchesImage) << ports_[i];
      EXPECT_TRUE(r.selfCheckGood) << ports_[i];
    }
    ExpectOwnSettings(i);
    // Lines of the run are headed by their port.
    EXPECT_NE(run.output.find(ports_[i] + ": result: " + (i == 2 ? "-82" : "1")), std::string::npos) << run.output;
  }
  EXPECT_NE(run.output.find("4 sensors in "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(": 3 updated, 0 with settings not restored, 1 failed"), std::string::npos);

  // One log for all four; every line written by a run names its port.
  std::ifstream log(folder_ / "Z9 Zazad Eravo Firmware Updater.errors.txt", std::ios::binary);
  std::vector<int> linesOf(4, 0);
  for (std::string line; std::getline(log, line);) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;  // a message's own next line
    int whose = -1;
    for (std::size_t i = 0; i < 4; ++i)
      if (line.find(" - [" + ports_[i] + "] ") != std::string::npos) whose = static_cast<int>(i);
    ASSERT_GE(whose, 0) << line;
    ++linesOf[static_cast<std::size_t>(whose)];
  }
  for (int n : linesOf) EXPECT_GT(n, 10);
}

// The exit status tells every sensor updated with its settings (0), every
// firmware in but some settings only in their file (4), or a failure (1,
// above); each run's JSON events carry its port, and one summary line ends it.
TEST_F(CliParallel, JsonEventsCarryTheirPortAndASettingsLossEndsWithFour) {
  std::vector<zorvsim::SimOptions> options = {Sensor(0), Sensor(1)};
  options[1].hangUpAt = zorvsim::Phase::BeforeRestore;
  StartSims(options);
  const fs::path list = folder_ / "ports.txt";
  std::ofstream(list) << "# the bench\n\n  " << ports_[0] << "  \r\n" << ports_[1] << "\n";
  const CliRun run = RunCli("--json --yes" + DataFolder() + " --ports-file '" + list.string() + "'");
  EXPECT_EQ(run.exitStatus, 4) << run.output;
  ASSERT_FALSE(run.lines.empty());
  for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
    const std::string& line = run.lines[i];
    EXPECT_EQ(line.rfind("{\"event\":\"", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}') << line;
    const bool tagged = line.find(",\"port\":\"" + ports_[0] + "\",") != std::string::npos ||
                        line.find(",\"port\":\"" + ports_[1] + "\",") != std::string::npos;
    EXPECT_TRUE(tagged) << line;
  }
  for (const auto& port : ports_) {
    EXPECT_NE(run.output.find("{\"event\":\"sensor\",\"port\":\"" + port + "\",\"address\":"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("{\"event\":\"result\",\"port\":\"" + port + "\","), std::string::npos);
  }
  const std::string& summary = run.lines.back();
  EXPECT_EQ(summary.rfind("{\"event\":\"summary\",\"ok\":false,\"exitStatus\":4,", 0), 0u) << summary;
  const std::size_t first = summary.find("{\"port\":\"" + ports_[0] + "\",\"serialNumber\":\"Z9-0001\",\"address\":\"1\"");
  const std::size_t second = summary.find("{\"port\":\"" + ports_[1] + "\",\"serialNumber\":\"Z9-0002\",\"address\":\"2\"");
  ASSERT_NE(first, std::string::npos) << summary;
  ASSERT_NE(second, std::string::npos) << summary;
  const std::string firstRun = summary.substr(first, second - first);
  const std::string secondRun = summary.substr(second);
  EXPECT_NE(firstRun.find("\"result\":\"updated\",\"code\":1,\"exitStatus\":0,"), std::string::npos) << firstRun;
  EXPECT_NE(firstRun.find("\"settingsRestored\":true"), std::string::npos) << firstRun;
  EXPECT_NE(secondRun.find("\"result\":\"updated, settings not restored\",\"code\":1,\"exitStatus\":4,"),
            std::string::npos)
      << secondRun;
  EXPECT_NE(secondRun.find("\"settingsFileKept\":true"), std::string::npos) << secondRun;
  ExpectOwnSettings(0);
  EXPECT_TRUE(sims_[1]->Report().flashMatchesImage);

  // The same command again puts the kept settings back: its port's folder
  // still holds them.
  const CliRun again = RunCli("--plain --yes" + DataFolder() + " --ports-file '" + list.string() + "'");
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_NE(again.output.find("2 sensors in "), std::string::npos) << again.output;
  EXPECT_NE(again.output.find(": 2 updated, 0 with settings not restored, 0 failed"), std::string::npos)
      << again.output;
  ExpectOwnSettings(0);
  ExpectOwnSettings(1);
}

// The JSON summary and the plain one count the same runs alike: the same
// bench of sensors (two updated, one whose settings were not restored, one
// failed) run once with --json and once with --plain.
TEST_F(CliParallel, JsonSummaryCountsItsRunsAsThePlainSummaryDoes) {
  constexpr std::size_t kBench = 4;
  std::vector<zorvsim::SimOptions> options;
  for (std::size_t copy = 0; copy < 2; ++copy) {
    for (std::size_t i = 0; i < kBench; ++i) options.push_back(Sensor(static_cast<int>(copy * kBench + i)));
    options[copy * kBench + 1].hangUpAt = zorvsim::Phase::BeforeRestore;
    options[copy * kBench + 2].noLoader = true;
  }
  StartSims(options);
  auto command = [&](const char* mode, std::size_t copy) {
    std::string args = std::string(mode) + " --yes --data-folder '" + (folder_ / mode).string() + "'";
    for (std::size_t i = 0; i < kBench; ++i) args += " -p '" + ports_[copy * kBench + i] + "'";
    return args;
  };
  const CliRun json = RunCli(command("--json", 0));
  const CliRun plain = RunCli(command("--plain", 1));
  EXPECT_EQ(json.exitStatus, zorvtest::kExitFailed) << Said(json);
  EXPECT_EQ(plain.exitStatus, json.exitStatus) << plain.output;

  // What the JSON summary says of each run, counted as the plain line counts.
  ASSERT_FALSE(json.lines.empty());
  const std::string& summary = json.lines.back();
  ASSERT_EQ(summary.rfind("{\"event\":\"summary\",", 0), 0u) << summary;
  int counted[3];  // updated, settings not restored, failed
  const char* results[3] = {"\"result\":\"updated\",", "\"result\":\"updated, settings not restored\",",
                            "\"result\":\"failed\","};
  for (int k = 0; k < 3; ++k) counted[k] = static_cast<int>(zorvtest::CountOf(summary, results[k]));
  EXPECT_EQ(counted[0] + counted[1] + counted[2], static_cast<int>(kBench)) << summary;
  EXPECT_EQ(zorvtest::CountOf(summary, "\"settingsRestored\":true"), static_cast<std::size_t>(counted[0])) << summary;

  const std::string kPlainLine(R"(([0-9]+) sensors in [0-9]+ seconds: ([0-9]+) updated, ([0-9]+) with settings not )"
                              R"(restored, ([0-9]+) failed)");
  zorvtest::PatternGroups m;
  ASSERT_TRUE(zorvtest::ContainsMatch(plain.output, kPlainLine, &m)) << plain.output;
  EXPECT_EQ(std::stoi(m[1]), static_cast<int>(kBench));
  EXPECT_EQ(std::stoi(m[2]), counted[0]) << summary << "\n" << plain.output;
  EXPECT_EQ(std::stoi(m[3]), counted[1]) << summary << "\n" << plain.output;
  EXPECT_EQ(std::stoi(m[4]), counted[2]) << summary << "\n" << plain.output;
  // And both say what happened.
  EXPECT_EQ(counted[0], 2);
  EXPECT_EQ(counted[1], 1);
  EXPECT_EQ(counted[2], 1);
}

// Ctrl+C reaches the parent only (its runs have a process group of their
// own); it passes it on, every run stops at its safe point, and the parent
// ends by itself with the summary.
TEST_F(CliParallel, InterruptStopsEveryRunSafely) {
  StartSims({Sensor(0), Sensor(1)});
  const std::string command = "timeout --preserve-status -s INT 3 '" + std::string(zorvtest::CliProgram()) +
                              "' --plain --yes" + DataFolder() + " '" + ports_[0] + "' '" + ports_[1] +
                              "' </dev/null 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << "the program must end by itself, not by the signal\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("Stopping every run at its next safe point"), std::string::npos) << output;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(output.find(ports_[i] + ": result: -40"), std::string::npos) << output;
    EXPECT_EQ(sims_[i]->Report().commMode, "command") << ports_[i];  // each port was let go properly
  }
  EXPECT_NE(output.find(": 0 updated, 0 with settings not restored, 2 failed"), std::string::npos) << output;
}

// A full disk under the data folder, from the kernel itself: the settings
// file's temporary name leads to /dev/full, where every write that reaches
// the device fails with ENOSPC. The run stops before anything in the sensor
// is erased, says which file, why and what to do, and exits with 1.
TEST_F(CliAgainstSimulator, FullDiskStopsBeforeTheEraseAndSaysWhy) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  StartSim({});
  const fs::path settings = folder_ / kSettingsFileNameCli;
  fs::create_symlink("/dev/full", settings.string() + ".tmp");

  const CliRun run = RunCli(Args("--plain --yes"));

  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("Data Folder Error (error):"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("could not save them in the file\n  \"" + settings.string() + "\":\n"
                            "  No space left on device.\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("is full. Free some space on it, or choose another data folder (--data-folder FOLDER)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("result: -1101 (update failed) kRunSettingsNotSaved\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("unnamed"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("could not retrieve"), std::string::npos) << run.output;
  const zorvsim::SimReport r = sim_->Report();
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.infoSegmentsErased, 0u);
  EXPECT_EQ(r.sensorState, "firmware");
  EXPECT_EQ(r.commMode, "command");
}

// A log that cannot be written is told once on standard error, and the run
// ends as it would have: here with the absent port's message, code and exit
// status.
TEST_F(CliAgainstSimulator, LogThatCannotBeWrittenIsToldOnceOnStandardError) {
  const std::string log = (folder_ / "gone" / "log.txt").string();
  const std::string args = "--plain --data-folder '" + folder_.string() + "' /dev/zorv-no-such-port";
  const std::string command = "'" + std::string(zorvtest::CliProgram()) + "' --log '" + log + "' " + args +
                              " </dev/null 2>&1 >/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string errors;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) errors.append(buf, n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_EQ(errors, "zorvbsl-cli: Log File Not Written:\n  The log file\n  \"" + log +
                        "\"\n  could not be written: No such file or directory.\n  The update goes on without its "
                        "log.\n");
  const CliRun run = RunCli("--log '" + log + "' " + args);
  EXPECT_NE(run.output.find("result: -20 (update failed) kRunConnectFailed\n"), std::string::npos) << run.output;
}

// A run killed from outside (SIGKILL, no chance to clean up) once it kept
// the sensor's settings leaves no line of its own; the next run on the port
// writes one for it, and --history shows it and how it was ended.
TEST_F(CliAgainstSimulator, KilledRunShowsInTheHistoryAfterTheNextRun) {
  StartSim({});
  const fs::path snapshots = folder_ / "Z9 Zazad Eravo.sensors";
  const std::string cli = zorvtest::CliProgram();
  const std::string dataFolder = folder_.string();
  const std::string port = sim_->SlavePath();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(cli.c_str(), cli.c_str(), "--plain", "--yes", "--data-folder", dataFolder.c_str(), port.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed as soon as its snapshot is on disk (or, on a very slow machine,
  // whenever the run has got that far).
  bool kept = false;
  for (int i = 0; i < 6000 && !kept; ++i) {
    std::error_code ec;
    for (fs::directory_iterator it(snapshots, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".txt") kept = true;
    }
    if (!kept) ::usleep(20000);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(kept) << "the run never kept a snapshot";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

  const CliRun again = RunCli(Args("--plain --yes"));
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  EXPECT_TRUE(sim_->Report().flashMatchesImage);

  const CliRun history = RunCli("--history --data-folder '" + dataFolder + "'");
  EXPECT_EQ(history.exitStatus, 0) << history.output;
  EXPECT_NE(history.output.find("- never ended; ended by the run of "), std::string::npos) << history.output;
  EXPECT_NE(history.output.find("1 kResultOK"), std::string::npos) << history.output;
  const CliRun json = RunCli("--history --json --data-folder '" + dataFolder + "'");
  EXPECT_NE(json.output.find("\"name\":\"never ended\""), std::string::npos) << json.output;
  EXPECT_NE(json.output.find("\"endedBy\":\"the run of "), std::string::npos) << json.output;

  // Once in the record, it is not written again by the runs after.
  const CliRun third = RunCli(Args("--plain --yes"));
  EXPECT_EQ(third.exitStatus, 0) << third.output;
  const CliRun after = RunCli("--history --json --data-folder '" + dataFolder + "'");
  std::size_t lines = 0;
  for (std::size_t at = after.output.find("never ended"); at != std::string::npos;
       at = after.output.find("never ended", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << after.output;
}

}  // namespace
