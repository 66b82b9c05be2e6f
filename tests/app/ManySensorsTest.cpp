// Several sensors, one data folder: one sensor's settings never end up in
// another, and a sensor in its loader is finished with its own settings or
// not at all.
#include <string>

#include <gtest/gtest.h>

#include "SettingsStore.h"
#include "UpdateRunFixture.h"

using namespace zorv;

namespace {

using namespace zorvtest;
using zorv::SensorSnapshot;
using zorv::SettingsStore;

struct Sensor {
  char address;
  const char* serial;
  const char* calibration;
};

constexpr Sensor kSensorA{'4', "Z9-AAAA001", "1.1 2.2 3.3 4.4 5.5 6.6"};
constexpr Sensor kSensorB{'6', "Z9-BBBB002", "9.9 8.8 7.7 6.6 5.5 4.4"};

SimOptions SensorOptions(const Sensor& s) {
  SimOptions o;
  EXPECT_TRUE(zorvsim::UseCarriedImage(&o));
  o.address = s.address;
  o.serialNumber = s.serial;
  o.calibration = s.calibration;
  return o;
}

class ManySensorsTest : public UpdateRunTest {
 protected:
  // A run on its own simulator, as a second window or process would make it.
  std::unique_ptr<UpdateRun> RunOn(Simulator& sim, ScriptedUI& ui) {
    auto run = std::make_unique<UpdateRun>(log_.get(), ui);
    UpdateSettings chosen = run->Settings();
    chosen.caption = kCaption;
    chosen.commPortName = sim.SlavePath();
    chosen.dataFolder = dir_.string();
    run->Configure(chosen);
    return run;
  }
  static void ExpectHolds(Simulator& sim, const Sensor& s) {
    const SimReport r = sim.Report();
    EXPECT_EQ(r.sensorState, "firmware");
    EXPECT_TRUE(r.flashMatchesImage);
    EXPECT_EQ(r.address, s.address);
    EXPECT_EQ(r.serialNumber, s.serial);
    EXPECT_EQ(r.calibration, s.calibration);
  }
  SettingsStore Store() const { return SettingsStore(dir_.string(), kProduct); }

  // Two sensors on ports of their own that share the data folder. B's update
  // is cut off mid-upload, which leaves B in its loader; then A's runs.
  void CutBThenRunA(SimOptions a, SimOptions b, ResultCode* resultA) {
    b.hangUpAt = zorvsim::Phase::MidUpload;
    simA_ = std::make_unique<Simulator>(a);
    simB_ = std::make_unique<Simulator>(b);
    ASSERT_TRUE(simA_->Start()) << simA_->Error();
    ASSERT_TRUE(simB_->Start()) << simB_->Error();
    runA_ = RunOn(*simA_, uiA_);
    runB_ = RunOn(*simB_, uiB_);
    EXPECT_LT(runB_->Run(), 0);
    ASSERT_EQ(simB_->Report().sensorState, "loader-active");
    *resultA = runA_->Run();
  }
  // B's next run, as a person would start it again. Every message so far is
  // in the shared log, which the fixture checks at the end.
  ResultCode RunBAgain() {
    earlierMessages_ = uiA_.messages.size() + uiB_.messages.size();
    uiB_ = ScriptedUI{};
    const ResultCode r = runB_->Run();
    earlierMessages_ += uiB_.messages.size();
    return r;
  }

  std::unique_ptr<Simulator> simA_, simB_;
  ScriptedUI uiA_, uiB_;
  std::unique_ptr<UpdateRun> runA_, runB_;
};

// B's update is cut off mid-upload; A's update then runs to success in the
// same data folder; B's next run finishes with B's own settings.
TEST_F(ManySensorsTest, AnotherSensorsUpdateNeverTakesAwayTheSettingsOfOneLeftInItsLoader) {
  ResultCode a = 0;
  ASSERT_NO_FATAL_FAILURE(CutBThenRunA(SensorOptions(kSensorA), SensorOptions(kSensorB), &a));
  ASSERT_EQ(a, 1);
  EXPECT_TRUE(runA_->SettingsRestored());
  ExpectHolds(*simA_, kSensorA);
  // A took nothing of B's: B's snapshot is still unfinished, and nobody was
  // warned about a file that is safe.
  const auto unfinished = Store().Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].serialNumber, kSensorB.serial);
  EXPECT_EQ(unfinished[0].port, simB_->SlavePath());
  EXPECT_TRUE(uiA_.messages.empty()) << uiA_.messages[0].text;

  ASSERT_EQ(RunBAgain(), 1);
  EXPECT_TRUE(runB_->SettingsRestored());
  EXPECT_TRUE(uiB_.messages.empty()) << uiB_.messages[0].text;
  ExpectHolds(*simB_, kSensorB);
  ExpectHolds(*simA_, kSensorA);
  EXPECT_TRUE(Store().Unfinished().empty());
  EXPECT_EQ(Store().History().size(), 2u);
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

// Two sensors that hold the same values (the same serial number, or none,
// the same address and calibration) and differ at most in their
// identification. B's update is cut off mid-upload; A's update on another
// port must not take B's snapshot for its own and retire it: B's next run
// finishes with it.
struct TwinCase {
  const char* name;
  const char* serial;    // both sensors'; empty: none
  const char* versionB;  // in B's identification; A's is 390
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

class TwinSensorsTest : public ManySensorsTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(TwinSensorsTest, OneSensorsRunNeverRetiresTheOthersSnapshot) {
  const Sensor twin{kSensorA.address, GetParam().serial, kSensorA.calibration};
  SimOptions a = SensorOptions(twin);
  SimOptions b = SensorOptions(twin);
  a.sensorVersion = "390";
  b.sensorVersion = GetParam().versionB;  // the model is the same
  ResultCode resultA = 0;
  ASSERT_NO_FATAL_FAILURE(CutBThenRunA(a, b, &resultA));
  ASSERT_EQ(resultA, 1);
  EXPECT_TRUE(runA_->SettingsRestored());
  EXPECT_TRUE(uiA_.messages.empty()) << uiA_.messages[0].text;
  ExpectHolds(*simA_, twin);
  const auto unfinished = Store().Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].port, simB_->SlavePath());
  EXPECT_NE(unfinished[0].identity.find(GetParam().versionB), std::string::npos) << unfinished[0].identity;

  ASSERT_EQ(RunBAgain(), 1);
  EXPECT_TRUE(runB_->SettingsRestored());
  EXPECT_TRUE(uiB_.messages.empty()) << uiB_.messages[0].text;
  ExpectHolds(*simB_, twin);
  ExpectHolds(*simA_, twin);
  EXPECT_TRUE(Store().Unfinished().empty());
  EXPECT_EQ(Store().History().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(ManySensors, TwinSensorsTest,
                         ::testing::Values(TwinCase{"SharedSerialNumber", "Z9-TWIN0001", "388"},
                                           TwinCase{"NoSerialNumber", "", "388"},
                                           // only the port tells them apart
                                           TwinCase{"SameIdentification", "Z9-TWIN0001", "390"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sensor found in its loader cannot say who it is. With one unfinished
// snapshot kept, taken on another port, it is finished from that (a sensor
// moved to another port); but that snapshot may as well belong to a sensor
// still waiting in its loader on the other port, so it stays for a run there.
TEST_F(ManySensorsTest, ARunOnAnotherPortNeverRetiresTheSnapshotOfASensorInItsLoader) {
  SimOptions a = SensorOptions(kSensorA);
  a.sensorStart = zorvsim::SensorState::LoaderActive;
  ResultCode resultA = 0;
  ASSERT_NO_FATAL_FAILURE(CutBThenRunA(a, SensorOptions(kSensorB), &resultA));
  ASSERT_EQ(resultA, 1);
  EXPECT_TRUE(simA_->Report().flashMatchesImage);
  const auto unfinished = Store().Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].port, simB_->SlavePath());

  ASSERT_EQ(RunBAgain(), 1);
  EXPECT_TRUE(runB_->SettingsRestored());
  ExpectHolds(*simB_, kSensorB);
}

// In the factory a sensor whose settings could not be read may be updated
// all the same; the restore then never takes another port's sensor's
// settings, even when they are the only ones kept.
TEST_F(ManySensorsTest, ASensorThatCouldNotBeReadNeverGetsAnotherSensorsSettings) {
  SimOptions o = SensorOptions(kSensorA);
  o.faults.push_back({zorvsim::FaultAction::Silence, zorvsim::Channel::Sdi12, "?I!", 1.0, 0, 5});
  StartSimulator(o);
  const std::string other =
      "type=\"Digital Sensor\"\r\nidentity=\"ZORVANE Z9DG  390\"\r\naddress=\"6\"\r\naddressInt=\"54\"\r\n"
      "calibration=\"" + std::string(kSensorB.calibration) + "\"\r\ncalibration2=\"\"\r\nsn=\"" + kSensorB.serial +
      "\"\r\n";
  const std::string otherFile = Store().Keep(other, "/dev/ttyOTHER", nullptr);
  ASSERT_FALSE(otherFile.empty());
  WriteFile(SettingsFile(), other);  // and the product's file holds them too
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = chosen.repMode = true;
  run.Configure(chosen);
  ui_.answers = {QuestionAnswer::OK, QuestionAnswer::OK};

  ASSERT_EQ(run.Run(), 1);

  EXPECT_FALSE(run.SettingsRestored());
  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_NE(r.serialNumber, kSensorB.serial);
  EXPECT_NE(r.calibration, kSensorB.calibration);
  EXPECT_TRUE(Store().IsUnfinished(otherFile));
}

// Two sensors whose updates did not finish, both last seen on this port: the
// sensor now in its loader could be either. Nobody guesses.
struct WhichCase {
  const char* name;
  int uiChoice;          // what the person picks; -1: nobody picks
  bool nameTheFile;      // the run is given the file to use
  const char* restored;  // the serial number the sensor ends with; null: nothing done
};

void PrintTo(const WhichCase& c, std::ostream* os) { *os << c.name; }

class WhichSensorTest : public ManySensorsTest, public ::testing::WithParamInterface<WhichCase> {};

TEST_P(WhichSensorTest, TheSettingsAreChosenNeverGuessed) {
  const WhichCase& c = GetParam();
  SimOptions o = SensorOptions(kSensorA);
  o.sensorStart = zorvsim::SensorState::LoaderActive;
  StartSimulator(o);
  // Snapshots as the two interrupted runs left them, the newer one B's.
  auto snapshot = [](const Sensor& s) {
    return "type=\"Digital Sensor\"\r\nidentity=\"ZORVANE Z9DG  390\"\r\naddress=\"" + std::string(1, s.address) +
           "\"\r\naddressInt=\"" + std::to_string(static_cast<int>(s.address)) + "\"\r\ncalibration=\"" +
           s.calibration + "\"\r\ncalibration2=\"\"\r\nsn=\"" + s.serial + "\"\r\n";
  };
  const std::string fileA = Store().Keep(snapshot(kSensorA), sim_->SlavePath(), nullptr);
  ASSERT_FALSE(fileA.empty());
  ::sleep(1);  // the newer snapshot is a second younger
  const std::string fileB = Store().Keep(snapshot(kSensorB), sim_->SlavePath(), nullptr);
  ASSERT_FALSE(fileB.empty());
  UpdateRun& run = MakeRun();
  ui_.choice = c.uiChoice;
  if (c.nameTheFile) {
    UpdateSettings chosen = run.Settings();
    chosen.settingsFile = fileA;
    run.Configure(chosen);
  }

  const ResultCode r = run.Run();

  if (!c.nameTheFile) {
    ASSERT_EQ(ui_.choices.size(), 1u);
    EXPECT_EQ(ui_.choices[0].caption, "Which Sensor Is This?");
    ASSERT_EQ(ui_.choices[0].choices.size(), 2u);
    // Newest first, each naming its serial number, port and file.
    EXPECT_NE(ui_.choices[0].choices[0].find(kSensorB.serial), std::string::npos);
    EXPECT_NE(ui_.choices[0].choices[0].find(fileB), std::string::npos);
    EXPECT_NE(ui_.choices[0].choices[1].find(kSensorA.serial), std::string::npos);
    EXPECT_NE(ui_.choices[0].choices[1].find(sim_->SlavePath()), std::string::npos);
  } else {
    EXPECT_TRUE(ui_.choices.empty());
  }
  if (!c.restored) {
    EXPECT_EQ(r, zorv::kRunWhichSensor);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].caption, "Which Sensor Is This?");
    EXPECT_NE(ui_.messages[0].text.find(fileA), std::string::npos);
    EXPECT_NE(ui_.messages[0].text.find(fileB), std::string::npos);
    EXPECT_NE(ui_.messages[0].text.find("--settings-file"), std::string::npos);
    const SimReport rep = sim_->Report();
    EXPECT_EQ(rep.mainSegmentsErased, 0u);
    EXPECT_EQ(rep.sensorState, "loader-active");
    EXPECT_EQ(Store().Unfinished().size(), 2u);
    return;
  }
  ASSERT_EQ(r, 1);
  EXPECT_TRUE(run.SettingsRestored());
  EXPECT_EQ(sim_->Report().serialNumber, c.restored);
  // The other sensor's snapshot waits for it.
  const auto left = Store().Unfinished();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].serialNumber, c.restored);
}

INSTANTIATE_TEST_SUITE_P(ManySensors, WhichSensorTest,
                         ::testing::Values(WhichCase{"NobodyChooses", -1, false, nullptr},
                                           WhichCase{"ThePersonPicksTheOlder", 1, false, "Z9-AAAA001"},
                                           WhichCase{"TheFileIsNamed", -1, true, "Z9-AAAA001"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
