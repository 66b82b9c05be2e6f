// The store of every sensor's saved settings on its own: where a snapshot
// goes and under which name, what counts as one, how it moves into the
// history and how long the history is.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Sdi12Constants.h"
#include "SettingsStore.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using namespace zorv;

namespace {

constexpr const char* kProduct = "Z9 Zazad Eravo";
constexpr const char* kPort = "/dev/ttyUSB3";

std::string SettingsText(const std::string& serial, char address = '3') {
  return "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\ntype=\"Digital Sensor\"\r\n"
         "identity=\"ZORVANE Z9DG  390\"\r\naddress=\"" + std::string(1, address) + "\"\r\naddressInt=\"" +
         std::to_string(static_cast<int>(address)) + "\"\r\ncalibration=\"0.5 1 2\"\r\ncalibration2=\"\"\r\nsn=\"" +
         serial + "\"\r\n";
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvtest::MakeTempFolder("zorv-store");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  SettingsStore Store() const { return SettingsStore(dir_.string(), kProduct); }

  fs::path dir_;
};

// A snapshot is named after its sensor: the serial number, or the address
// and model when there is none. Whatever the sensor or the port says, the
// name stays one plain file inside the store's folder.
struct NameCase {
  const char* name;
  std::string serial;
  const char* port;
  const char* startsWith;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SnapshotName : public SettingsStoreTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SnapshotName, StaysOnePlainFileInTheStoresFolder) {
  const NameCase& c = GetParam();
  const std::string path = Store().Keep(SettingsText(c.serial), c.port, nullptr);
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::equivalent(fs::path(path).parent_path(), Store().Folder()));
  const std::string file = fs::path(path).filename().string();
  EXPECT_EQ(file.rfind(c.startsWith, 0), 0u) << file;
  EXPECT_EQ(file.find_first_of("/\\\"*?<>|: "), std::string::npos) << file;
  EXPECT_NE(file.front(), '.');
  EXPECT_TRUE(Store().IsUnfinished(path));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SnapshotName,
    ::testing::Values(NameCase{"SerialNumber", "SN-4471", kPort, "SN-4471_"},
                      NameCase{"NoSerialNumber", "", kPort, "address-3_ZORVANE_Z9DG_"},
                      NameCase{"SerialNumberWithAPath", "../../x/y", kPort, "_.._x_y_"},
                      NameCase{"WindowsPort", "SN-1", "\\\\.\\COM12", "SN-1_"}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

TEST_F(SettingsStoreTest, KeptSnapshotReadsBackWithItsPortAndTime) {
  const std::string path = Store().Keep(SettingsText("SN-4471"), kPort, nullptr);
  ASSERT_FALSE(path.empty());
  const auto unfinished = Store().Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  const SensorSnapshot& s = unfinished[0];
  EXPECT_EQ(s.path, path);
  EXPECT_EQ(s.serialNumber, "SN-4471");
  EXPECT_EQ(s.address, '3');
  EXPECT_EQ(s.calibration, "0.5 1 2");
  EXPECT_EQ(s.identity, "ZORVANE Z9DG  390");
  EXPECT_EQ(s.port, kPort);
  EXPECT_EQ(s.saved.size(), std::string("YYYY-MM-DD HH:MM:SS").size()) << s.saved;
  EXPECT_EQ(s.notHeld, 0u);
  EXPECT_TRUE(Store().History().empty());
}

TEST_F(SettingsStoreTest, TextThatIsNoSettingsIsNotKept) {
  EXPECT_EQ(Store().Keep("", kPort, nullptr), "");
  EXPECT_EQ(Store().Keep("no settings here\r\n", kPort, nullptr), "");
  EXPECT_TRUE(Store().Unfinished().empty());
}

// Whatever else lies in the folder (a damaged file, a huge one, a half
// write's leftover) is no snapshot, and never stands as a candidate.
TEST_F(SettingsStoreTest, OnlyWholeSettingsFilesCountAsSnapshots) {
  const std::string kept = Store().Keep(SettingsText("SN-1"), kPort, nullptr);
  ASSERT_FALSE(kept.empty());
  const fs::path folder = Store().Folder();
  zorvtest::WriteFile(folder / "empty.txt", "");
  zorvtest::WriteFile(folder / "garbage.txt", std::string("\x01\xff\"=\r\n", 6));
  zorvtest::WriteFile(folder / "huge.txt", SettingsText("SN-2") + std::string(2u << 20, ' '));
  zorvtest::WriteFile(folder / "leftover.txt.tmp", SettingsText("SN-3"));
  zorvtest::WriteFile(folder / "other.cfg", SettingsText("SN-4"));
  const auto unfinished = Store().Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].path, kept);
}

TEST_F(SettingsStoreTest, RetireMovesOnlyTheStoresOwnIntoTheHistory) {
  const std::string kept = Store().Keep(SettingsText("SN-1"), kPort, nullptr);
  ASSERT_FALSE(kept.empty());
  const fs::path outside = dir_ / "Z9 Zazad Eravo.settings.txt";
  zorvtest::WriteFile(outside, SettingsText("SN-9"));

  EXPECT_FALSE(Store().Retire(outside.string(), nullptr));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(Store().Retire("", nullptr));

  ASSERT_TRUE(Store().Retire(kept, nullptr));
  EXPECT_FALSE(Store().IsUnfinished(kept));
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(Store().Unfinished().empty());
  const auto history = Store().History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].serialNumber, "SN-1");
  EXPECT_EQ(history[0].port, kPort);
  EXPECT_FALSE(Store().Retire(kept, nullptr));  // once only
}

TEST_F(SettingsStoreTest, HistoryKeepsABoundedNumber) {
  for (std::size_t i = 0; i <= kSnapshotHistoryKept; ++i) {
    const std::string kept = Store().Keep(SettingsText("SN-" + std::to_string(i)), kPort, nullptr);
    ASSERT_FALSE(kept.empty());
    ASSERT_TRUE(Store().Retire(kept, nullptr));
  }
  EXPECT_EQ(Store().History().size(), kSnapshotHistoryKept);
}

// The note of what a sensor did not hold after its restore: set, read back,
// replaced and cleared; only on an unfinished snapshot of this store.
TEST_F(SettingsStoreTest, NoteOfSettingsNotHeldIsSetAndCleared) {
  const std::string kept = Store().Keep(SettingsText("SN-1"), kPort, nullptr);
  ASSERT_FALSE(kept.empty());
  SensorSnapshot s;

  ASSERT_TRUE(Store().MarkNotHeld(kept, kSettingCalibration | kSettingAddress, nullptr));
  ASSERT_TRUE(SettingsStore::Read(kept, &s));
  EXPECT_EQ(s.notHeld, kSettingCalibration | kSettingAddress);
  EXPECT_EQ(s.serialNumber, "SN-1");  // the values are left as they were

  ASSERT_TRUE(Store().MarkNotHeld(kept, kSettingSerialNumber, nullptr));
  ASSERT_TRUE(SettingsStore::Read(kept, &s));
  EXPECT_EQ(s.notHeld, kSettingSerialNumber);

  ASSERT_TRUE(Store().MarkNotHeld(kept, 0, nullptr));
  ASSERT_TRUE(SettingsStore::Read(kept, &s));
  EXPECT_EQ(s.notHeld, 0u);
  EXPECT_EQ(zorvtest::ReadFile(kept).find("unconfirmed"), std::string::npos);

  const fs::path outside = dir_ / "elsewhere.txt";
  zorvtest::WriteFile(outside, SettingsText("SN-2"));
  EXPECT_FALSE(Store().MarkNotHeld(outside.string(), kSettingCalibration, nullptr));
  EXPECT_EQ(zorvtest::ReadFile(outside), SettingsText("SN-2"));
}

}  // namespace
