// The settings file's reader and writer on their own: the one key lookup the
// snapshots' own lines are read with too, what a text with a zero byte in it
// still gives, and the whole-file write every file of the data folder goes
// through.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "SettingsFile.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TestLog.h"

using namespace zorv;
namespace fs = std::filesystem;

namespace {

// A key counts at the start of a line and directly followed by =", and its
// value ends at the next double quote.
struct ValueCase {
  const char* name;
  std::string text;
  const char* key;
  std::string value;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SettingsFileValue, IsFoundAtTheStartOfALineOnly) {
  EXPECT_EQ(SettingsFile::Value(GetParam().text, GetParam().key), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsFileValue,
    ::testing::Values(
        ValueCase{"FirstLine", "port=\"COM3\"\r\n", "port", "COM3"},
        ValueCase{"AfterCrLf", "a=\"1\"\r\nport=\"COM3\"\r\n", "port", "COM3"},
        ValueCase{"AfterLf", "a=\"1\"\nport=\"COM3\"\n", "port", "COM3"},
        ValueCase{"AfterCr", "a=\"1\"\rport=\"COM3\"\r", "port", "COM3"},
        ValueCase{"Missing", "a=\"1\"\r\n", "port", ""},
        ValueCase{"InsideAnotherValue", "identity=\"port=\"COM3\"\"\r\n", "port", ""},
        ValueCase{"LongerKey", "portable=\"1\"\r\nport=\"COM3\"\r\n", "port", "COM3"},
        ValueCase{"WithoutItsQuote", "port=COM3\r\nport=\"COM4\"\r\n", "port", "COM4"},
        ValueCase{"FirstOfTwo", "port=\"COM3\"\r\nport=\"COM4\"\r\n", "port", "COM3"},
        ValueCase{"EmptyValue", "port=\"\"\r\n", "port", ""},
        ValueCase{"WithoutItsEnd", "port=\"COM3\r\nsaved=\"x", "port", "COM3\r\nsaved="},
        ValueCase{"PastAZeroByte", std::string("a=\"1\"") + '\0' + "\r\nport=\"COM3\"\r\n", "port", "COM3"}),
    [](const ::testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.name); });

// Files were always read as text that ends at a zero byte where the values
// that go back into a sensor are concerned; the identity, which never goes
// back, is read from the whole text like the snapshot's own lines.
TEST(SettingsFileParse, StoredValuesEndAtAZeroByteTheIdentityDoesNot) {
  const std::string text = std::string("type=\"Digital Sensor\"\r\naddressInt=\"51\"\r\ncalibration=\"1 2\"\r\n") +
                           '\0' + "\r\nsn=\"SN1\"\r\nidentity=\"ZORVANE Z9DG  398\"\r\n";
  SensorSettings s;
  ASSERT_EQ(SettingsFile::Parse(text, &s, nullptr), kResultOK);
  EXPECT_EQ(s.address, '3');
  EXPECT_EQ(s.calibration, "1 2");
  EXPECT_EQ(s.serialNumber, "");
  EXPECT_EQ(s.identity, "ZORVANE Z9DG  398");

  // The type line after the zero byte does not make a settings file.
  SensorSettings held;
  held.calibration = "held";
  EXPECT_EQ(SettingsFile::Parse(std::string("x") + '\0' + "\r\ntype=\"Digital Sensor\"\r\n", &held, nullptr),
            kErrNotUnderstood);
  EXPECT_EQ(held.calibration, "held");
}

class SettingsFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zorvtest::MakeTempFolder("zorv-settingsfile");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
  zorvtest::TestLog log;
};

// The snapshots and the earlier settings' copies report their own failures;
// the whole-file write says nothing of its own and leaves nothing beside.
TEST_F(SettingsFileWrite, WholeWriteThatCannotBeDoneLeavesNothingAndLogsNothing) {
  const fs::path inMissingFolder = dir / "missing" / "s.txt";
  EXPECT_EQ(SettingsFile(inMissingFolder.string(), log.get()).WriteWhole("text"), -ENOENT);

  // A folder where the file should go: written beside, never put in place.
  const fs::path folder = dir / "taken.txt";
  fs::create_directories(folder / "inside");
  EXPECT_LT(SettingsFile(folder.string(), log.get()).WriteWhole("text"), 0);
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));
  EXPECT_EQ(log.Text(), "");

  // The settings file's own write tells which step failed.
  EXPECT_LT(SettingsFile(folder.string(), log.get()).Write(SensorSettings{}), 0);
  EXPECT_TRUE(log.Has("WriteInfoFile got error ")) << log.Text();
  EXPECT_TRUE(log.Has(" trying to write settings file " + folder.string())) << log.Text();
  EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));
}

TEST_F(SettingsFileWrite, WholeWriteReplacesTheFileAndReadsBack) {
  const fs::path path = dir / "s.txt";
  SensorSettings s;
  s.identity = "ZORVANE Z9DG  398";
  s.address = '7';
  s.calibration = "1 2";
  s.serialNumber = "SN7";
  ASSERT_EQ(SettingsFile(path.string()).WriteWhole("older text"), kResultOK);
  ASSERT_EQ(SettingsFile(path.string()).WriteWhole(SettingsFile::Text(s)), kResultOK);
  EXPECT_EQ(zorvtest::ReadFile(path), SettingsFile::Text(s));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  SensorSettings back;
  ASSERT_EQ(SettingsFile(path.string()).Read(&back), kResultOK);
  EXPECT_EQ(back.identity, s.identity);
  EXPECT_EQ(back.address, s.address);
  EXPECT_EQ(back.calibration, s.calibration);
  EXPECT_EQ(back.calibration2, "");
  EXPECT_EQ(back.serialNumber, s.serialNumber);
}

}  // namespace
