// The update run when the data folder fails under it: a full disk at every
// stage of saving the sensor's settings, a read-only folder, a folder removed
// mid-run, a log file and a record that cannot be written. The disk's faults
// come from the file helper's fault points, so no test needs root or a file
// system of its own.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Files.h"
#include "InstrumentConnection.h"
#include "Sdi12Sensor.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "UpdateHistory.h"
#include "UpdateRunFixture.h"

using namespace zorv;

namespace {

using namespace zorvtest;

const std::string kSnapshotFolder = kProduct + ".sensors";
const std::string kRecordName = kProduct + " updates.csv";

// Clears the fault points whatever way a test leaves.
struct FaultsSet {
  explicit FaultsSet(const files::Faults& f) { files::SetFaults(f); }
  ~FaultsSet() { files::ClearFaults(); }
};

class DataFolderFaultTest : public UpdateRunTest {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    data_ = dir_ / "data";
    fs::create_directories(data_);
  }
  void TearDown() override {
    files::ClearFaults();
    UpdateRunTest::TearDown();
  }

  UpdateRun& MakeDataRun(const std::string& port = {}) {
    UpdateRun& run = MakeRun(port);
    UpdateSettings chosen = run.Settings();
    chosen.dataFolder = data_.string();
    run.Configure(chosen);
    return run;
  }

  files::Faults DiskFull(std::uintmax_t bytesLeft) const {
    files::Faults f;
    f.folder = data_.string();
    f.bytesLeft = bytesLeft;
    f.writeError = ENOSPC;
    return f;
  }

  // Nothing the sensor holds was touched: no segment erased, its own
  // firmware running, its own settings.
  void ExpectSensorUntouched() {
    const SimReport r = sim_->Report();
    EXPECT_EQ(r.mainSegmentsErased, 0u);
    EXPECT_EQ(r.infoSegmentsErased, 0u);
    EXPECT_EQ(r.sensorState, "firmware");
    EXPECT_EQ(r.address, kOwnAddress);
    EXPECT_EQ(r.calibration, kOwnCalibration);
    EXPECT_EQ(r.serialNumber, kOwnSerial);
  }

  // Every settings file and snapshot left in the data folder is whole: a
  // write the disk cut short never stands under a name that is read.
  void ExpectNoFileCutShort() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(data_)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    for (const fs::path& p : files) {
      EXPECT_NE(p.extension(), ".tmp") << "a half-written file was left: " << p;
      if (p.filename() != kSettingsFileName && p.parent_path().filename() != kSnapshotFolder) continue;
      SensorSnapshot s;
      ASSERT_TRUE(SettingsStore::Read(p.string(), &s)) << "cut short: " << p << "\n" << ReadFile(p);
      EXPECT_EQ(s.address, kOwnAddress) << p;
      EXPECT_EQ(s.calibration, kOwnCalibration) << p;
      EXPECT_EQ(s.serialNumber, kOwnSerial) << p;
    }
  }

  // The one message of a run whose settings could not be saved: it names the
  // file, the folder and the system's reason, and blames no sensor.
  void ExpectSettingsNotSaved(const std::string& reason, const std::string& adviceStart,
                              std::string* failedFile = nullptr) {
    ASSERT_EQ(ui_.messages.size(), 1u);
    const ShownMessage& m = ui_.messages[0];
    EXPECT_EQ(m.caption, "Data Folder Error");
    EXPECT_EQ(m.kind, MessageKind::Error);
    const std::string head = "The " + kCaption + " read the settings of your " + kProduct +
                             ", but could not save them in the file\n\"";
    ASSERT_EQ(m.text.rfind(head, 0), 0u) << m.text;
    const std::size_t fileEnd = m.text.find("\":\n", head.size());
    ASSERT_NE(fileEnd, std::string::npos) << m.text;
    const std::string file = m.text.substr(head.size(), fileEnd - head.size());
    EXPECT_EQ(file.rfind(data_.string(), 0), 0u) << "not in the data folder: " << file;
    if (failedFile) *failedFile = file;
    EXPECT_NE(m.text.find("\":\n" + reason + ".\n\nThe update stopped before anything in your " + kProduct +
                          " was changed.\n\n" + adviceStart),
              std::string::npos)
        << m.text;
    EXPECT_EQ(m.text.find("could not retrieve"), std::string::npos) << m.text;
    const std::string log = ReadFile(dir_ / kLogFileName);
    EXPECT_NE(log.find("Could not save the sensor's settings in " + file + ": " + reason), std::string::npos) << log;
  }

  fs::path data_;
};

// ---------------------------------------------------------------------------
// A full disk at each stage: the first reading's file, the second reading's,
// the kept snapshot, and a snapshot one byte short. Each run stops before
// any erase, names the file and "No space left on device", and leaves no
// file cut short; the record, on the same full disk, says it was not
// written.

TEST_F(DataFolderFaultTest, FullDiskAtEveryStageStopsBeforeTheErase) {
  StartSimulator(Options());
  // The sizes of what the run writes, as this sensor's settings make them.
  std::size_t settingsBytes = 0;
  std::size_t snapshotBytes = 0;
  {
    const FaultsSet full(DiskFull(0));
    UpdateRun& run = MakeDataRun();
    EXPECT_EQ(run.Run(), kRunSettingsNotSaved);
    ExpectSettingsNotSaved("No space left on device", "The disk that holds the folder\n\"" + data_.string() +
                                                           "\"\nis full. Free some space on it, then run");
    const SensorSettings& read = run.Connection().Settings();
    settingsBytes = zorv::SettingsFile::Text(read).size();
    snapshotBytes = settingsBytes + std::string("port=\"\"\r\nsaved=\"2026-01-01 00:00:00\"\r\n").size() +
                    sim_->SlavePath().size();
  }
  ASSERT_GT(settingsBytes, 100u);
  ExpectSensorUntouched();
  ExpectNoFileCutShort();

  struct Level {
    const char* stage;
    std::size_t bytesLeft;
    bool snapshotFails;
  };
  const Level levels[] = {
      {"the first reading's file cut short", settingsBytes / 2, false},
      {"the second reading's file cut short", settingsBytes + settingsBytes / 2, false},
      {"the snapshot cut short", 2 * settingsBytes + snapshotBytes / 2, true},
      {"the snapshot one byte short", 2 * settingsBytes + snapshotBytes - 1, true},
  };
  for (const Level& level : levels) {
    SCOPED_TRACE(level.stage);
    earlierMessages_ += ui_.messages.size();
    ui_ = ScriptedUI{};
    std::string failedFile;
    {
      const FaultsSet full(DiskFull(level.bytesLeft));
      EXPECT_EQ(MakeDataRun().Run(), kRunSettingsNotSaved);
      ExpectSettingsNotSaved("No space left on device", "The disk that holds the folder\n\"", &failedFile);
      ExpectFailureState();
      // The record is on the same full disk: the person is told, and the
      // run's result stays what it was.
      ASSERT_EQ(ui_.notices.size(), 1u);
      EXPECT_EQ(ui_.notices[0].caption, "Update Record Not Written");
      EXPECT_NE(ui_.notices[0].text.find((data_ / kRecordName).string() + "\":\nNo space left on device."),
                std::string::npos)
          << ui_.notices[0].text;
    }
    EXPECT_EQ(fs::path(failedFile).parent_path().filename() == kSnapshotFolder, level.snapshotFails) << failedFile;
    ExpectSensorUntouched();
    ExpectNoFileCutShort();
  }
  EXPECT_EQ(ResultName(kRunSettingsNotSaved, ResultLayer::App), "kRunSettingsNotSaved");
}

// An earlier run's settings file that differs from what the sensor reports
// now may be the only copy of a calibration: it is kept under a name of its
// own before the fresh one takes its place. A disk too full for that copy
// stops the run with the earlier file where it was, never replaced.
TEST_F(DataFolderFaultTest, AnEarlierFileThatCannotBeKeptIsNeverReplaced) {
  StartSimulator(Options());
  const std::string earlier =
      "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n"
      "type=\"Digital Sensor\"\r\nidentity=\"ZORVANE Z9DG  390\"\r\naddress=\"5\"\r\naddressInt=\"53\"\r\n"
      "calibration=\"1.5 2.5 3.5\"\r\ncalibration2=\"\"\r\nsn=\"Z9-0000001\"\r\n";
  zorvtest::WriteFile(data_ / kSettingsFileName, earlier);
  SensorSettings now;
  now.identity = "ZORVANE Z9DG  390";
  now.address = kOwnAddress;
  now.calibration = kOwnCalibration;
  now.serialNumber = kOwnSerial;
  const std::size_t settingsBytes = zorv::SettingsFile::Text(now).size();
  {
    // Both readings' file fits; the copy of the earlier one does not.
    const FaultsSet full(DiskFull(2 * settingsBytes + earlier.size() / 2));
    EXPECT_EQ(MakeDataRun().Run(), kRunSettingsNotSaved);
    std::string failedFile;
    ExpectSettingsNotSaved("No space left on device", "The disk that holds the folder\n\"", &failedFile);
    EXPECT_NE(failedFile.find(kEarlierSettingsInfix), std::string::npos) << failedFile;
  }
  EXPECT_EQ(ReadFile(data_ / kSettingsFileName), earlier);
  ExpectSensorUntouched();
}

// A read-only folder, and a folder gone (its USB stick pulled): the run
// stops before the erase with the system's reason and the advice that fits.
struct FolderCase {
  const char* name;
  int error;
  const char* reason;
  const char* adviceStart;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderFaultTest : public DataFolderFaultTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderFaultTest, StopsBeforeTheEraseWithTheReason) {
  const FolderCase& c = GetParam();
  StartSimulator(Options());
  files::Faults f;
  f.folder = data_.string();
  f.openError = c.error;
  const FaultsSet faults(f);

  EXPECT_EQ(MakeDataRun().Run(), kRunSettingsNotSaved);

  ExpectSettingsNotSaved(c.reason, c.adviceStart);
  ExpectFailureState();
  ExpectSensorUntouched();
  ExpectNoFileCutShort();
}

const FolderCase kFolderCases[] = {
    {"ReadOnly", EROFS, "Read-only file system", "The folder\n\""},
    {"Gone", ENOENT, "No such file or directory", "The folder\n\""},
    {"Refused", EACCES, "Permission denied", "You may not write in the folder\n\""},
};

INSTANTIATE_TEST_SUITE_P(Cases, FolderFaultTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder really removed while the run reads the sensor.
TEST_F(DataFolderFaultTest, FolderRemovedMidRunStopsBeforeTheErase) {
  StartSimulator(Options());
  ui_.onStatus = [this](const std::string& status) {
    if (status == "Saving settings for this digital sensor...") fs::remove_all(data_);
  };

  EXPECT_EQ(MakeDataRun().Run(), kRunSettingsNotSaved);

  ExpectSettingsNotSaved("No such file or directory",
                         "The folder\n\"" + data_.string() + "\"\nis not there (was its USB stick or network drive "
                                                             "removed?). Connect it again, then run");
  ExpectSensorUntouched();
}

// ---------------------------------------------------------------------------
// The log and the record: a file that cannot be written is told once, and
// the run ends as it would have.

TEST_F(DataFolderFaultTest, LogThatCannotBeWrittenIsToldOnceAndChangesNothing) {
  const std::string absent = (dir_ / "no-such-port").string();
  const ResultCode plain = MakeDataRun(absent).Run();
  ASSERT_LT(plain, 0);
  earlierMessages_ += ui_.messages.size();
  const std::size_t messages = ui_.messages.size();

  // The log's own folder fails from here on; the data folder does not.
  files::Faults f;
  f.folder = (dir_ / kLogFileName).string();
  f.openError = EROFS;
  {
    const FaultsSet faults(f);
    ui_ = ScriptedUI{};
    EXPECT_EQ(MakeDataRun(absent).Run(), plain);
    EXPECT_EQ(ui_.messages.size(), messages) << "the run's own messages, as before";
    ASSERT_EQ(ui_.notices.size(), 1u);
    EXPECT_EQ(ui_.notices[0].caption, "Log File Not Written");
    EXPECT_EQ(ui_.notices[0].text, "The log file\n\"" + (dir_ / kLogFileName).string() +
                                       "\"\ncould not be written: Read-only file system.\nThe update goes on without "
                                       "its log.");
    // Told once per log, whatever the later runs.
    ui_.notices.clear();
    EXPECT_EQ(MakeDataRun(absent).Run(), plain);
    EXPECT_TRUE(ui_.notices.empty());
  }
  // Those runs' messages could not reach the log; the first run's did.
  ui_.messages.clear();
}

TEST_F(DataFolderFaultTest, RecordThatCannotBeWrittenIsToldAndChangesNothing) {
  const std::string absent = (dir_ / "no-such-port").string();
  const ResultCode plain = MakeDataRun(absent).Run();
  ASSERT_LT(plain, 0);
  EXPECT_TRUE(ui_.notices.empty());
  earlierMessages_ += ui_.messages.size();
  ui_ = ScriptedUI{};

  files::Faults f;
  f.folder = (data_ / kRecordName).string();
  f.openError = EROFS;
  const FaultsSet faults(f);
  const std::size_t linesBefore = UpdateHistory(data_.string(), kProduct).Read().size();
  EXPECT_EQ(MakeDataRun(absent).Run(), plain);
  ASSERT_EQ(ui_.notices.size(), 1u);
  EXPECT_EQ(ui_.notices[0].caption, "Update Record Not Written");
  EXPECT_EQ(ui_.notices[0].text, "This run could not be added to the update record\n\"" + (data_ / kRecordName).string() +
                                     "\":\nRead-only file system.\nThe run's result is as it was told; only its line "
                                     "in the record is missing.");
  EXPECT_EQ(UpdateHistory(data_.string(), kProduct).Read().size(), linesBefore);
  const std::string log = ReadFile(dir_ / kLogFileName);
  EXPECT_NE(log.find("Could not add this run to the update record " + (data_ / kRecordName).string() +
                     " (error 30): Read-only file system (30)"),
            std::string::npos)
      << log;
}

// ---------------------------------------------------------------------------
// A run that never ended (its process killed once it kept the sensor's
// settings) left its snapshot and no line. The next run on the port writes
// one for it: when it saved the settings, that it never ended, and how this
// run ended it. That run replaced the serial number: its line has both.

TEST_F(DataFolderFaultTest, RunThatNeverEndedAndAReplacedSerialNumberAreInTheRecord) {
  StartSimulator(Options());
  const std::string kNewSerial = "Z9-9900001";
  const SettingsStore store(data_.string(), kProduct);
  SensorSettings held;
  held.address = kOwnAddress;
  held.calibration = kOwnCalibration;
  held.serialNumber = kOwnSerial;
  const std::string dead = store.Keep(zorv::SettingsFile::Text(held), sim_->SlavePath(), nullptr);
  ASSERT_FALSE(dead.empty());
  SensorSnapshot deadSnapshot;
  ASSERT_TRUE(SettingsStore::Read(dead, &deadSnapshot));
  // A snapshot a run that ended names in its line is no dead run's, nor is
  // one taken on another port, where a run may be going on right now.
  UpdateRecord ended;
  ended.date = "2026-12-01 08:00:00";
  ended.name = "kRunConnectFailed";
  ended.snapshot = store.Keep(zorv::SettingsFile::Text(held), sim_->SlavePath(), nullptr);
  ASSERT_FALSE(ended.snapshot.empty());
  ASSERT_EQ(UpdateHistory(data_.string(), kProduct).Append(ended, nullptr), kResultOK);
  ASSERT_FALSE(store.Keep(zorv::SettingsFile::Text(held), "/dev/zorv-other-port", nullptr).empty());

  UpdateRun& run = MakeDataRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = true;
  chosen.newSerialNumber = kNewSerial;
  run.Configure(chosen);
  ASSERT_EQ(run.Run(), 1);
  EXPECT_EQ(sim_->Report().serialNumber, kNewSerial);

  const std::vector<UpdateRecord> records = UpdateHistory(data_.string(), kProduct).Read();
  std::vector<UpdateRecord> neverEnded;
  for (const auto& r : records) {
    if (r.name == kNeverEnded) neverEnded.push_back(r);
  }
  ASSERT_EQ(neverEnded.size(), 1u);
  const UpdateRecord& d = neverEnded[0];
  EXPECT_EQ(d.date, deadSnapshot.saved);
  EXPECT_EQ(d.port, sim_->SlavePath());
  EXPECT_EQ(d.serialNumber, kOwnSerial);
  EXPECT_EQ(d.snapshot, dead);
  EXPECT_FALSE(d.Code());
  const UpdateRecord& mine = run.LastRecord();
  EXPECT_EQ(d.endedBy, "the run of " + mine.date + " (1 kResultOK) found it; its settings stay kept in the snapshot");
  EXPECT_EQ(mine.serialNumber, kOwnSerial);
  EXPECT_EQ(mine.serialNumberAfter, kNewSerial);
  const auto it = std::find_if(records.begin(), records.end(), [&](const UpdateRecord& r) {
    return r.date == mine.date && r.name == "kResultOK";
  });
  ASSERT_NE(it, records.end());
  EXPECT_EQ(it->serialNumberAfter, kNewSerial);
}

}  // namespace
