/*
 * Tests the connection layer against a pseudo-terminal peer that replies to scripted commands.
 * Each test scripts the reply to "get -ver" and sometimes other commands, calls Connect on the
 * peer's slave path, then checks the result code, the identity the connection holds, the
 * InstrumentInfo filled for the caller, the log text and whether the port stayed open. The fixture
 * builds log, peer and connection in declaration order, so the connection is built with a log
 * handle that already exists. Argument checks, refused devices, loader answers, battery reads and
 * port release on Disconnect and destruction are covered in turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProductTypes.h"
#include "PtyPeer.h"
#include "TestLog.h"
#include "InstrumentConnection.h"

using namespace zorv;
using namespace zorvtest;

namespace {

// Sent() counts these exact strings, trailing carriage return included, in everything the peer
// received.
constexpr const char* kGetVer = "get -ver\r";
constexpr const char* kGetBatt = "get -batt\r";

class ConnectionOverPty : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp ends the test before it touches any port.
  void SetUp() override { ASSERT_TRUE(peer.Ok()); }
  // Every fixture test passes 2 and 3; RejectedOptionsAreLogged shows 13 in the third place is
  // refused.
  ResultCode Connect() { return zp.Connect(peer.SlavePath().c_str(), 2, 3, &info); }
  // The port counts as released when a second SerialPort can open the same path, which Open
  // reports as 1.
  bool PortIsFree() {
    SerialPort other(nullptr);
    return other.Open(peer.SlavePath().c_str(), 9600) == 1;
  }
  // A command sent twice counts 2, so this catches duplicate sends as well as missing ones.
  std::size_t Sent(const std::string& command) const { return CountOf(peer.Received(), command); }

  // Declared before zp so the log exists when zp is built with its handle.
  TestLog log{kLogTrace};
  PtyPeer peer;
  InstrumentConnection zp{log.get()};
  InstrumentInfo info{};
};

TEST_F(ConnectionOverPty, ConstructionOwnsBothLayers) {
  // Both layers talk over the connection's one port, and the sensor reads
  // into and writes from the connection's settings.
  EXPECT_EQ(&zp.Device().Port(), &zp.Port());
  EXPECT_EQ(&zp.Sensor().Settings(), &zp.Settings());
  EXPECT_EQ(zp.Device().Log(), log.get());
  EXPECT_EQ(zp.DeviceIdentity().typeCode, kLoggerNone);
  EXPECT_EQ(zp.DeviceIdentity().versionNumber, 0);
}

TEST_F(ConnectionOverPty, MissingArgumentsTouchNoPort) {
  // The peer is started so that an open would be answered; an empty Received() then proves nothing
  // was written.
  peer.On(kGetVer, "\rVCD 1.05\r>").Start();
  EXPECT_EQ(zp.Connect("", 2, 3, &info), kErrMissingArgument);
  EXPECT_EQ(zp.Connect(nullptr, 2, 3, &info), kErrMissingArgument);
  EXPECT_EQ(zp.Connect(peer.SlavePath().c_str(), 2, 3, nullptr), kErrMissingArgument);
  EXPECT_FALSE(zp.Port().IsOpen());
  EXPECT_EQ(peer.Received(), "");
}

TEST_F(ConnectionOverPty, PortNameLongerThanTheLinkRecordIsRefused) {
  // The "/dev/" prefix plus kLinkPortNameField characters makes the name five characters longer
  // than the field, and Connect refuses it before opening.
  const std::string longName = "/dev/" + std::string(kLinkPortNameField, 'x');
  EXPECT_EQ(zp.Connect(longName.c_str(), 2, 3, &info), kErrArgumentRange);
  EXPECT_FALSE(zp.Port().IsOpen());
}

TEST_F(ConnectionOverPty, RejectedOptionsAreLogged) {
  // The log line carries the numeric code -11 of the failed configuration step.
  EXPECT_EQ(zp.Connect(peer.SlavePath().c_str(), 2, 13, &info), kErrArgumentRange);
  EXPECT_TRUE(log.Has("ZPConnect received error -11 trying to configure VADRO_Prototcol"));
  EXPECT_FALSE(zp.Port().IsOpen());
}

TEST_F(ConnectionOverPty, VcdConnectsAndIsIdentified) {
  peer.On(kGetVer, "\rVCD 1.05\r>").Start();
  EXPECT_EQ(Connect(), 1);
  EXPECT_EQ(zp.DeviceIdentity().typeCode, kLoggerVCD);
  // The answer "VCD 1.05" gives 105, and "QH 1.23" later gives 123.
  EXPECT_EQ(zp.DeviceIdentity().versionNumber, 105);
  EXPECT_EQ(info.typeRow, kInstrumentVCD);
  EXPECT_EQ(info.versionNumber, 105);
  EXPECT_TRUE(info.versionSupported);
  EXPECT_STREQ(info.versionText, "VCD 1.05");
  EXPECT_TRUE(zp.Device().IsConnected());
  EXPECT_EQ(Sent(kGetVer), 1u);  // the identification of the login is complete: DeviceSettings sends nothing
  EXPECT_TRUE(log.Has("Zorv_protocol: ZPConnect successfully connected to device"));
}

TEST_F(ConnectionOverPty, QuickhandAnswersItsHardwareRevision) {
  // The update run's check: "get -hver" through the command layer after the connect.
  peer.On(kGetVer, "\rQH 1.23\r>").On("get -hver\r", "\r  B\r>").Start();
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(zp.DeviceIdentity().typeCode, kLoggerQH);
  EXPECT_EQ(zp.DeviceIdentity().versionNumber, 123);
  char answer[32];
  std::uint32_t size = sizeof answer;
  std::uint32_t elapsed = 0;
  // Command returns the count of bytes read up to the '>' prompt: "\r  B\r>" is 6 bytes.
  EXPECT_EQ(zp.Device().Command("get -hver\r", '>', kHardwareRevisionTimeLimitMs, answer, &size, &elapsed), 6);
  EXPECT_STREQ(answer, "\r  B\r>");
}

TEST_F(ConnectionOverPty, UnsupportedVersionLeavesTheHeldRecord) {
  peer.On(kGetVer, "\rTR70 1.02\r>").Start();
  // A marker record set before Connect shows that a refused version leaves the held identity as it
  // was.
  SettingsRecord held;
  held.typeCode = 99;
  held.versionNumber = 4242;
  zp.SetDeviceIdentity(held);
  EXPECT_EQ(Connect(), kErrNotSupported);
  EXPECT_EQ(zp.DeviceIdentity().typeCode, 99);
  EXPECT_EQ(zp.DeviceIdentity().versionNumber, 4242);
  EXPECT_TRUE(log.Has("Zorv_protocol: ZPConnect this firmware version is not supported"));
  // The caller releases the port.
  EXPECT_EQ(zp.Disconnect(), 1);
  EXPECT_TRUE(PortIsFree());
}

TEST_F(ConnectionOverPty, UnknownTypeWordIsNotSupported) {
  peer.On(kGetVer, "\rABC 2.00\r>").Start();
  EXPECT_EQ(Connect(), kErrNotSupported);
  EXPECT_TRUE(log.Has("ZPConnect this device must not be supported"));
}

TEST_F(ConnectionOverPty, UnreadableIdentificationIsNotSupported) {
  peer.On(kGetVer, "\rhello\r>").Start();
  EXPECT_EQ(Connect(), kErrNotSupported);
  EXPECT_TRUE(log.Has("ZPConnect this device must not be supported"));
  EXPECT_FALSE(zp.Port().IsOpen());
}

TEST_F(ConnectionOverPty, LineEchoingTheIdentificationIsNotSupported) {
  // The peer answers with the command itself; the login's error -32 is reported as not supported,
  // without the generic "received error" line.
  peer.On(kGetVer, kGetVer).Start();
  EXPECT_EQ(Connect(), kErrNotSupported);
  EXPECT_TRUE(log.Has("DeviceLogin failed with error -32"));
  EXPECT_TRUE(log.Has("ZPConnect this device must not be supported"));
  EXPECT_FALSE(log.Has("ZPConnect received error"));
  EXPECT_FALSE(zp.Port().IsOpen());
}

TEST_F(ConnectionOverPty, BusyPortIsPassedOn) {
  if (!PtyPeer::SecondOpenRefused()) GTEST_SKIP() << "this platform does not refuse a second open";
  SerialPort holder(nullptr);
  ASSERT_EQ(holder.Open(peer.SlavePath().c_str(), 9600), 1);
  EXPECT_EQ(Connect(), kErrPortBusy);
  EXPECT_TRUE(log.Has("ZPConnect received error -5 trying to connect to device"));
}

TEST_F(ConnectionOverPty, SilentDeviceCouldNotConnect) {
  peer.Start();
  // A peer that never answers gives kErrNotListening rather than a refusal.
  EXPECT_EQ(Connect(), kErrNotListening);
  EXPECT_TRUE(log.Has("ZPConnect couldn't connect."));
}

// The loader's answers are expected during recovery from an interrupted
// update: they are progress (level 10), not failures (level 1).
class LoaderAnswers : public ::testing::TestWithParam<std::uint32_t> {};

// Builds its own log at the given level, so the loader message must appear only from kLogProgress
// up. At every level the port is left closed and no error line is written.
void ExpectLoaderListening(const char* answer, ResultCode expected, std::uint32_t level, bool logged) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  TestLog log(level);
  InstrumentConnection zp(log.get());
  InstrumentInfo info{};
  peer.On(kGetVer, answer).Start();
  EXPECT_EQ(zp.Connect(peer.SlavePath().c_str(), 2, 3, &info), expected);
  // The expected message embeds the numeric result code, so each loader answer checks its own
  // code.
  const std::string message = "ZPConnect found the ZorvBSL listening (" + std::to_string(expected) + ")";
  EXPECT_EQ(log.Has(message), logged) << "log level " << level;
  EXPECT_FALSE(log.Has("ZPConnect received error"));
  EXPECT_FALSE(zp.Port().IsOpen());
}

TEST_P(LoaderAnswers, LoaderActiveIsLoggedAsProgress) {
  ExpectLoaderListening("\r+BSL\r>", kErrLoaderActive, GetParam(), GetParam() >= kLogProgress);
}

TEST_P(LoaderAnswers, LoaderWaitingIsLoggedAsProgress) {
  ExpectLoaderListening("\r$\r>", kErrLoaderWaiting, GetParam(), GetParam() >= kLogProgress);
}

// One level below progress and one at it, so each answer is checked both hidden and shown.
INSTANTIATE_TEST_SUITE_P(Levels, LoaderAnswers, ::testing::Values(kLogError, kLogProgress));

// Refusals of the device are failures: written even when the log keeps only level 1.
struct RefusedDevice {
  const char* answer;
  const char* message;
};

class RefusedDeviceAtErrorLevel : public ::testing::TestWithParam<RefusedDevice> {};

// The log keeps only errors here, yet the refusal message must still be written.
TEST_P(RefusedDeviceAtErrorLevel, IsLoggedAsAFailure) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  TestLog log(kLogError);
  InstrumentConnection zp(log.get());
  InstrumentInfo info{};
  peer.On(kGetVer, GetParam().answer).Start();
  EXPECT_EQ(zp.Connect(peer.SlavePath().c_str(), 2, 3, &info), kErrNotSupported);
  EXPECT_TRUE(log.Has(std::string("Zorv_protocol: ") + GetParam().message));
  EXPECT_FALSE(log.Has("ZPConnect successfully connected to device"));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RefusedDeviceAtErrorLevel,
    ::testing::Values(RefusedDevice{"\rTR70 1.02\r>", "ZPConnect this firmware version is not supported"},
                      RefusedDevice{"\rABC 2.00\r>", "ZPConnect this device must not be supported"}));

// ---- battery and disconnect ----

TEST_F(ConnectionOverPty, BatteryLevelIsRead) {
  // The battery answer " 85" with its leading space is read as 85.
  peer.On(kGetVer, "\rVCD 1.05\r>").On(kGetBatt, "\r 85\r>").Start();
  ASSERT_EQ(Connect(), 1);
  std::int32_t percent = 0;
  EXPECT_EQ(zp.CheckBattery(&percent), 1);
  EXPECT_EQ(percent, 85);
  EXPECT_TRUE(log.Has("ZPCheckBattery: 85% battery ("));
  // A null output pointer is refused even on a live connection.
  EXPECT_EQ(zp.CheckBattery(nullptr), kErrMissingArgument);
}

TEST_F(ConnectionOverPty, UnreadableBatteryLevelLeavesPercent) {
  peer.On(kGetVer, "\rVCD 1.05\r>").On(kGetBatt, "\rfull\r>").Start();
  ASSERT_EQ(Connect(), 1);
  std::int32_t percent = 42;
  // Text that is not a number is a parse failure, and percent keeps its earlier 42.
  EXPECT_EQ(zp.CheckBattery(&percent), kErrNotUnderstood);
  EXPECT_EQ(percent, 42);
  EXPECT_TRUE(log.Has("ZPCheckBattery failed to parse battery power ("));
}

TEST_F(ConnectionOverPty, FailedBatteryCommandGivesMinusOne) {
  peer.On(kGetVer, "\rVCD 1.05\r>").On(kGetBatt, "\rERROR\r>").Start();
  ASSERT_EQ(Connect(), 1);
  std::int32_t percent = 42;
  // A command answered with ERROR sets percent to -1, unlike a parse failure.
  EXPECT_EQ(zp.CheckBattery(&percent), kErrRefused);
  EXPECT_EQ(percent, -1);
}

TEST_F(ConnectionOverPty, BatteryWithoutConnectionGivesMinusOne) {
  std::int32_t percent = 42;
  // Without Connect there is no answer, and percent is still set to -1.
  EXPECT_EQ(zp.CheckBattery(&percent), kErrNoAnswer);
  EXPECT_EQ(percent, -1);
}

TEST_F(ConnectionOverPty, DisconnectReleasesThePortAndPauses) {
  peer.On(kGetVer, "\rVCD 1.05\r>").Start();
  ASSERT_EQ(Connect(), 1);
  EXPECT_EQ(zp.Disconnect(), 1);
  EXPECT_FALSE(zp.Port().IsOpen());
  EXPECT_TRUE(PortIsFree());
  // The second Disconnect has nothing to release and returns 0, yet still waits at least
  // kDisconnectPauseMs.
  const std::uint32_t start = NowMs();
  EXPECT_EQ(zp.Disconnect(), 0);
  EXPECT_GE(NowMs() - start, kDisconnectPauseMs);
}

TEST(ZorvProtocolLifetime, DestructionReleasesAConnection) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  peer.On(kGetVer, "\rVCD 1.05\r>").Start();
  {
    // A null log is accepted, so a connection can run without logging.
    InstrumentConnection zp(nullptr);
    InstrumentInfo info{};
    ASSERT_EQ(zp.Connect(peer.SlavePath().c_str(), 2, 3, &info), 1);
  }
  // The connection went out of scope while connected; a fresh open succeeding shows its destructor
  // closed the port.
  SerialPort other(nullptr);
  EXPECT_EQ(other.Open(peer.SlavePath().c_str(), 9600), 1);
}

}  // namespace
