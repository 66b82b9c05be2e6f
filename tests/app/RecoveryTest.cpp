// The ways back after an update that did not finish: a loader left waiting, a
// sensor that lost its settings after the flash, a serial number that could
// not be read or written back, and putting a settings file back into a sensor
// without touching its firmware.
#include <string>

#include <gtest/gtest.h>

#include "Sdi12Constants.h"
#include "SettingsStore.h"
#include "TestText.h"
#include "UpdateRunFixture.h"

using namespace zorv;

namespace {

using namespace zorvtest;

// What an earlier run saved for the sensor with its own settings, as it
// writes it.
std::string OwnSettingsFile(const std::string& serial = kOwnSerial, char address = kOwnAddress) {
  return "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n"
         "type=\"Digital Sensor\"\r\n"
         "identity=\"ZORVANE Z9DG  390\"\r\n"
         "address=\"" + std::string(1, address) + "\"\r\n"
         "addressInt=\"" + std::to_string(static_cast<int>(address)) + "\"\r\n"
         "calibration=\"" + kOwnCalibration + "\"\r\n"
         "calibration2=\"\"\r\n"
         "sn=\"" + serial + "\"\r\n";
}

// A sensor whose information memory was erased: it answers at address 0 and
// has no calibration and no serial number.
SimOptions ErasedSensor() {
  SimOptions o;
  EXPECT_TRUE(zorvsim::UseCarriedImage(&o));
  o.address = '0';
  o.calibration.clear();
  o.serialNumber.clear();
  return o;
}

// An HX-1 sensor keeps a second calibration, written back with "?Xb…!".
constexpr char kHX1 = 'y';
const std::string kOwnCalibration2 = "1 1.52117 2.07431 2.61093 3.0184";

class RecoveryTest : public UpdateRunTest {
 protected:
  void ExpectOwnSettings() {
    const SimReport r = sim_->Report();
    EXPECT_EQ(r.address, kOwnAddress);
    EXPECT_EQ(r.calibration, kOwnCalibration);
    EXPECT_EQ(r.serialNumber, kOwnSerial);
    if (r.sensorType == kHX1) {
      EXPECT_EQ(r.calibration2, kOwnCalibration2);
    }
  }
  // A simulator whose SDI-12 line damages command (a corrupt rule on its way
  // in, a garble rule on its answer) times times (-1: always), and the run,
  // which expects the sensor's type.
  UpdateRun& RunWithDamage(zorvsim::FaultAction action, const std::string& command, std::uint32_t seed,
                           std::int32_t times = 1, char sensorType = zorvsim::kDefaultSensorType) {
    SimOptions o = Options();
    o.seed = seed;
    o.sensorType = sensorType;
    if (sensorType == kHX1) o.calibration2 = kOwnCalibration2;
    o.faults.push_back({action, zorvsim::Channel::Sdi12, command, 1.0, 0, times});
    StartSimulator(o);
    UpdateRun& run = MakeRun();
    UpdateSettings chosen = run.Settings();
    chosen.selectedSensorType = static_cast<unsigned char>(sensorType);
    run.Configure(chosen);
    return run;
  }
  // Starts a new run on the same run object, as a person pressing Start again.
  void NextRun() {
    ExpectEveryMessageLogged();
    earlierMessages_ += ui_.messages.size();
    ui_ = ScriptedUI{};
  }
};

// An update cut off after the sensor's loader was started and before it was
// attached leaves the loader waiting for ever. The settings file of that run
// finishes the update.
TEST_F(RecoveryTest, LoaderLeftWaitingIsAttachedAndFinishedFromTheSettingsFile) {
  SimOptions o = ErasedSensor();
  o.sensorStart = zorvsim::SensorState::LoaderWaiting;
  StartSimulator(o);
  WriteFile(SettingsFile(), OwnSettingsFile());
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(ui_.questions.empty());
  ExpectSuccessState();
  ExpectSensorUpdated();
  EXPECT_FALSE(fs::exists(SettingsFile()));
  // Nothing was asked of a sensor that cannot answer, and its loader was not
  // started again.
  for (const auto& e : sim_->Report().transcript) {
    if (e.from == "host" && e.channel == "sdi12") {
      EXPECT_NE(e.text.rfind("?B", 0), 0u) << e.text;
    }
  }
}

// The file that should finish the update holds no settings (damaged, or
// another file saved under its name): the firmware still goes in, since the
// sensor has none, but the restore failed and the run says so. The file
// stays for whoever can mend it.
TEST_F(RecoveryTest, AFileWithoutSettingsIsARestoreThatFailed) {
  SimOptions o = ErasedSensor();
  o.sensorStart = zorvsim::SensorState::LoaderWaiting;
  StartSimulator(o);
  const std::string notSettings = "These are not the settings of a sensor.\r\n";
  WriteFile(SettingsFile(), notSettings);
  UpdateRun& run = MakeRun();

  // The firmware is in; the settings are not.
  ASSERT_EQ(run.Run(), 1);

  EXPECT_FALSE(run.SettingsRestored());
  EXPECT_NE(ui_.statuses.back().find("the settings were NOT restored"), std::string::npos) << ui_.statuses.back();
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.sensorState, "firmware");
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_TRUE(r.selfCheckGood);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Settings Error");
  EXPECT_NE(ui_.messages[0].text.find("failed to restore the calibration"), std::string::npos) << ui_.messages[0].text;
  ASSERT_TRUE(fs::exists(SettingsFile()));
  EXPECT_EQ(ReadFile(SettingsFile()), notSettings);
}

// The line drops after the new firmware started and before the settings went
// back: the sensor runs the new firmware with an erased information memory.
// The next run offers the earlier file's values back.
struct LostCase {
  const char* name;
  const char* newVersion;  // what the restarted sensor reports
  bool reprogrammed;       // a sensor not on this firmware is updated again
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class LostSettingsTest : public RecoveryTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostSettingsTest, EarlierSettingsAreOfferedAndPutBack) {
  SimOptions o = Options();
  o.newVersion = GetParam().newVersion;
  o.hangUpAt = zorvsim::Phase::BeforeRestore;
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), 1);
  EXPECT_FALSE(run.SettingsRestored());
  ASSERT_TRUE(fs::exists(SettingsFile()));
  const std::string saved = ReadFile(SettingsFile());
  const SimReport before = sim_->Report();
  ASSERT_EQ(before.serialNumber, "");
  ASSERT_EQ(before.address, '0');

  NextRun();
  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.questions.size(), 1u);
  const AskedQuestion& q = ui_.questions[0];
  EXPECT_EQ(q.caption, "Restore Earlier Settings");
  // It names the file that holds this sensor's own settings: its snapshot.
  EXPECT_NE(q.text.find("\"" + (dir_ / (kProduct + ".sensors") / kOwnSerial).string() + "_"), std::string::npos)
      << q.text;
  EXPECT_NE(q.text.find("address '3', serial number \"" + kOwnSerial + "\", calibration \"" + kOwnCalibration + "\""),
            std::string::npos)
      << q.text;
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(run.SettingsRestored());
  EXPECT_TRUE(run.EarlierSettingsPath().empty());
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_FALSE(fs::exists(SettingsFile().string() + ".new"));
  ExpectOwnSettings();
  const SimReport after = sim_->Report();
  EXPECT_TRUE(after.flashMatchesImage);
  EXPECT_TRUE(after.selfCheckGood);
  EXPECT_EQ(after.sensorType, 'u');
  EXPECT_EQ(run.RestoredWithoutUpdate(), !GetParam().reprogrammed);
  if (GetParam().reprogrammed) {
    EXPECT_GT(after.mainSegmentsErased, before.mainSegmentsErased);
    ExpectSuccessState();
  } else {
    EXPECT_EQ(after.mainSegmentsErased, before.mainSegmentsErased);
    EXPECT_EQ(after.bytesProgrammed, before.bytesProgrammed);
    EXPECT_NE(ui_.statuses.back().find("Successfully restored the settings in "), std::string::npos)
        << ui_.statuses.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Recovery, LostSettingsTest,
                         ::testing::Values(LostCase{"SameFirmwareOnlyGetsItsSettings", "398", false},
                                           LostCase{"OtherFirmwareIsUpdatedAgain", "397", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Declining the offer changes nothing on disk that holds the sensor's own
// settings: they stay its unfinished snapshot, so no further copy is made.
TEST_F(RecoveryTest, DeclinedOfferLeavesTheSnapshotUnfinished) {
  SimOptions o = Options();
  o.hangUpAt = zorvsim::Phase::BeforeRestore;
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), 1);
  NextRun();
  ui_.answers.push_back(QuestionAnswer::Cancel);

  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(run.EarlierSettingsPath().empty());
  const zorv::SettingsStore store(dir_.string(), kProduct);
  const auto unfinished = store.Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].serialNumber, kOwnSerial);
  EXPECT_EQ(unfinished[0].calibration, kOwnCalibration);
}

// A run that stopped at the loader start erased nothing; its snapshot must not
// linger as a candidate once the sensor was saved again with the same values.
TEST_F(RecoveryTest, SnapshotOfARunThatErasedNothingGoesWhenTheSensorIsSavedAgain) {
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Refuse, zorvsim::Channel::Sdi12, "?B", 1.0, 0, 1});
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), zorv::kRunLoaderUnreachable);
  const zorv::SettingsStore store(dir_.string(), kProduct);
  ASSERT_EQ(store.Unfinished().size(), 1u);

  NextRun();
  ASSERT_EQ(run.Run(), 1);
  ExpectSensorUpdated();
  EXPECT_TRUE(store.Unfinished().empty());
  EXPECT_EQ(store.History().size(), 2u);
}

// A file that names another sensor is never offered to this one: it is kept
// under a name of its own, and this sensor keeps its own settings.
TEST_F(RecoveryTest, AnotherSensorsFileIsKeptAsideNotOffered) {
  StartSimulator(Options());
  const std::string other = OwnSettingsFile("Z9-0000001", '5');
  WriteFile(SettingsFile(), other);
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  EXPECT_TRUE(ui_.questions.empty()) << ui_.questions[0].text;
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Earlier Settings Kept");
  ASSERT_FALSE(run.EarlierSettingsPath().empty());
  EXPECT_EQ(ReadFile(run.EarlierSettingsPath()), other);
  ExpectSensorUpdated();
}

// A serial number that could not be read is not "no serial number": the
// erase would take the only copy. It stops the save like a calibration that
// could not be read.
struct SerialReadCase {
  const char* name;
  bool factory;
};

void PrintTo(const SerialReadCase& c, std::ostream* os) { *os << c.name; }

class SerialReadTest : public RecoveryTest, public ::testing::WithParamInterface<SerialReadCase> {};

TEST_P(SerialReadTest, FailedReadStopsBeforeTheErase) {
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Silence, zorvsim::Channel::Sdi12, "?X#!"});
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = GetParam().factory;
  chosen.repMode = GetParam().factory;
  run.Configure(chosen);
  ui_.answers = {QuestionAnswer::Cancel};

  EXPECT_LT(run.Run(), 0);

  if (GetParam().factory) {
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_EQ(ui_.questions[0].caption, "Settings Retrieve Error");
    EXPECT_TRUE(ui_.messages.empty());
  } else {
    ExpectOneError("Settings Error", kSettingsNotReadText);
    EXPECT_TRUE(ui_.questions.empty());
  }
  ExpectFailureState();
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.infoSegmentsErased, 0u);
  EXPECT_EQ(r.serialNumber, kOwnSerial);
}

INSTANTIATE_TEST_SUITE_P(Recovery, SerialReadTest,
                         ::testing::Values(SerialReadCase{"Normal", false}, SerialReadCase{"FactoryCancel", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial-number writes the computer sent, whatever their address.
std::vector<std::string> SerialNumberWrites(const SimReport& r) {
  std::vector<std::string> writes;
  for (const auto& e : r.transcript) {
    if (e.from == "host" && e.channel == "sdi12" && e.text.size() > 4 && e.text.compare(1, 2, "X#") == 0 &&
        e.text != "?X#!") {
      writes.push_back(e.text);
    }
  }
  return writes;
}

// Firmware that refuses "?X#!" alike every time keeps no serial number: there
// is nothing to lose in the erase, so the sensor is updated, gets its address
// and calibration back, and no number is written into it.
TEST_F(RecoveryTest, SensorWithoutSerialNumberSupportIsUpdatedAndGetsNoNumberWritten) {
  SimOptions o = Options();
  o.noSerialNumberSupport = true;
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(ui_.questions.empty()) << ui_.questions[0].text;
  ExpectSuccessState();
  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_EQ(r.firmwareVersion, zorvsim::kDefaultNewVersion);
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_TRUE(SerialNumberWrites(r).empty()) << SerialNumberWrites(r)[0];
  EXPECT_NE(ReadFile(dir_ / kLogFileName).find("The sensor keeps no serial number (it refuses \"?X#!\"); none will be "
                                               "written back"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const zorv::SettingsStore store(dir_.string(), kProduct);
  EXPECT_TRUE(store.Unfinished().empty());
  ASSERT_EQ(store.History().size(), 1u);
  EXPECT_EQ(store.History()[0].serialNumber, "");
}

// What is not a refusal given alike twice may hide a serial number: the save
// stops before anything is erased, as for any serial number not read.
struct SerialRefusalCase {
  const char* name;
  bool supported;  // the sensor's firmware knows "?X#!"
  zorvsim::FaultRule rule;
};

void PrintTo(const SerialRefusalCase& c, std::ostream* os) { *os << c.name; }

class SerialRefusalTest : public RecoveryTest, public ::testing::WithParamInterface<SerialRefusalCase> {};

TEST_P(SerialRefusalTest, StopsBeforeTheErase) {
  SimOptions o = Options();
  o.noSerialNumberSupport = !GetParam().supported;
  o.faults.push_back(GetParam().rule);
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  EXPECT_LT(run.Run(), 0);

  ExpectOneError("Settings Error", kSettingsNotReadText);
  ExpectFailureState();
  const SimReport r = sim_->Report();
  EXPECT_FALSE(r.faultsFired.empty());
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.infoSegmentsErased, 0u);
  EXPECT_EQ(r.sensorState, "firmware");
  EXPECT_EQ(r.serialNumber, kOwnSerial);
  EXPECT_EQ(ReadFile(dir_ / kLogFileName).find("The sensor keeps no serial number"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, SerialRefusalTest,
    ::testing::Values(
        SerialRefusalCase{"RefusedOnlyOnce", true,
                          {zorvsim::FaultAction::Refuse, zorvsim::Channel::Sdi12, "?X#!", 1.0, 0, 1}},
        SerialRefusalCase{"SecondRefusalGarbled", false,
                          {zorvsim::FaultAction::Garble, zorvsim::Channel::Sdi12, "?X#!", 1.0, 1, 1}},
        SerialRefusalCase{"RefusalTimedOut", false,
                          {zorvsim::FaultAction::Silence, zorvsim::Channel::Sdi12, "?X#!", 1.0, 0, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sensor that takes no serial number back: the run keeps its success, but
// the file that holds the number stays and the person is told where.
TEST_F(RecoveryTest, SerialNumberNotWrittenBackKeepsTheFileAndSaysSo) {
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Refuse, zorvsim::Channel::Sdi12, "?X#Z"});
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Serial Number Not Restored");
  EXPECT_EQ(ui_.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(ui_.messages[0].text,
            "The serial number \"" + kOwnSerial + "\" could not be written back to your Z9 Zazad Eravo.\n\nIt is "
            "kept in the file\n\"" + SettingsFile().string() +
                "\".\nRestore the settings from that file to put it back.\n\n[Error -34]");
  EXPECT_NE(ui_.statuses.back().find("Successfully updated firmware in "), std::string::npos);
  EXPECT_FALSE(run.SettingsRestored());
  EXPECT_TRUE(run.SettingsFileKept());
  EXPECT_NE(ReadFile(SettingsFile()).find("sn=\"" + kOwnSerial + "\""), std::string::npos);
  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.calibration, kOwnCalibration);
}

// A restore write damaged on its way in: the sensor takes the damaged value
// and confirms it with "OK". Only reading it back tells; the run writes it
// again and ends with the sensor's own settings, as if nothing had happened.
struct DamagedWriteCase {
  const char* name;
  std::string command;  // the write as it leaves the computer
  std::size_t frame;    // its first characters, which a damaged copy still begins with
  std::uint32_t seed;   // puts the flipped bit into the value, not into the frame
  char sensorType = zorvsim::kDefaultSensorType;
};

void PrintTo(const DamagedWriteCase& c, std::ostream* os) { *os << c.name; }

class DamagedRestoreWriteTest : public RecoveryTest, public ::testing::WithParamInterface<DamagedWriteCase> {};

TEST_P(DamagedRestoreWriteTest, IsReadBackAndWrittenAgain) {
  const DamagedWriteCase& c = GetParam();
  UpdateRun& run = RunWithDamage(zorvsim::FaultAction::Corrupt, c.command, c.seed, 1, c.sensorType);

  EXPECT_EQ(run.Run(), 1);
  EXPECT_TRUE(ui_.messages.empty());
  ExpectSuccessState();
  const SimReport r = sim_->Report();
  // The damage reached the sensor as a write of another value.
  std::size_t damaged = 0;
  const std::string received = zorvsim::kReceivedAs;
  for (const auto& e : r.transcript) {
    if (e.channel == "line" && e.text.compare(0, received.size() + c.frame, received + c.command.substr(0, c.frame)) == 0 &&
        e.text != zorvsim::TranscriptText(received + c.command)) {
      ++damaged;
    }
  }
  ASSERT_EQ(damaged, 1u) << "the flipped bit fell into the frame, so nothing was tested; pick another seed";
  ExpectOwnSettings();
  EXPECT_EQ(r.sensorType, c.sensorType);
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

const DamagedWriteCase kSerialNumberWrite{"SerialNumber", "?X#" + kOwnSerial + "!", 3, 1};
const DamagedWriteCase kCalibrationWrite{"Calibration", "?X5" + kOwnCalibration + "!", 3, 1};

INSTANTIATE_TEST_SUITE_P(Recovery, DamagedRestoreWriteTest,
                         ::testing::Values(kSerialNumberWrite,
                                           DamagedWriteCase{"Address", std::string("0A") + kOwnAddress + "!", 2, 6},
                                           kCalibrationWrite, DamagedWriteCase{"Type", "?X9 u!", 3, 4},
                                           // only the read-back of "?Xa!" tells this one
                                           DamagedWriteCase{"SecondCalibration", "?Xb" + kOwnCalibration2 + "!",
                                                            3, 1, kHX1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write damaged every time it is sent: after its last check the sensor
// still holds another value than its own, and the run says the settings were
// not restored. The next run must not take that value for the sensor's own
// and leave the right one behind in a snapshot nobody looks at again: it
// offers this sensor's snapshot back, as for settings lost after the flash.
class NeverHeldWriteTest : public RecoveryTest, public ::testing::WithParamInterface<DamagedWriteCase> {};

TEST_P(NeverHeldWriteTest, IsOfferedBackByTheNextRun) {
  const DamagedWriteCase& c = GetParam();
  UpdateRun& run = RunWithDamage(zorvsim::FaultAction::Corrupt, c.command, c.seed, -1);
  ASSERT_EQ(run.Run(), 1);
  ASSERT_FALSE(run.SettingsRestored());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Settings Error");
  EXPECT_NE(ui_.messages[0].text.find("Run the update again on "), std::string::npos) << ui_.messages[0].text;
  const SimReport before = sim_->Report();
  ASSERT_TRUE(before.flashMatchesImage);
  ASSERT_FALSE(before.address == kOwnAddress && before.serialNumber == kOwnSerial &&
               before.calibration == kOwnCalibration)
      << "no damaged value stayed in the sensor, so nothing was tested; pick another seed";

  sim_->ClearFaults();
  NextRun();
  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Restore Earlier Settings");
  EXPECT_NE(ui_.questions[0].text.find("does not hold all the settings"), std::string::npos) << ui_.questions[0].text;
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(run.SettingsRestored());
  EXPECT_TRUE(run.RestoredWithoutUpdate());
  ExpectOwnSettings();
  const zorv::SettingsStore store(dir_.string(), kProduct);
  EXPECT_TRUE(store.Unfinished().empty());
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_EQ(sim_->Report().mainSegmentsErased, before.mainSegmentsErased);
}

// An address written again is sent from where the sensor answers, which the
// damage rule does not match, and every run writes the type again: the two
// writes that stay damaged are the serial number and the calibration.
INSTANTIATE_TEST_SUITE_P(Recovery, NeverHeldWriteTest, ::testing::Values(kSerialNumberWrite, kCalibrationWrite),
                         [](const auto& info) { return std::string(info.param.name); });

// The note rides along in the snapshot: a later note replaces it, and none
// leaves the snapshot as it was kept.
TEST_F(RecoveryTest, NoteOfSettingsNotHeldIsReplacedNotRepeated) {
  const zorv::SettingsStore store(dir_.string(), kProduct);
  const std::string path = store.Keep(OwnSettingsFile(), "/dev/ttyUSB0", log_.get());
  ASSERT_FALSE(path.empty());
  const std::string kept = ReadFile(path);
  struct Step {
    unsigned settings;
    unsigned read;
  };
  for (const Step& step : {Step{zorv::kSettingSerialNumber, zorv::kSettingSerialNumber},
                           Step{zorv::kSettingAddress | zorv::kSettingCalibration | zorv::kSettingType,
                                zorv::kSettingAddress | zorv::kSettingCalibration},
                           Step{0, 0}}) {
    ASSERT_TRUE(store.MarkNotHeld(path, step.settings, log_.get()));
    zorv::SensorSnapshot s;
    ASSERT_TRUE(zorv::SettingsStore::Read(path, &s));
    EXPECT_EQ(s.notHeld, step.read) << step.settings;
    EXPECT_EQ(s.serialNumber, kOwnSerial);
    EXPECT_EQ(s.port, "/dev/ttyUSB0");
    EXPECT_LE(CountOf(ReadFile(path), "unconfirmed="), 1u);
  }
  EXPECT_EQ(ReadFile(path), kept);
  EXPECT_FALSE(store.MarkNotHeld((dir_ / "elsewhere.txt").string(), zorv::kSettingSerialNumber, log_.get()));
}

// An answer damaged on its way from the sensor while its settings are saved:
// taken as read, the damaged value would be written back after the erase. The
// save reads again until two readings agree.
struct DamagedReadCase {
  const char* name;
  const char* command;  // the read whose answer is damaged once
  std::uint32_t seed;   // puts the flipped bit into the value, not into the address
};

void PrintTo(const DamagedReadCase& c, std::ostream* os) { *os << c.name; }

class DamagedSaveReadTest : public RecoveryTest, public ::testing::WithParamInterface<DamagedReadCase> {};

TEST_P(DamagedSaveReadTest, IsReadAgainUntilTwoReadingsAgree) {
  const DamagedReadCase& c = GetParam();
  UpdateRun& run = RunWithDamage(zorvsim::FaultAction::Garble, c.command, c.seed);

  EXPECT_EQ(run.Run(), 1);
  EXPECT_TRUE(ui_.messages.empty());
  ExpectSuccessState();
  ASSERT_EQ(sim_->Report().faultsFired.size(), 1u);
  EXPECT_NE(ReadFile(dir_ / kLogFileName).find("Two readings of the sensor's settings differ"), std::string::npos)
      << "the flipped bit missed the value, so nothing was tested; pick another seed";
  ExpectOwnSettings();
  EXPECT_TRUE(sim_->Report().flashMatchesImage);
}

INSTANTIATE_TEST_SUITE_P(Recovery, DamagedSaveReadTest,
                         ::testing::Values(DamagedReadCase{"Calibration", "?X4!", 1},
                                           DamagedReadCase{"SerialNumber", "?X#!", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Putting a settings file back without touching the firmware.
struct RestoreCase {
  const char* name;
  void (*setup)(SimOptions&);
  bool writeFile;
  ResultCode result;
  const char* caption;  // of the one error, or empty
  bool restored;        // the sensor ends with the file's settings
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreSettingsTest : public RecoveryTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreSettingsTest, WritesTheFileIntoTheSensor) {
  const RestoreCase& c = GetParam();
  SimOptions o = ErasedSensor();
  c.setup(o);
  StartSimulator(o);
  if (c.writeFile) WriteFile(SettingsFile(), OwnSettingsFile());
  UpdateRun& run = MakeRun();

  EXPECT_EQ(run.RestoreSettings(SettingsFile().string(), true), c.result);

  const SimReport r = sim_->Report();
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.infoSegmentsErased, 0u);
  EXPECT_EQ(r.bytesProgrammed, 0u);
  EXPECT_FALSE(ui_.running);
  if (c.restored) {
    EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
    ExpectOwnSettings();
    EXPECT_TRUE(run.SettingsRestored());
    EXPECT_FALSE(fs::exists(SettingsFile()));
    EXPECT_EQ(ui_.statuses.back(), "Successfully restored the settings from \"" + SettingsFile().string() + "\".");
    EXPECT_EQ(ui_.connectLabel, kConnectLabelAfterSuccess);
    return;
  }
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, c.caption);
  EXPECT_NE(ui_.messages[0].text.find("[Error " + std::to_string(c.result) + "]"), std::string::npos)
      << ui_.messages[0].text;
  ExpectFailureState();
  EXPECT_EQ(fs::exists(SettingsFile()), c.writeFile);
  if (!c.writeFile) {
    EXPECT_EQ(r.hostBytes, 0u);  // a missing file touches nothing
  }
  EXPECT_NE(r.serialNumber, kOwnSerial);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, RestoreSettingsTest,
    ::testing::Values(
        RestoreCase{"ErasedSensor", [](SimOptions&) {}, true, 1, "", true},
        // A sensor at another address is moved from where it answers.
        RestoreCase{"SensorAtAnotherAddress", [](SimOptions& o) { o.address = '7'; }, true, 1, "", true},
        RestoreCase{"MissingFile", [](SimOptions&) {}, false, -102, "Settings Error", false},
        RestoreCase{"SensorInItsLoader",
                    [](SimOptions& o) { o.sensorStart = zorvsim::SensorState::LoaderWaiting; }, true, -21,
                    "Settings Error", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace zorvtest;

const std::string kNewSerial = "Z9-NEW0001";

// Files a run leaves in the data folder that keep an earlier run's settings
// aside.
std::size_t EarlierSettingsCopies(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().find(".settings.earlier-") != std::string::npos) ++n;
  }
  return n;
}

// The factory's replacement serial number goes into the sensor in place of
// the saved one. The run is a success like any other: its files are finished,
// and the next run on the same sensor finds nothing left over to warn about.
TEST_F(RecoveryTest, ReplacedSerialNumberFinishesTheFilesLikeAnySuccessfulRun) {
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = true;
  chosen.newSerialNumber = kNewSerial;
  run.Configure(chosen);

  ASSERT_EQ(run.Run(), 1);

  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  ExpectSuccessState();
  EXPECT_EQ(sim_->Report().serialNumber, kNewSerial);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_FALSE(run.SettingsFileKept());
  const zorv::SettingsStore store(dir_.string(), kProduct);
  EXPECT_TRUE(store.Unfinished().empty());
  ASSERT_EQ(store.History().size(), 1u);
  EXPECT_EQ(store.History()[0].serialNumber, kOwnSerial);  // what the sensor had when it was saved

  NextRun();
  ASSERT_EQ(run.Run(), 1);

  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(ui_.questions.empty()) << ui_.questions[0].text;
  EXPECT_TRUE(run.EarlierSettingsPath().empty());
  EXPECT_EQ(EarlierSettingsCopies(dir_), 0u);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.serialNumber, kNewSerial);
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_TRUE(store.Unfinished().empty());
}

// Settings lost after the flash and put back by the next run alone, since
// the sensor already runs this firmware: a replacement asked for that run
// goes in as it does on an update, and the files are finished alike.
TEST_F(RecoveryTest, ReplacedSerialNumberGoesInWhenOnlyTheSettingsGoBack) {
  SimOptions o = Options();
  o.hangUpAt = zorvsim::Phase::BeforeRestore;
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), 1);
  ASSERT_FALSE(run.SettingsRestored());

  NextRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = true;
  chosen.newSerialNumber = kNewSerial;
  run.Configure(chosen);
  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Restore Earlier Settings");
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(run.RestoredWithoutUpdate());
  EXPECT_TRUE(run.SettingsRestored());
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.serialNumber, kNewSerial);
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_TRUE(zorv::SettingsStore(dir_.string(), kProduct).Unfinished().empty());
}

// Putting a settings file back with a replacement serial number: the sensor
// ends with the replacement. An empty replacement is none: the file's number
// goes back, never nothing.
struct FileReplacementCase {
  const char* name;
  const char* replacement;
  const char* serial;  // what the sensor ends with
};

void PrintTo(const FileReplacementCase& c, std::ostream* os) { *os << c.name; }

class FileReplacementTest : public RecoveryTest, public ::testing::WithParamInterface<FileReplacementCase> {};

TEST_P(FileReplacementTest, TheSensorEndsWithTheNumberAsked) {
  const FileReplacementCase& c = GetParam();
  StartSimulator(ErasedSensor());
  WriteFile(SettingsFile(), OwnSettingsFile());
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = true;
  chosen.newSerialNumber = c.replacement;
  run.Configure(chosen);

  ASSERT_EQ(run.RestoreSettings(SettingsFile().string(), true), 1);

  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_TRUE(run.SettingsRestored());
  const SimReport r = sim_->Report();
  EXPECT_EQ(r.serialNumber, c.serial);
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_TRUE(run.Settings().newSerialNumber.empty());  // it served this run only
}

INSTANTIATE_TEST_SUITE_P(Recovery, FileReplacementTest,
                         ::testing::Values(FileReplacementCase{"Replaced", "Z9-NEW0001", "Z9-NEW0001"},
                                           FileReplacementCase{"EmptyReplacesNothing", "", "Z9-7719034"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
