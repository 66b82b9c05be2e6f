// What an update run reports beyond its texts, against the simulated chain:
// its line in the update record, the speed and time left of its erase and
// upload, and a firmware file checked before the run, set against what the
// run then does with the file.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FirmwareCheck.h"
#include "LoaderConstants.h"
#include "ScriptedUI.h"
#include "TestFiles.h"
#include "UpdateHistory.h"
#include "UpdateRun.h"
#include "UpdateRunFixture.h"
#include "ZorvSim.h"
#include "TestPaths.h"

using namespace zorv;

namespace {

using namespace zorvtest;

const std::string kUpdatesFileName = "Z9 Zazad Eravo updates.csv";
const fs::path kImageFile = fs::path(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"));

std::string OwnSettingsFile(const std::string& serial) {
  return "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n"
         "type=\"Digital Sensor\"\r\n"
         "identity=\"ZORVANE Z9DG  390\"\r\n"
         "address=\"" + std::string(1, kOwnAddress) + "\"\r\n"
         "addressInt=\"" + std::to_string(static_cast<int>(kOwnAddress)) + "\"\r\n"
         "calibration=\"" + kOwnCalibration + "\"\r\n"
         "calibration2=\"\"\r\n"
         "sn=\"" + serial + "\"\r\n";
}

// Records the rates a run reports beside its progress.
class RateUI : public ScriptedUI {
 public:
  void SetTransferRate(const TransferRate& rate) override { rates.push_back(rate); }
  std::vector<TransferRate> rates;
};

class RunReportsTest : public UpdateRunTest {
 protected:
  std::vector<UpdateRecord> Records() const { return UpdateHistory(dir_.string(), kProduct).Read(); }
  // The file's one line, read back; fails the test when there is not exactly one.
  UpdateRecord OnlyRecord() const {
    const std::vector<UpdateRecord> r = Records();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? UpdateRecord{} : r[0];
  }
  // The record holds what the run says of itself.
  void ExpectRecordOfTheRun(const UpdateRecord& rec, const UpdateRun& run, ResultCode r) {
    EXPECT_EQ(rec.code, std::to_string(r));
    EXPECT_EQ(rec.name, ResultName(r, ResultLayer::App));
    EXPECT_EQ(rec.settingsRestored, r > 0 && run.SettingsRestored() ? "yes" : "no");
    EXPECT_EQ(rec.snapshot, run.SettingsFileKept() ? run.SettingsKeptIn() : "");
    ExpectSameRecord(rec, run.LastRecord());
  }
  static void ExpectSameRecord(const UpdateRecord& a, const UpdateRecord& b) {
    for (const auto& c : UpdateRecordColumns()) EXPECT_EQ(a.*(c.field), b.*(c.field)) << c.header;
  }
  static void ExpectDateOfToday(const UpdateRecord& rec) {
    std::string normal;
    EXPECT_TRUE(NormalHistoryDate(rec.date, &normal)) << rec.date;
    EXPECT_EQ(normal, rec.date);
  }
};

TEST_F(RunReportsTest, SuccessfulRunLeavesItsLine) {
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  const ResultCode r = run.Run();
  ASSERT_EQ(r, 1);
  const UpdateRecord rec = OnlyRecord();
  ExpectRecordOfTheRun(rec, run, r);
  ExpectDateOfToday(rec);
  EXPECT_EQ(rec.port, sim_->SlavePath());
  EXPECT_EQ(rec.commDevice, "VCD");
  EXPECT_EQ(rec.commDeviceFirmware, "1.05");
  EXPECT_EQ(rec.identification.rfind("ZORVANE Z9DG", 0), 0u) << rec.identification;
  EXPECT_EQ(rec.serialNumber, kOwnSerial);
  EXPECT_EQ(rec.address, std::string(1, kOwnAddress));
  EXPECT_EQ(rec.firmwareBefore, "3.90");
  EXPECT_EQ(rec.firmwareAfter, "3.98");
  EXPECT_EQ(rec.image, "DGZ9 3.98 (carried)");
  EXPECT_EQ(rec.mode, "normal");
  EXPECT_EQ(rec.code, "1");
  EXPECT_EQ(rec.name, "kResultOK");
  EXPECT_EQ(rec.settingsRestored, "yes");
  EXPECT_EQ(rec.snapshot, "");
  EXPECT_EQ(rec.seconds, std::to_string(run.ElapsedSeconds()));
}

// A failed run leaves its line too, with what it learned: the sensor it read
// and the file that keeps its settings. Nothing was erased, so it still runs
// the firmware it had.
TEST_F(RunReportsTest, FailedRunLeavesItsLineWithTheSettingsKept) {
  SimOptions o = Options();
  o.noLoader = true;
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.repMode = true;
  run.Configure(chosen);
  const ResultCode r = run.Run();
  ASSERT_EQ(r, kErrSDINoLoader);
  const UpdateRecord rec = OnlyRecord();
  ExpectRecordOfTheRun(rec, run, r);
  EXPECT_EQ(rec.serialNumber, kOwnSerial);
  EXPECT_EQ(rec.firmwareBefore, "3.90");
  EXPECT_EQ(rec.firmwareAfter, "3.90");
  EXPECT_EQ(rec.mode, "-rep");
  EXPECT_EQ(rec.name, "kErrSDINoLoader");
  EXPECT_EQ(rec.settingsRestored, "no");
  ASSERT_FALSE(rec.snapshot.empty());
  EXPECT_TRUE(fs::exists(rec.snapshot));
}

// A run that stops before it knows the sensor, or even the comm device,
// still writes its line; and nothing of an earlier run of the same window
// passes for this one's sensor.
TEST_F(RunReportsTest, RunThatNeverReachedTheSensorWritesWhatItKnows) {
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), 1);
  UpdateSettings chosen = run.Settings();
  chosen.commPortName = (dir_ / "no-such-port").string();
  chosen.factoryMode = chosen.repMode = true;
  run.Configure(chosen);
  const ResultCode r = run.Run();
  ASSERT_EQ(r, kRunConnectFailed);
  const std::vector<UpdateRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  const UpdateRecord& rec = records[0].port == chosen.commPortName ? records[0] : records[1];
  ExpectRecordOfTheRun(rec, run, r);
  EXPECT_EQ(rec.port, chosen.commPortName);
  EXPECT_EQ(rec.mode, "-factory");
  for (const std::string* unknown : {&rec.commDevice, &rec.commDeviceFirmware, &rec.identification,
                                     &rec.serialNumber, &rec.address, &rec.firmwareBefore, &rec.firmwareAfter}) {
    EXPECT_EQ(*unknown, "");
  }
  EXPECT_EQ(rec.name, "kRunConnectFailed");
  EXPECT_EQ(rec.image, "DGZ9 3.98 (carried)");
}

// A sensor found in its loader cannot say who it is; its line names it as
// the settings it was finished from do, and the firmware it had is unknown.
TEST_F(RunReportsTest, SensorFinishedFromSavedSettingsIsNamedByThem) {
  SimOptions o = Options();
  o.address = '0';
  o.calibration.clear();
  o.serialNumber.clear();
  o.sensorStart = zorvsim::SensorState::LoaderActive;
  StartSimulator(o);
  WriteFile(SettingsFile(), OwnSettingsFile(kOwnSerial));
  UpdateRun& run = MakeRun();
  const ResultCode r = run.Run();
  ASSERT_EQ(r, 1);
  const UpdateRecord rec = OnlyRecord();
  ExpectRecordOfTheRun(rec, run, r);
  EXPECT_EQ(rec.serialNumber, kOwnSerial);
  EXPECT_EQ(rec.address, std::string(1, kOwnAddress));
  EXPECT_EQ(rec.identification, "ZORVANE Z9DG  390");
  EXPECT_EQ(rec.firmwareBefore, "");
  EXPECT_EQ(rec.firmwareAfter, "3.98");
}

TEST_F(RunReportsTest, RestoreOnlyRunLeavesItsLine) {
  SimOptions o = Options();
  o.address = '0';
  o.calibration.clear();
  o.serialNumber.clear();
  o.sensorVersion = "398";
  StartSimulator(o);
  WriteFile(SettingsFile(), OwnSettingsFile(kOwnSerial));
  UpdateRun& run = MakeRun();
  const ResultCode r = run.RestoreSettings(SettingsFile().string(), true);
  ASSERT_EQ(r, 1);
  const std::string finished = "ZorvBSL Host: Finished restoring device settings in ";
  EXPECT_NE(ReadFile(dir_ / kLogFileName).find(finished), std::string::npos);
  const UpdateRecord rec = OnlyRecord();
  ExpectRecordOfTheRun(rec, run, r);
  EXPECT_EQ(rec.mode, "restore-only");
  EXPECT_EQ(rec.image, "");
  EXPECT_EQ(rec.serialNumber, kOwnSerial);
  EXPECT_EQ(rec.commDevice, "VCD");
  EXPECT_EQ(rec.settingsRestored, "yes");
  EXPECT_EQ(sim_->Report().serialNumber, kOwnSerial);
}

// A restore's success is progress: the log most people keep (failures only)
// does not get it, as it gets an update's.
TEST_F(RunReportsTest, RestoreSuccessIsNoFailureLine) {
  log_ = std::make_unique<LogFile>((dir_ / kLogFileName).c_str(), kLogError);
  SimOptions o = Options();
  o.calibration.clear();
  StartSimulator(o);
  WriteFile(SettingsFile(), OwnSettingsFile(kOwnSerial));
  ASSERT_EQ(MakeRun().RestoreSettings(SettingsFile().string(), true), 1);
  EXPECT_EQ(sim_->Report().calibration, kOwnCalibration);
  EXPECT_EQ(ReadFile(dir_ / kLogFileName).find("Finished restoring"), std::string::npos);
}

// Ports, serial numbers and file names come from outside: a comma, a quote,
// a line break or a formula in them stays a value of its own field.
TEST_F(RunReportsTest, ValuesFromOutsideStayInTheirFields) {
  SimOptions o = Options();
  o.serialNumber = "=1+2";
  o.linkPath = (dir_ / "port, \"b\"\nline").string();
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.repMode = true;
  run.Configure(chosen);
  const fs::path file = dir_ / "=cmd|' - '!A0.txt";
  fs::copy_file(kImageFile, file);
  ASSERT_EQ(run.LoadFirmwareFile(file.string()), 1);
  ASSERT_EQ(run.Run(), 1);

  const std::string text = ReadFile(dir_ / kUpdatesFileName);
  EXPECT_NE(text.find(",\"" + dir_.string() + "/port, \"\"b\"\"\nline\","), std::string::npos) << text;
  EXPECT_NE(text.find(",'=1+2,"), std::string::npos) << text;
  EXPECT_NE(text.find(",'=cmd|' - '!A0.txt,"), std::string::npos) << text;
  // The line ends where the record ends: a header and one line.
  EXPECT_EQ(ParseCsv(text).size(), 2u);
  const UpdateRecord rec = OnlyRecord();
  EXPECT_EQ(rec.port, o.linkPath);
  EXPECT_EQ(rec.serialNumber, "=1+2");
  EXPECT_EQ(rec.image, "=cmd|' - '!A0.txt");
  EXPECT_EQ(rec.settingsRestored, "yes");
}

// A record that cannot be written changes nothing of the run: it succeeds,
// and says so in the log.
TEST_F(RunReportsTest, RecordThatCannotBeWrittenLeavesTheRunAlone) {
  StartSimulator(Options());
  fs::create_directories(dir_ / kUpdatesFileName);
  UpdateRun& run = MakeRun();
  ASSERT_EQ(run.Run(), 1);
  ExpectSuccessState();
  ExpectSensorUpdated();
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_NE(ReadFile(dir_ / kLogFileName)
                .find("ZorvBSL Host: Could not add this run to the update record " + (dir_ / kUpdatesFileName).string() +
                      " (error "),
            std::string::npos);
}

// The erase's and the upload's speed comes from the run's own reports: known
// once a phase has moved on, ending at 0 s left, and cleared after each.
TEST_F(RunReportsTest, EraseAndUploadReportTheirSpeedAndTimeLeft) {
  StartSimulator(Options());
  RateUI ui;
  auto run = std::make_unique<UpdateRun>(log_.get(), ui);
  UpdateSettings chosen = run->Settings();
  chosen.caption = kCaption;
  chosen.commPortName = sim_->SlavePath();
  chosen.dataFolder = dir_.string();
  run->Configure(chosen);
  ASSERT_EQ(run->Run(), 1);

  // Each phase: its reports, then the clearing one.
  std::vector<std::vector<TransferRate>> phases(1);
  for (const TransferRate& t : ui.rates) {
    if (t.kind == 0 && !t.known) {
      if (!phases.back().empty()) phases.emplace_back();
      continue;
    }
    phases.back().push_back(t);
  }
  if (phases.back().empty()) phases.pop_back();
  ASSERT_EQ(phases.size(), 2u);
  const char kinds[] = {kProgressErase, kProgressWrite};
  const std::size_t reports[] = {8, 125};  // every tenth of 61 segments and the end; a report per 512 characters and the end
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(kinds[p]);
    const std::vector<TransferRate>& phase = phases[p];
    EXPECT_EQ(phase.size(), reports[p]);
    EXPECT_FALSE(phase.front().known);  // the start: nothing timed yet
    for (const TransferRate& t : phase) EXPECT_EQ(t.kind, kinds[p]);
    for (std::size_t i = 1; i < phase.size(); ++i) {
      if (!phase[i].known) continue;
      EXPECT_GT(phase[i].bytesPerSecond, 0);
      EXPECT_GE(phase[i].secondsLeft, 0);
    }
    EXPECT_TRUE(phase.back().known);
    EXPECT_EQ(phase.back().secondsLeft, 0);
  }
  // Halfway through the upload, its time left is the frames still to come
  // at the time a frame has taken: what is left of the upload's bytes at
  // its bytes per second, the frames being all alike but the last.
  const std::vector<TransferRate>& upload = phases[1];
  const std::size_t half = upload.size() / 2;
  ASSERT_TRUE(upload[half].known);
  const UploadPlan plan = PlanUpload(run->Host().Image().Text(), run->Host().ImageLength());
  const TransferStep step = UploadStep(plan, static_cast<std::uint32_t>(half * kWriteBlockChars));
  const double leftBytes = plan.bytes - step.bytes;
  EXPECT_NEAR(upload[half].bytesPerSecond * upload[half].secondsLeft, leftBytes, 0.01 * leftBytes);
}

// A file checked before an update is judged as the update then treats it:
// taken, or refused with the same code and the same message.
TEST_F(RunReportsTest, CheckedFileIsTreatedAsTheCheckSaid) {
  std::string vectors;
  for (int i = 0; i < 16; ++i) vectors += "02 80 ";
  struct Case {
    const char* name;
    std::string text;  // empty: the carried image's source
    bool accepted;
    ResultCode code;
  } cases[] = {
      {"DGZ9 3-98.txt", "", true, kResultOK},
      {"DGZ9 empty.txt", "-", false, kErrNotTIText},
      {"DGZ9 novectors.txt", "@8000\n01 02\nq\n", false, kErrNotTIText},
      // Nothing to program: taken, the sensor would be erased and left empty.
      {"DGZ9 vectors-only.txt", "@FFE0\n" + vectors + "\nq\n", false, kErrNotTIText},
      {"DGZ9 loader-area.txt", "@FA00\n01 02\n@FFE0\n" + vectors + "\nq\n", false, kErrNotTIText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    if (c.text.empty()) {
      fs::copy_file(kImageFile, file, fs::copy_options::overwrite_existing);
    } else {
      WriteFile(file, c.text == "-" ? "" : c.text);
    }
    const FirmwareFileCheck check = CheckFirmwareFile(file.string(), kInstrumentDigitalSensor, kCaption);
    EXPECT_EQ(check.verdict.accepted, c.accepted);
    EXPECT_EQ(check.verdict.code, c.code);

    if (sim_) sim_->Stop();
    StartSimulator(Options());
    ui_ = ScriptedUI{};
    UpdateRun& run = MakeRun();
    UpdateSettings chosen = run.Settings();
    chosen.repMode = true;
    run.Configure(chosen);
    const ResultCode loaded = run.LoadFirmwareFile(file.string());
    if (loaded < 0) {
      // zorvbsl-cli and the window tell the person this, and the run never starts.
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(loaded, check.verdict.code);
      EXPECT_EQ(check.verdict.caption, "File Error");
      EXPECT_EQ(check.verdict.message, FirmwareFileErrorText(loaded, file.string(), kCaption));
      EXPECT_EQ(check.verdict.message, "The file \"" + std::string(c.name) +
                                           "\" is not a valid firmware file.\nPlease choose a new firmware file to open.");
      continue;
    }
    const ResultCode r = run.Run();
    if (c.accepted) {
      EXPECT_EQ(r, 1);
      EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
      EXPECT_TRUE(sim_->Report().flashMatchesImage);
    } else {
      EXPECT_EQ(r, check.verdict.code);
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_EQ(ui_.messages[0].caption, check.verdict.caption);
      EXPECT_EQ(ui_.messages[0].text, check.verdict.message);
    }
    earlierMessages_ += ui_.messages.size();
  }
  ui_ = ScriptedUI{};
}

}  // namespace
