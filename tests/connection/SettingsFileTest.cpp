// The settings file on disk: its exact bytes, reading it back with its
// keys found at the start of their lines, and files that are not ours or are damaged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>

#include "ProductTypes.h"
#include "SensorBench.h"
#include "TempFolder.h"
#include "TextEscape.h"
#include "InstrumentConnection.h"
#include "TestFiles.h"

using namespace zorv;
using namespace zorvtest;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) { return zorvtest::ReadFile(path); }
void Spit(const fs::path& path, const std::string& bytes) { zorvtest::WriteFile(path, bytes); }

const std::string kGoodFile =
    "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n"
    "\r\n"
    "type=\"Digital Sensor\"\r\n"
    "identity=\"ZORVANE Z9DG  398A01\"\r\n"
    "address=\"a\"\r\n"
    "addressInt=\"97\"\r\n"
    "calibration=\"1.0 2.0 3.0\"\r\n"
    "calibration2=\"1 1.39619 2.03054 2.54573 2.9907\"\r\n"
    "sn=\"SN1234\"\r\n";

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zorvtest::MakeTempFolder("zorv-settings");
    ASSERT_FALSE(dir.empty());
    path = dir / "Z9 Zazad Eravo.settings.txt";
    connection.SetInstrumentType(kInstrumentDigitalSensor);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Changes one value the connection holds; the others stay.
  template <typename T>
  void Put(T SensorSettings::*field, const std::type_identity_t<T>& value) {
    SensorSettings held = connection.Settings();
    held.*field = value;
    connection.HoldSettings(held);
  }
  void HoldGoodValues() {
    Put(&SensorSettings::identity, "ZORVANE Z9DG  398A01");
    Put(&SensorSettings::address, 'a');
    Put(&SensorSettings::calibration, "1.0 2.0 3.0");
    Put(&SensorSettings::calibration2, "1 1.39619 2.03054 2.54573 2.9907");
    Put(&SensorSettings::serialNumber, "SN1234");
  }
  void HoldMarkers() {
    Put(&SensorSettings::address, 'q');
    Put(&SensorSettings::calibration, "held");
    Put(&SensorSettings::calibration2, "held2");
    Put(&SensorSettings::serialNumber, "heldSN");
  }
  ResultCode ReadText(const std::string& text) {
    Spit(path, text);
    return connection.ReadInfoFile(path.c_str());
  }
  std::string Cal() { return connection.Settings().calibration; }
  std::string Cal2() { return connection.Settings().calibration2; }
  std::string Sn() { return connection.Settings().serialNumber; }

  fs::path dir;
  fs::path path;
  ScratchLog log;
  InstrumentConnection connection{log.get()};
};

TEST_F(SettingsFile, WrittenByteForByte) {
  HoldGoodValues();
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  EXPECT_EQ(Slurp(path), kGoodFile);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(SettingsFile, AddressCodeIsWrittenSignedAndReadBackAsItsLowByte) {
  HoldGoodValues();
  Put(&SensorSettings::address, static_cast<char>(0xE9));
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  EXPECT_NE(Slurp(path).find("addressInt=\"-23\"\r\n"), std::string::npos);
  Put(&SensorSettings::address, '0');
  ASSERT_EQ(connection.ReadInfoFile(path.c_str()), 1);
  EXPECT_EQ(static_cast<unsigned char>(connection.Settings().address), 0xE9);
}

TEST_F(SettingsFile, RewrittenFromScratch) {
  HoldGoodValues();
  Put(&SensorSettings::calibration, std::string(200, '5'));
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  Put(&SensorSettings::calibration, "1.0 2.0 3.0");
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  EXPECT_EQ(Slurp(path), kGoodFile);
}

TEST_F(SettingsFile, RoundTripRestoresEverythingButTheIdentity) {
  HoldGoodValues();
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  HoldMarkers();
  Put(&SensorSettings::identity, "kept");
  ASSERT_EQ(connection.ReadInfoFile(path.c_str()), 1);
  EXPECT_EQ(connection.Settings().address, 'a');
  EXPECT_EQ(Cal(), "1.0 2.0 3.0");
  EXPECT_EQ(Cal2(), "1 1.39619 2.03054 2.54573 2.9907");
  EXPECT_EQ(Sn(), "SN1234");
  EXPECT_EQ(connection.Settings().identity, "kept");
}

TEST_F(SettingsFile, LongestHeldValuesSurviveTheRoundTrip) {
  HoldGoodValues();
  Put(&SensorSettings::calibration, std::string(kSDICalibrationMax, 'c'));
  Put(&SensorSettings::calibration2, std::string(kSDICalibrationMax, 'd'));
  Put(&SensorSettings::serialNumber, std::string(kSDISerialNumberMax, 's'));
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  HoldMarkers();
  ASSERT_EQ(connection.ReadInfoFile(path.c_str()), 1);
  EXPECT_EQ(Cal(), std::string(kSDICalibrationMax, 'c'));
  EXPECT_EQ(Cal2(), std::string(kSDICalibrationMax, 'd'));
  EXPECT_EQ(Sn(), std::string(kSDISerialNumberMax, 's'));
}

TEST_F(SettingsFile, HeaderIsNotNeededOnReading) {
  const std::string records = kGoodFile.substr(kGoodFile.find("type="));
  ASSERT_EQ(ReadText(records), 1);
  EXPECT_EQ(connection.Settings().address, 'a');
  EXPECT_EQ(Cal(), "1.0 2.0 3.0");
  EXPECT_EQ(Sn(), "SN1234");
}

TEST_F(SettingsFile, AddressComesFromAddressIntOnly) {
  ASSERT_EQ(ReadText("type=\"Digital Sensor\"\r\naddress=\"7\"\r\naddressInt=\"97\"\r\n"), 1);
  EXPECT_EQ(connection.Settings().address, 'a');
  ASSERT_EQ(ReadText("type=\"Digital Sensor\"\r\naddressInt=\" 353\"\r\n"), 1);  // 353 = 256 + 'a'
  EXPECT_EQ(connection.Settings().address, 'a');
}

TEST_F(SettingsFile, WithoutAUsableAddressIntTheAddressIsZero) {
  for (const std::string text : {"type=\"Digital Sensor\"\r\naddress=\"7\"\r\ncalibration=\"1 2\"\r\n",
                                 "type=\"Digital Sensor\"\r\naddressInt=\"x\"\r\ncalibration=\"1 2\"\r\n",
                                 "type=\"Digital Sensor\"\r\naddressInt=\"256\"\r\ncalibration=\"1 2\"\r\n"}) {
    SCOPED_TRACE(zorv::Printable(text));
    HoldMarkers();
    ASSERT_EQ(ReadText(text), 1);
    EXPECT_EQ(connection.Settings().address, '0');
    EXPECT_EQ(Cal(), "1 2");
    EXPECT_EQ(Sn(), "");  // a key that is missing gives an empty value
  }
}

TEST_F(SettingsFile, ValuesAreCutAtTheirCapacity) {
  const std::string text = "type=\"Digital Sensor\"\r\naddressInt=\"48\"\r\ncalibration=\"" + std::string(300, 'c') +
                           "\"\r\ncalibration2=\"" + std::string(257, 'd') + "\"\r\nsn=\"" + std::string(32, 's') +
                           "\"\r\n";
  ASSERT_EQ(ReadText(text), 1);
  EXPECT_EQ(Cal(), std::string(256, 'c'));
  EXPECT_EQ(Cal2(), std::string(256, 'd'));
  EXPECT_EQ(Sn(), std::string(31, 's'));
}

TEST_F(SettingsFile, ValueEndsAtADoubleQuote) {
  ASSERT_EQ(ReadText("type=\"Digital Sensor\"\r\naddressInt=\"48\"\r\ncalibration=\"1.0 2\"0 3.0\"\r\n"), 1);
  EXPECT_EQ(Cal(), "1.0 2");
}

// A key counts only at the start of a line, followed by =". Its characters
// inside another value must not be taken for it: on a restore from the file
// that text would be written into the sensor.
struct LookAlike {
  const char* name;
  const char* identity;
  const char* calibration;
};

const LookAlike kLookAlikes[] = {
    {"SerialNumberInsideTheIdentity", "ZORVANE snow  398", "1.0 2.0 3.0"},
    {"SerialNumberKeyInsideTheIdentity", "ZORVANE sn=\"X1\" 398", "1.0 2.0 3.0"},
    {"AddressKeyInsideTheIdentity", "addressInt=\"49\" 398", "1.0 2.0 3.0"},
    {"CalibrationKeyInsideTheIdentity", "calibration=\"9\"  398", "1.0 2.0 3.0"},
    {"SecondCalibrationInsideTheIdentity", "calibration2  398", "1.0 2.0 3.0"},
    {"SerialNumberKeyInsideTheCalibration", "ZORVANE Z9DG  398A01", "1.0 sn=2.0 3.0"},
    {"AddressInsideTheCalibration", "ZORVANE Z9DG  398A01", "addressInt 2.0 3.0"},
};

class SettingsFileLookAlike : public SettingsFile, public ::testing::WithParamInterface<LookAlike> {};

TEST_P(SettingsFileLookAlike, ReadsBackEveryValueAsWritten) {
  HoldGoodValues();
  Put(&SensorSettings::identity, GetParam().identity);
  Put(&SensorSettings::calibration, GetParam().calibration);
  ASSERT_EQ(connection.WriteInfoFile(path.c_str()), 1);
  HoldMarkers();
  ASSERT_EQ(connection.ReadInfoFile(path.c_str()), 1);
  EXPECT_EQ(connection.Settings().address, 'a');
  EXPECT_EQ(Cal(), GetParam().calibration);
  EXPECT_EQ(Cal2(), "1 1.39619 2.03054 2.54573 2.9907");
  EXPECT_EQ(Sn(), "SN1234");
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsFileLookAlike, ::testing::ValuesIn(kLookAlikes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, TypeLineOnlyInsideAnotherValueIsNotOurFile) {
  HoldMarkers();
  EXPECT_EQ(ReadText("identity=\"type=\"Digital Sensor\"\"\r\naddressInt=\"49\"\r\nsn=\"S\"\r\n"),
            kErrNotUnderstood);
  EXPECT_EQ(ReadText("xtype=\"Digital Sensor\"\r\naddressInt=\"49\"\r\n"), kErrNotUnderstood);
  EXPECT_EQ(Sn(), "heldSN");
}

// Files written by earlier versions, and files with LF or CR line ends, read
// the same as before.
TEST_F(SettingsFile, KeysAtLineStartWithAnyLineEnd) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(end);
    std::string text = kGoodFile;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) {
      text.replace(at, 2, end);
    }
    HoldMarkers();
    ASSERT_EQ(ReadText(text), 1);
    EXPECT_EQ(connection.Settings().address, 'a');
    EXPECT_EQ(Cal(), "1.0 2.0 3.0");
    EXPECT_EQ(Cal2(), "1 1.39619 2.03054 2.54573 2.9907");
    EXPECT_EQ(Sn(), "SN1234");
  }
}

TEST_F(SettingsFile, MissingFileIsMinus102) {
  HoldMarkers();
  EXPECT_EQ(connection.ReadInfoFile((dir / "absent.txt").c_str()), kErrFileNotFound);
  EXPECT_EQ(Cal(), "held");
}

TEST_F(SettingsFile, FolderInsteadOfAFileIsAccessDenied) {
  EXPECT_EQ(connection.ReadInfoFile(dir.c_str()), kErrFileAccessDenied);
}

TEST_F(SettingsFile, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  Spit(path, kGoodFile);
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(connection.ReadInfoFile(path.c_str()), kErrFileAccessDenied);
}

TEST_F(SettingsFile, MissingPathIsMinus10) {
  EXPECT_EQ(connection.ReadInfoFile(nullptr), kErrMissingArgument);
  EXPECT_EQ(connection.ReadInfoFile(""), kErrMissingArgument);
  EXPECT_EQ(connection.WriteInfoFile(nullptr), kErrMissingArgument);
  EXPECT_EQ(connection.WriteInfoFile(""), kErrMissingArgument);
}

TEST_F(SettingsFile, OtherInstrumentTypesTouchNoFile) {
  Spit(path, kGoodFile);
  HoldMarkers();
  connection.SetInstrumentType(kInstrumentVCD);
  EXPECT_EQ(connection.ReadInfoFile(path.c_str()), -13);
  EXPECT_EQ(Cal(), "held");
  const fs::path other = dir / "other.txt";
  EXPECT_EQ(connection.WriteInfoFile(other.c_str()), -13);
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SettingsFile, FileWithoutTheTypeLineIsRefused) {
  std::string text = kGoodFile;
  text.replace(text.find("type=\"Digital Sensor\""), 21, "type=\"Digital Logger\"");
  HoldMarkers();
  EXPECT_EQ(ReadText(text), kErrNotUnderstood);
  EXPECT_EQ(Cal(), "held");
  EXPECT_EQ(ReadText(""), kErrNotUnderstood);
  EXPECT_EQ(ReadText(std::string(1000, '\xff')), kErrNotUnderstood);
}

// A file cut short anywhere (an old crash, a copy that stopped) is either
// refused or gives values that were whole in the file: never a value that
// lost its end.
TEST_F(SettingsFile, FileCutShortNeverYieldsACutValue) {
  for (std::size_t n = 0; n < kGoodFile.size(); ++n) {
    SCOPED_TRACE(n);
    HoldMarkers();
    const ResultCode r = ReadText(kGoodFile.substr(0, n));
    ASSERT_TRUE(r == 1 || r == kErrNotUnderstood) << r;
    if (r != 1) {
      EXPECT_EQ(Cal(), "held");
      continue;
    }
    EXPECT_TRUE(connection.Settings().address == 'a' || connection.Settings().address == '0');
    EXPECT_TRUE(Cal() == "1.0 2.0 3.0" || Cal().empty()) << Cal();
    EXPECT_TRUE(Cal2() == "1 1.39619 2.03054 2.54573 2.9907" || Cal2().empty()) << Cal2();
    EXPECT_TRUE(Sn() == "SN1234" || Sn().empty()) << Sn();
  }
}

TEST_F(SettingsFile, ZeroByteEndsTheText) {
  std::string text = kGoodFile;
  text[text.find("2.0 3.0")] = '\0';
  HoldMarkers();
  EXPECT_EQ(ReadText(text), kErrNotUnderstood);  // the calibration lost its end
  text = kGoodFile;
  text[text.find("sn=")] = '\0';
  ASSERT_EQ(ReadText(text), 1);
  EXPECT_EQ(Cal(), "1.0 2.0 3.0");
  EXPECT_EQ(Sn(), "");
}

TEST_F(SettingsFile, HugeFileIsNotASettingsFile) {
  Spit(path, kGoodFile + std::string((2 << 20), ' '));
  EXPECT_EQ(connection.ReadInfoFile(path.c_str()), kErrNotUnderstood);
}

TEST_F(SettingsFile, UnopenableFileGivesTheSystemError) {
  HoldGoodValues();
  const fs::path inMissingFolder = dir / "missing" / "settings.txt";
  EXPECT_EQ(connection.WriteInfoFile(inMissingFolder.c_str()), -ENOENT);
  EXPECT_TRUE(log.Has("WriteInfoFile got error 2 trying to open settings file " + inMissingFolder.string()));
}

// A disk that fills while the file is written must leave the previous file
// as it was, not a truncated one.
TEST_F(SettingsFile, FailedWriteLeavesThePreviousFileWhole) {
  Spit(path, kGoodFile);
  HoldGoodValues();
  Put(&SensorSettings::calibration, std::string(250, '9'));

  struct sigaction ignore {};
  struct sigaction previousAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 100;  // the header and a few lines fit, the calibration does not
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ResultCode r = connection.WriteInfoFile(path.c_str());
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::sigaction(SIGXFSZ, &previousAction, nullptr);

  EXPECT_EQ(r, -EFBIG);
  EXPECT_EQ(Slurp(path), kGoodFile);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

}  // namespace
