// The engine layers together against the simulated device chain: the comm
// device connection, the sensor's settings through SDI-12 and the settings
// file, the loader host erasing and programming the sensor's flash, and the
// sensor's own verdict on what was programmed.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "CarriedImage.h"
#include "EngineChain.h"

using namespace zorv;

namespace {

using integ::EngineChain;
using zorvsim::SimOptions;
using zorvsim::SimReport;

// The carried image: two segments, each "@" and five address digits, then two
// hex digits a byte; and the 16 vector words.
constexpr std::uint32_t kImageSegments = 2;
constexpr std::uint32_t kSegmentHeaderChars = 6;
constexpr std::uint32_t kImageBytes =
    (zorv::kCarriedImageLength - kImageSegments * kSegmentHeaderChars) / 2 + 2 * zorv::kVectorCount;
// The sensor's main flash below its loader, in segments.
constexpr std::uint32_t kMainSegments =
    (zorvsim::kLoaderAreaStart - zorvsim::kMainStart) / zorvsim::kMainSegmentSize;

class EngineOnSim : public ::testing::Test {
 protected:
  void StartChain(const SimOptions& options) {
    std::string why;
    ASSERT_TRUE(chain_.Start(options, &why)) << why;
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "%s", chain_.Diagnostics().c_str());
  }

  // Connects and takes the port over for the loader as the update does.
  void ConnectAndHandOff() {
    zorv::InstrumentInfo info;
    ASSERT_EQ(chain_.Connect(&info), zorv::kResultOK);
    chain_.HandOff();
  }

  // Erase information memory and main flash, upload the carried image and
  // write the vectors, with the loader layout of the image's row. Without
  // eraseMain the main flash keeps what it held.
  ::testing::AssertionResult EraseAndProgram(bool eraseMain = true) {
    zorv::InstrumentInfo layout;
    LoaderHost& host = chain_.Host();
    zorv::FillInstrumentInfo(host.ImageType(), integ::kPrepVersion, layout);
    ResultCode r = host.EraseInfo(layout.infoStart, layout.infoSegments, layout.infoSegmentSize,
                                     layout.longAddresses);
    if (r <= 0) return ::testing::AssertionFailure() << "BSLEraseINFO " << r;
    if (eraseMain) {
      r = host.EraseFlash(layout.flashStart, layout.flashEnd, layout.longAddresses);
      if (r <= 0) return ::testing::AssertionFailure() << "BSLEraseFlash " << r;
    }
    DelayMs(integ::kPauseBeforeUploadMs);
    r = host.SendFirmware(layout.longAddresses);
    if (r <= 0) return ::testing::AssertionFailure() << "BSLSendFirmware " << r;
    // 0 would mean the loader never acknowledged the vectors.
    r = host.SendVectors();
    if (r <= 0) return ::testing::AssertionFailure() << "BSLSendVectors " << r;
    return ::testing::AssertionSuccess();
  }

  // The sensor restarted once into firmware that is exactly the carried
  // image and passes its own check.
  static void ExpectImageInPlace(const SimReport& r) {
    EXPECT_EQ(r.sensorState, "firmware");
    EXPECT_EQ(r.restarts, 1u);
    EXPECT_TRUE(r.imageGiven);
    EXPECT_TRUE(r.flashMatchesImage) << r.imageMismatches << " bytes differ, first at " << r.firstMismatch;
    EXPECT_EQ(r.imageBytesCompared, kImageBytes);
    EXPECT_TRUE(r.selfCheckGood);
    EXPECT_EQ(r.corruptedBytes, 0u);
  }

  EngineChain chain_;
};

// ------------------------------------------------------------------ comm device

struct DeviceCase {
  const char* name;
  zorvsim::CommKind kind;
  const char* version;
  int battery;
  LoggerType typeCode;
  std::int32_t versionNumber;
  zorv::InstrumentType row;
  const char* displayName;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class ConnectIdentify : public EngineOnSim, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(ConnectIdentify, IdentifiesReadsBatteryAndLetsGo) {
  const DeviceCase& c = GetParam();
  SimOptions o;
  o.commKind = c.kind;
  o.commVersion = c.version;
  o.battery = c.battery;
  ASSERT_NO_FATAL_FAILURE(StartChain(o));

  zorv::InstrumentInfo info;
  ASSERT_EQ(chain_.Connect(&info), zorv::kResultOK);
  InstrumentConnection& connection = chain_.Proto();
  EXPECT_EQ(connection.DeviceIdentity().typeCode, c.typeCode);
  EXPECT_EQ(connection.DeviceIdentity().versionNumber, c.versionNumber);
  EXPECT_EQ(info.typeRow, c.row);
  EXPECT_STREQ(info.displayName, c.displayName);
  EXPECT_EQ(info.versionNumber, c.versionNumber);
  EXPECT_TRUE(info.versionSupported);

  std::int32_t percent = -1;
  EXPECT_EQ(connection.CheckBattery(&percent), zorv::kResultOK);
  EXPECT_EQ(percent, c.battery);

  EXPECT_EQ(connection.Disconnect(), zorv::kResultOK);
  EXPECT_FALSE(connection.Device().IsConnected());
  EXPECT_TRUE(chain_.Sim().WaitFor([](const SimReport& r) { return r.hostCloses == 1; }, 2000))
      << "the simulator never saw the port closed";
  const SimReport r = chain_.Report();
  EXPECT_EQ(r.hostSdi12Commands, 0u);
  EXPECT_EQ(r.refusals, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ConnectIdentify,
    ::testing::Values(DeviceCase{"Vcd", zorvsim::CommKind::Vcd, "1.07", 47, zorv::kLoggerVCD, 107,
                                 zorv::kInstrumentVCD, "VCD"},
                      DeviceCase{"Quickhand", zorvsim::CommKind::Quickhand, "1.23", 9, zorv::kLoggerQH, 123,
                                 zorv::kInstrumentQuickhand, "Quickhand"}),
    [](const ::testing::TestParamInfo<DeviceCase>& p) { return std::string(p.param.name); });

// A run that died without its clean-up leaves the comm device in whatever
// mode it had put it in, with the sensor in its firmware or its loader
// behind it. The connection must find the device all the same, and must not
// send the command-mode byte to a device that answered at once.
struct LeftInMode {
  const char* name;
  zorvsim::CommMode mode;
  zorvsim::SensorState sensor;
  bool controlByteSent;
};

class ConnectAfterDeadRun : public EngineOnSim, public ::testing::WithParamInterface<LeftInMode> {};

TEST_P(ConnectAfterDeadRun, FindsTheCommDeviceAndLeavesTheSensorAsItWas) {
  const LeftInMode& c = GetParam();
  SimOptions o;
  o.commStartMode = c.mode;
  o.sensorStart = c.sensor;
  ASSERT_NO_FATAL_FAILURE(StartChain(o));
  const std::string stateBefore = chain_.Report().sensorState;

  zorv::InstrumentInfo info;
  ASSERT_EQ(chain_.Connect(&info), zorv::kResultOK);
  EXPECT_EQ(chain_.Proto().DeviceIdentity().typeCode, zorv::kLoggerVCD);
  const SimReport r = chain_.Report();
  EXPECT_EQ(r.commMode, "command");
  EXPECT_EQ(r.sensorState, stateBefore);  // nothing on the way reached the loader as a command
  std::size_t controls = 0;
  for (const auto& e : r.transcript) controls += e.from == "host" && e.channel == "control" && e.text == "`";
  EXPECT_EQ(controls, c.controlByteSent ? 1u : 0u);
  EXPECT_EQ(chain_.Proto().Disconnect(), zorv::kResultOK);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ConnectAfterDeadRun,
    ::testing::Values(
        LeftInMode{"CommandMode", zorvsim::CommMode::Command, zorvsim::SensorState::Firmware, false},
        LeftInMode{"Sdi12_Firmware", zorvsim::CommMode::Sdi12, zorvsim::SensorState::Firmware, true},
        LeftInMode{"Transparent_Firmware", zorvsim::CommMode::Transparent, zorvsim::SensorState::Firmware, true},
        LeftInMode{"Transparent_LoaderWaiting", zorvsim::CommMode::Transparent,
                   zorvsim::SensorState::LoaderWaiting, true},
        LeftInMode{"Transparent_LoaderActive", zorvsim::CommMode::Transparent, zorvsim::SensorState::LoaderActive,
                   true}),
    [](const ::testing::TestParamInfo<LeftInMode>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------------ settings

// The snapshot goes to the file and comes back from it in a later session,
// after the sensor's values were changed in between: only the file can put
// them back.
TEST_F(EngineOnSim, SettingsSavedToFileComeBackInALaterSession) {
  SimOptions o;
  o.sensorType = 'y';  // a type whose second calibration is written back too
  o.calibration = "0.731 -2.400000e+01 1.800000e+02 0.000000e+00 21.0 7.5";
  o.calibration2 = "1 1.5 2.25 3.125";
  o.serialNumber = "HX-0001234";
  ASSERT_NO_FATAL_FAILURE(StartChain(o));

  zorv::InstrumentInfo info;
  ASSERT_EQ(chain_.Connect(&info), zorv::kResultOK);
  chain_.ToSensor();
  const std::string path = chain_.SettingsPath();
  ASSERT_EQ(chain_.Proto().SaveSettings(path.c_str()), zorv::kResultOK);

  Sdi12Sensor& sdi = chain_.Sdi();
  EXPECT_EQ(sdi.Settings().address, '0');
  EXPECT_EQ(sdi.Settings().type, 'y');
  EXPECT_EQ(sdi.Settings().version, 390u);
  EXPECT_STREQ(sdi.Settings().identity.c_str(), "ZORVANE HX-1  390");
  EXPECT_EQ(sdi.Settings().calibration, o.calibration);
  EXPECT_EQ(sdi.Settings().calibration2, o.calibration2);
  EXPECT_EQ(sdi.Settings().serialNumber, o.serialNumber);

  for (const char* change : {"?X50.1 0.2 0.3!", "?Xb9 9 9!", "?X#HX-9999999!"}) {
    char answer[zorv::kSDIAnswerBufferSize] = {};
    std::uint32_t size = sizeof answer;
    ASSERT_GT(sdi.SendCommand(change, answer, &size, nullptr), 0) << change;
    EXPECT_NE(std::string(answer).find("OK"), std::string::npos) << change << " answered " << answer;
  }
  SimReport r = chain_.Report();
  ASSERT_EQ(r.calibration, "0.1 0.2 0.3");
  ASSERT_EQ(r.calibration2, "9 9 9");
  ASSERT_EQ(r.serialNumber, "HX-9999999");

  chain_.NewConnection();
  ASSERT_EQ(chain_.Connect(&info), zorv::kResultOK);
  chain_.ToSensor();
  EXPECT_EQ(chain_.Proto().RestoreSettings(path.c_str()), zorv::kResultOK);
  EXPECT_EQ(chain_.Finish(), zorv::kResultOK);

  r = chain_.Report();
  EXPECT_EQ(r.address, '0');
  EXPECT_EQ(r.sensorType, 'y');
  EXPECT_EQ(r.calibration, o.calibration);
  EXPECT_EQ(r.calibration2, o.calibration2);
  EXPECT_EQ(r.serialNumber, o.serialNumber);
}

// ------------------------------------------------------------------ loader

struct LoaderCase {
  const char* name;
  zorvsim::SensorState start;
  ResultCode check;  // what Probe finds after "]"
  bool mustStart;    // the loader still has to be started through SDI-12
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderReach : public EngineOnSim, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderReach, CheckTellsTheLoaderStateAndAttachReachesIt) {
  const LoaderCase& c = GetParam();
  SimOptions o;
  o.sensorStart = c.start;
  ASSERT_NO_FATAL_FAILURE(StartChain(o));
  ASSERT_NO_FATAL_FAILURE(ConnectAndHandOff());
  EXPECT_TRUE(chain_.Host().Connected());

  EXPECT_EQ(chain_.ProbeLoader(), c.check);
  if (c.mustStart) {
    chain_.ToSensor();
    EXPECT_EQ(chain_.Sdi().StartLoader(), zorv::kResultOK);
  }
  EXPECT_EQ(chain_.Host().Attach(), zorv::kResultOK);
  SimReport r = chain_.Report();
  EXPECT_EQ(r.sensorState, "loader-active");
  EXPECT_EQ(r.commMode, "transparent");

  // Attached means the loader takes framed commands over the connection's port.
  EXPECT_GT(chain_.Host().SendAddress(0x8000, false), 0);
  r = chain_.Report();
  EXPECT_EQ(r.hostLoaderFrames, 1u);
  EXPECT_EQ(r.badFrames, 0u);

  chain_.Host().LeaveLine();
  EXPECT_FALSE(chain_.Host().Connected());
  EXPECT_TRUE(chain_.Proto().Port().IsOpen()) << "leaving the line closed the connection's port";
  EXPECT_EQ(chain_.Finish(), zorv::kResultOK);
}

INSTANTIATE_TEST_SUITE_P(
    SensorStates, LoaderReach,
    ::testing::Values(LoaderCase{"RunningFirmware", zorvsim::SensorState::Firmware, zorv::kErrNoAnswer, true},
                      LoaderCase{"LoaderWaiting", zorvsim::SensorState::LoaderWaiting, zorv::kErrLoaderWaiting, true},
                      LoaderCase{"LoaderActive", zorvsim::SensorState::LoaderActive, zorv::kErrLoaderActive, false}),
    [](const ::testing::TestParamInfo<LoaderCase>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------------ programming

// A sensor an interrupted update left in its loader, its old firmware still
// in flash: erase, program, restart, and the sensor's check says good.
TEST_F(EngineOnSim, ProgrammedImageIsExactAndPassesTheSensorsCheck) {
  SimOptions o;
  o.sensorStart = zorvsim::SensorState::LoaderActive;
  ASSERT_NO_FATAL_FAILURE(StartChain(o));
  SimReport r = chain_.Report();
  ASSERT_FALSE(r.flashMatchesImage);
  ASSERT_TRUE(r.selfCheckGood) << "the factory firmware should pass its check";

  ASSERT_NO_FATAL_FAILURE(ConnectAndHandOff());
  ASSERT_EQ(chain_.ProbeLoader(), zorv::kErrLoaderActive);
  ASSERT_EQ(chain_.Host().Attach(), zorv::kResultOK);
  ASSERT_TRUE(EraseAndProgram());
  EXPECT_EQ(chain_.CheckNewFirmware(), zorv::kResultOK);
  EXPECT_EQ(chain_.Finish(), zorv::kResultOK);

  r = chain_.Report();
  ExpectImageInPlace(r);
  EXPECT_EQ(r.infoSegmentsErased, 3u);
  EXPECT_EQ(r.mainSegmentsErased, kMainSegments) << "the whole main flash below the loader";
  EXPECT_EQ(r.badFrames, 0u);
  EXPECT_EQ(r.firmwareVersion, "398");
}

// One "W" frame damaged on its way to the loader: the loader refuses it, the
// host sends the block again from its address and the image still ends whole.
TEST_F(EngineOnSim, DamagedWriteFrameIsRefusedAndSentAgain) {
  SimOptions o;
  o.sensorStart = zorvsim::SensorState::LoaderActive;
  zorvsim::FaultRule damage;
  damage.action = zorvsim::FaultAction::Corrupt;
  damage.channel = zorvsim::Channel::Loader;
  damage.command = "W";
  damage.skip = 60;  // well inside the first segment's blocks
  damage.times = 1;
  o.faults.push_back(damage);
  ASSERT_NO_FATAL_FAILURE(StartChain(o));

  ASSERT_NO_FATAL_FAILURE(ConnectAndHandOff());
  ASSERT_EQ(chain_.ProbeLoader(), zorv::kErrLoaderActive);
  ASSERT_EQ(chain_.Host().Attach(), zorv::kResultOK);
  ASSERT_TRUE(EraseAndProgram());
  EXPECT_EQ(chain_.CheckNewFirmware(), zorv::kResultOK);
  EXPECT_EQ(chain_.Finish(), zorv::kResultOK);

  const SimReport r = chain_.Report();
  ASSERT_EQ(r.faultsFired.size(), 1u);
  EXPECT_EQ(r.faultsFired[0].rfind("corrupt:loader:W", 0), 0u) << r.faultsFired[0];
  EXPECT_EQ(r.badFrames, 1u);
  ExpectImageInPlace(r);
}

// Programming over the old firmware without erasing it first: the loader
// takes every write, but flash can only lose bits, and the restarted sensor
// reports its firmware corrupt.
TEST_F(EngineOnSim, ProgrammingOverUnerasedFlashIsReportedCorrupt) {
  SimOptions o;
  o.sensorStart = zorvsim::SensorState::LoaderActive;
  ASSERT_NO_FATAL_FAILURE(StartChain(o));

  ASSERT_NO_FATAL_FAILURE(ConnectAndHandOff());
  ASSERT_EQ(chain_.ProbeLoader(), zorv::kErrLoaderActive);
  ASSERT_EQ(chain_.Host().Attach(), zorv::kResultOK);
  ASSERT_TRUE(EraseAndProgram(false));
  EXPECT_EQ(chain_.CheckNewFirmware(), zorv::kErrSDIFirmwareCorrupt);
  EXPECT_EQ(chain_.Finish(), zorv::kResultOK);

  const SimReport r = chain_.Report();
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_GT(r.corruptedBytes, 0u);
  EXPECT_FALSE(r.flashMatchesImage);
  EXPECT_FALSE(r.selfCheckGood);
}

// ------------------------------------------------------------------ whole update

struct SensorCase {
  const char* name;
  char type;
  char address;
  const char* calibration;
  const char* calibration2;
  const char* serialNumber;
};

void PrintTo(const SensorCase& c, std::ostream* os) { *os << c.name; }

class CompleteUpdate : public EngineOnSim, public ::testing::WithParamInterface<SensorCase> {};

// Connect, save, invoke, attach, erase, program, vectors, check, restore:
// the image ends in flash and the settings the erase wiped are back.
TEST_P(CompleteUpdate, EndsWithTheImageAndTheOriginalSettings) {
  const SensorCase& c = GetParam();
  SimOptions o;
  o.sensorType = c.type;
  o.address = c.address;
  o.calibration = c.calibration;
  o.calibration2 = c.calibration2;
  o.serialNumber = c.serialNumber;
  ASSERT_NO_FATAL_FAILURE(StartChain(o));

  ASSERT_NO_FATAL_FAILURE(ConnectAndHandOff());
  std::int32_t percent = -1;
  EXPECT_EQ(chain_.Proto().CheckBattery(&percent), zorv::kResultOK);
  EXPECT_EQ(chain_.ProbeLoader(), zorv::kErrNoAnswer) << "running firmware does not answer on the loader's line";

  chain_.ToSensor();
  const std::string path = chain_.SettingsPath();
  ASSERT_EQ(chain_.Proto().SaveSettings(path.c_str()), zorv::kResultOK);
  Sdi12Sensor& sdi = chain_.Sdi();
  ASSERT_EQ(sdi.Settings().address, c.address);
  const zorv::SensorType savedType = sdi.Settings().type;
  ASSERT_EQ(savedType, c.type);

  ASSERT_EQ(sdi.StartLoader(), zorv::kResultOK);
  ASSERT_EQ(chain_.Host().Attach(), zorv::kResultOK);
  ASSERT_TRUE(EraseAndProgram());
  ASSERT_EQ(chain_.CheckNewFirmware(), zorv::kResultOK);

  // The information memory erase took the settings with it, so what follows
  // is the restore's doing.
  SimReport r = chain_.Report();
  EXPECT_EQ(r.address, '0');
  EXPECT_EQ(r.calibration, "");
  EXPECT_EQ(r.serialNumber, "");

  EXPECT_EQ(chain_.Proto().RestoreSettings(path.c_str()), zorv::kResultOK);
  EXPECT_EQ(sdi.WriteType(savedType), zorv::kResultOK);
  EXPECT_EQ(chain_.Finish(), zorv::kResultOK);

  r = chain_.Report();
  ExpectImageInPlace(r);
  EXPECT_EQ(r.firmwareVersion, "398");
  EXPECT_EQ(r.address, c.address);
  EXPECT_EQ(r.sensorType, c.type);
  EXPECT_EQ(r.calibration, c.calibration);
  EXPECT_EQ(r.calibration2, c.calibration2);
  EXPECT_EQ(r.serialNumber, c.serialNumber);
  EXPECT_EQ(r.badFrames, 0u);
  EXPECT_EQ(r.commMode, "command");
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, CompleteUpdate,
    ::testing::Values(SensorCase{"Z9AtAddress3", 'u', '3', "0.498 -1.310000e+02 2.620000e+02 0.000000e+00 23.0 8.5", "",
                                 "Z9-0077001"},
                      SensorCase{"HX1WithSecondCalibration", 'y', 'b',
                                 "0.731 -2.400000e+01 1.800000e+02 0.000000e+00 21.0 7.5", "1 1.5 2.25 3.125",
                                 "HX-0001234"}),
    [](const ::testing::TestParamInfo<SensorCase>& p) { return std::string(p.param.name); });

}  // namespace
