// SaveSettings / RestoreSettings with the instrument connection's own link open
// on a scripted comm device and sensor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProductTypes.h"
#include "SensorBench.h"
#include "InstrumentConnection.h"
#include "TempFolder.h"
#include "TestFiles.h"

using namespace zorv;
using namespace zorvtest;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) { return zorvtest::ReadFile(path); }
void Spit(const fs::path& path, const std::string& bytes) { zorvtest::WriteFile(path, bytes); }

class Snapshot : public ::testing::Test {
 protected:
  // Each test gets its own temp folder. The connection's port is opened on the peer's slave end at
  // 9600 baud before the instrument type is set, so Save and Restore find a live link; an open
  // that reports anything but 1 stops the test.
  void SetUp() override {
    dir = zorvtest::MakeTempFolder("zorv-snapshot");
    ASSERT_FALSE(dir.empty());
    path = dir / "settings.txt";
    ASSERT_TRUE(peer.Ok());
    ASSERT_EQ(connection.Port().Open(peer.SlavePath().c_str(), 9600), 1);
    connection.SetInstrumentType(kInstrumentDigitalSensor);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A "u" sensor at address 4 with a serial number and a calibration, and
  // confirmations for everything the restore writes.
  void SensorAnswers() {
    // Each rule answers whenever its command arrives, so the order of the exchanges is free; the
    // last three rules confirm the serial-number, address and calibration writes that a restore
    // sends.
    peer.On("?I!", IdentAnswer("Z9DG  ", "398", '4'))
        .On("?X8!", "4u\r\n")
        .On("?X#!", "4 SN77\r\n")
        .On("?!", "4\r\n")
        .On("?X4!", "4 1.5 2.5\r\n")
        .On("?X#SN77!", "4OK\r\n")
        .On("0A4!", "4\r\n")
        .On("?X51.5 2.5!", "4OK\r\n");
  }

  fs::path dir;
  fs::path path;
  ScratchLog log;
  PtyPeer peer;
  // Declared after log and peer, so it is built from a live log and destroyed before both.
  InstrumentConnection connection{log.get()};
};

TEST_F(Snapshot, SaveWritesTheFileAndRestoreUsesTheHeldValues) {
  SensorAnswers();
  peer.Start();
  ASSERT_EQ(connection.SaveSettings(path.c_str()), 1);
  EXPECT_TRUE(connection.SnapshotTaken());
  const std::string file = Slurp(path);
  // Save returns 1 and keeps a snapshot. The address is saved as the code of its character ('4' is
  // 52), and a second calibration the sensor never reported is written as an empty value.
  EXPECT_NE(file.find("addressInt=\"52\"\r\ncalibration=\"1.5 2.5\"\r\ncalibration2=\"\"\r\nsn=\"SN77\"\r\n"),
            std::string::npos)
      << file;
  EXPECT_TRUE(log.Has("ZPSaveInfo successfully retreived and saved device settings to a temp file"));

  // The file now says something else: the restore must not read it.
  Spit(path, "type=\"Digital Sensor\"\r\naddressInt=\"57\"\r\ncalibration=\"9 9\"\r\n");
  // Restore sends the held serial number, address and calibration. Had it read the edited file,
  // the calibration write would carry "9 9", which the last check rules out.
  EXPECT_EQ(connection.RestoreSettings(path.c_str()), 1);
  const std::string sent = peer.Received();
  EXPECT_NE(sent.find("?X#SN77!"), std::string::npos);
  EXPECT_NE(sent.find("0A4!"), std::string::npos);
  EXPECT_NE(sent.find("?X51.5 2.5!"), std::string::npos);
  EXPECT_EQ(sent.find("?X59 9!"), std::string::npos);
  EXPECT_TRUE(log.Has("ZPRestoreInfo successfully restored device setting"));
}

TEST_F(Snapshot, RestoreAfterAFailedFileWriteStillUsesTheHeldValues) {
  SensorAnswers();
  peer.Start();
  const fs::path unwritable = dir / "missing" / "settings.txt";
  // The folder "missing" does not exist, so the file write fails with -ENOENT, logged as -2. The
  // settings were already collected, so the snapshot stands and the restore at the same bad path
  // still succeeds from it.
  EXPECT_EQ(connection.SaveSettings(unwritable.c_str()), -ENOENT);
  EXPECT_TRUE(connection.SnapshotTaken());
  EXPECT_TRUE(log.Has("ZPSaveInfo received error -2 trying to save device settings to a temp file"));
  EXPECT_EQ(connection.RestoreSettings(unwritable.c_str()), 1);
  EXPECT_NE(peer.Received().find("?X51.5 2.5!"), std::string::npos);
}

TEST_F(Snapshot, RestoreWithoutSnapshotReadsTheFileOnce) {
  // addressInt "98" is the code of 'b', so the restore moves the sensor from address 0 to b with
  // "0Ab!"; the calibration goes out as "?X57 8 9!".
  Spit(path, "type=\"Digital Sensor\"\r\naddressInt=\"98\"\r\ncalibration=\"7 8 9\"\r\nsn=\"SN9\"\r\n");
  // The file keeps no sensor type: the first restore asks the sensor for it.
  peer.Expect("|?X8!").Send("0u\r\n");
  // Expectations are met in order, one answer each; the type query comes only before the first
  // round, so the second restore must do without it and Finish reports any step left out.
  for (int round = 0; round < 2; ++round) {
    peer.Expect("|?X#SN9!").Send("0OK\r\n").Expect("|0Ab!").Send("b\r\n").Expect("|?X57 8 9!").Send("0OK\r\n");
  }
  peer.Start();
  EXPECT_EQ(connection.RestoreSettings(path.c_str()), 1);
  EXPECT_TRUE(connection.SnapshotTaken());
  // A second restore in the same run uses what is held: the file may be gone.
  fs::remove(path);
  EXPECT_EQ(connection.RestoreSettings(path.c_str()), 1);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

TEST_F(Snapshot, RestoreWithoutFileLeavesTheSensorAlone) {
  peer.Start();
  const fs::path absent = dir / "absent.txt";
  // The missing file ends the restore before any byte goes to the sensor; kErrFileNotFound shows
  // in the log as -102, and no snapshot is left behind.
  EXPECT_EQ(connection.RestoreSettings(absent.c_str()), kErrFileNotFound);
  EXPECT_FALSE(connection.SnapshotTaken());
  EXPECT_EQ(peer.Received(), "");
  EXPECT_TRUE(log.Has("ZPRestoreInfo received error -102 trying to read device settings from " + absent.string()));
}

TEST_F(Snapshot, ForeignFileIsRefusedBeforeTheSensor) {
  peer.Start();
  // A file laid out as sections with no type line is refused as kErrNotUnderstood, and the sensor
  // hears nothing.
  Spit(path, "[settings]\r\ncalibration=\"1 2\"\r\n");
  EXPECT_EQ(connection.RestoreSettings(path.c_str()), kErrNotUnderstood);
  EXPECT_EQ(peer.Received(), "");
}

TEST_F(Snapshot, OtherInstrumentTypesAreNotSnapshot) {
  peer.Start();
  connection.SetInstrumentType(kInstrumentQuickhand);
  // Both calls refuse a Quickhand with -13, writing no file and sending nothing.
  EXPECT_EQ(connection.SaveSettings(path.c_str()), -13);
  EXPECT_EQ(connection.RestoreSettings(path.c_str()), -13);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(peer.Received(), "");
  EXPECT_FALSE(connection.SnapshotTaken());
}

// Slow: the silent chain costs one full answer timeout and its recovery.
TEST_F(Snapshot, SaveWithASilentChainFailsAndTakesNoSnapshot) {
  peer.Start();
  // With no rules the peer never answers, so collecting the settings fails with kErrNoAnswer
  // (logged as -21); no file is written and no snapshot is taken.
  EXPECT_EQ(connection.SaveSettings(path.c_str()), kErrNoAnswer);
  EXPECT_FALSE(connection.SnapshotTaken());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(log.Has("ZPSaveInfo received error -21 trying to collect device settings"));
}

}  // namespace
