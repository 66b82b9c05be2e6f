// The update run against the simulated chain, as the tests of the run see
// it: a sensor with settings of its own, the texts exactly as the person must
// see them, and a fixture that runs the update through a scripted interface.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectedTexts.h"
#include "ScriptedUI.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UpdateRun.h"
#include "LogFile.h"
#include "ZorvSim.h"
#include "TextPattern.h"

namespace zorvtest {

using namespace zorv;

namespace fs = std::filesystem;
using zorv::MessageKind;
using zorv::QuestionAnswer;
using zorv::UpdateRun;
using zorvsim::SimOptions;
using zorvsim::SimReport;
using zorvsim::Simulator;


const std::string kProduct = "Z9 Zazad Eravo";
const std::string kCaption = "Z9 Zazad Eravo Firmware Updater";
const std::string kPortDescription = "Simulated VCD (test line)";
const std::string kSettingsFileName = "Z9 Zazad Eravo.settings.txt";
const std::string kLogFileName = "Z9 Zazad Eravo Firmware Updater.errors.txt";

// A sensor whose settings differ from every default, so that a restore that
// quietly did nothing cannot pass for one that worked.
constexpr char kOwnAddress = '3';
const std::string kOwnCalibration = "0.733 -1.180000e+02 2.410000e+02 1.500000e-03 21.5 8.5";
const std::string kOwnSerial = "Z9-7719034";

using zorvtest::ReadFile;
using zorvtest::WriteFile;

// The single control bytes the computer sent to the comm device, in order
// (the SDI-12 wake breaks left out).
inline std::string ControlBytes(const SimReport& r) {
  std::string bytes;
  for (const auto& e : r.transcript) {
    if (e.from == "host" && e.channel == "control" && e.text != "|") bytes += e.text;
  }
  return bytes;
}

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("zorvapp");
    ASSERT_FALSE(dir_.empty());
    log_ = std::make_unique<LogFile>((dir_ / kLogFileName).c_str(), zorv::kLogDetail);
  }

  void TearDown() override {
    ExpectEveryMessageLogged();
    run_.reset();
    if (sim_) sim_->Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Options of a chain the update should go through: the carried image is
  // what the flash must hold afterwards, the sensor has settings of its own.
  static SimOptions Options() {
    SimOptions o;
    EXPECT_TRUE(zorvsim::UseCarriedImage(&o)) << "the simulator was built without the carried image";
    o.address = kOwnAddress;
    o.calibration = kOwnCalibration;
    o.serialNumber = kOwnSerial;
    return o;
  }

  void StartSimulator(const SimOptions& o) {
    sim_ = std::make_unique<Simulator>(o);
    ASSERT_TRUE(sim_->Start()) << sim_->Error();
  }

  // A run object set up as the window sets it up; the port is the simulator's
  // unless a test names another.
  UpdateRun& MakeRun(const std::string& port = {}) {
    run_ = std::make_unique<UpdateRun>(log_.get(), ui_);
    EXPECT_EQ(run_->ConstructorResult(), 0);
    UpdateSettings chosen = run_->Settings();
    chosen.caption = kCaption;
    chosen.commPortName = port.empty() && sim_ ? sim_->SlavePath() : port;
    chosen.portDescription = kPortDescription;
    chosen.dataFolder = dir_.string();
    run_->Configure(chosen);
    return *run_;
  }

  fs::path SettingsFile() const { return dir_ / kSettingsFileName; }

  // What a failed run must leave: the one message, the status line hidden,
  // the bar at 0 and the request to connect.
  void ExpectFailureState(const std::string& why = {}) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(ui_.statusVisible);
    EXPECT_EQ(ui_.bar, 0);
    EXPECT_EQ(ui_.connectLabel, kConnectLabelAfterFailure);
    EXPECT_FALSE(ui_.running);
    EXPECT_EQ(ui_.beeps, 0);
  }

  void ExpectOneError(const std::string& caption, const std::string& text) {
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].caption, caption);
    EXPECT_EQ(ui_.messages[0].text, text);
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::Error);
  }

  // The success line, and the seconds it names. A run whose firmware went in
  // but whose settings did not says so on the same line.
  void ExpectSuccessState(bool settingsRestored = true) {
    EXPECT_TRUE(ui_.statusVisible);
    ASSERT_FALSE(ui_.statuses.empty());
    const std::string kSuccess = settingsRestored
                                     ? std::string("Successfully updated firmware in ([0-9]+) seconds\\.")
                                     : "Updated firmware in ([0-9]+) seconds, but the settings were NOT restored "
                                       "\\(kept in \"" + EscapeForPattern(SettingsFile().string()) + "\"\\)\\.";
    PatternGroups m;
    ASSERT_TRUE(MatchesWhole(ui_.statuses.back(), kSuccess, &m)) << ui_.statuses.back();
    EXPECT_EQ(run_->SettingsRestored(), settingsRestored);
    EXPECT_EQ(std::stoul(m[1]), run_->ElapsedSeconds());
    EXPECT_EQ(ui_.bar, 100);
    EXPECT_EQ(ui_.connectLabel, kConnectLabelAfterSuccess);
    EXPECT_EQ(ui_.beeps, 1);
    EXPECT_FALSE(ui_.running);
    const std::string logText = ReadFile(dir_ / kLogFileName);
    EXPECT_NE(logText.find("ZorvBSL Host: Finished updating device in " + m[1] + " seconds\r\n"),
              std::string::npos);
  }

  // The sensor holds the carried image, passes its self-check, runs its new
  // firmware and has its own settings back.
  void ExpectSensorUpdated(char type = zorvsim::kDefaultSensorType) {
    const SimReport r = sim_->Report();
    EXPECT_EQ(r.sensorState, "firmware");
    EXPECT_TRUE(r.flashMatchesImage) << r.imageMismatches << " bytes differ, the first at " << r.firstMismatch;
    EXPECT_TRUE(r.selfCheckGood);
    EXPECT_EQ(r.corruptedBytes, 0u);
    EXPECT_EQ(r.firmwareVersion, zorvsim::kDefaultNewVersion);
    EXPECT_EQ(r.address, kOwnAddress);
    EXPECT_EQ(r.calibration, kOwnCalibration);
    EXPECT_EQ(r.serialNumber, kOwnSerial);
    EXPECT_EQ(r.sensorType, type);
  }

  // Each message the person saw is one "ErrorOK Told User:" line of the log
  // holding the whole text; questions leave no line.
  void ExpectEveryMessageLogged() {
    const std::string logText = ReadFile(dir_ / kLogFileName);
    std::size_t lines = 0;
    for (std::size_t at = logText.find("ErrorOK Told User:"); at != std::string::npos;
         at = logText.find("ErrorOK Told User:", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, earlierMessages_ + ui_.messages.size());
    for (const auto& m : ui_.messages) {
      EXPECT_NE(logText.find(" - ErrorOK Told User:: " + m.text + "\r\n"), std::string::npos)
          << "not in the log: " << m.text;
    }
  }

  // Messages of earlier runs of the same test, whose UI record was cleared.
  std::size_t earlierMessages_ = 0;
  fs::path dir_;
  std::unique_ptr<LogFile> log_;
  std::unique_ptr<Simulator> sim_;
  ScriptedUI ui_;
  std::unique_ptr<UpdateRun> run_;
};

}  // namespace zorvtest
