/*
 * Drives a CommDevice's serial link against a scripted peer on a pseudo-terminal, through Connect,
 * Disconnect, Identify and DeviceSettings. Each test first scripts the replies the peer gives to
 * the text the link sends. It then checks the result code, whether the port and the link are left
 * open, what the log holds and what the peer received. The peer, port, device and log come from
 * PeerAndCommandLayer. LinkOverPty adds a LinkRecord that points the link at the slave side of the
 * pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PtyFixture.h"

using namespace zorv;
using namespace zorvtest;

namespace {

// The identification request the link sends, ending in a carriage return; tests count how often it
// went out with Sent.
constexpr const char* kGetVer = "get -ver\r";
constexpr const char* kShow = "show\r";
// A device's answer to it: the "1.05" it carries is read back as versionNumber 105.
constexpr const char* kVcd = "\rVCD 1.05\r>";

class LinkOverPty : public PeerAndCommandLayer {
 protected:
  void SetUp() override {
    // The base must be set up first, since the record is filled from the peer's slave path.
    ASSERT_NO_FATAL_FAILURE(PeerAndCommandLayer::SetUp());
    // The record becomes a direct serial link at 9600 baud on the pseudo-terminal; each test may
    // then change a field.
    std::strcpy(record.portName, peer.SlavePath().c_str());
    record.linkKind = LinkKind::kSerial;
    record.baudIndex = kBaudIndex9600;
  }
  // True when no one holds the port any more.
  bool PortIsFree() {
    // A second port of its own. Open returning 1 counts as free, so where a second open is allowed
    // this is true even while the link holds the port, which is why the held case is only checked
    // under SecondOpenRefused.
    SerialPort other(nullptr);
    return other.Open(peer.SlavePath().c_str(), 9600) == 1;
  }
  // Leaves the link knowing the device but not its version, so that
  // DeviceSettings asks for it again.
  void ForgetVersion() {
    SettingsRecord identity = device.Identity();
    identity.versionNumber = 0;
    device.AssumeIdentity(identity);
  }

  // Zero-initialised; SetUp fills the fields a serial Connect needs.
  LinkRecord record{};
};

// One link kind, given as a raw byte so values outside the enumeration can be tried, with the code
// Connect must return for it.
struct KindCase {
  std::uint8_t kind;
  ResultCode rc;
};

class LinkKindOverPty : public LinkOverPty, public ::testing::WithParamInterface<KindCase> {};

TEST_P(LinkKindOverPty, OnlyTheSerialLinkOpensThePort) {
  // The peer would answer a login, yet nothing may reach it, because the port is never opened for
  // these kinds.
  peer.On(kGetVer, kVcd).Start();
  record.linkKind = static_cast<LinkKind>(GetParam().kind);
  EXPECT_EQ(device.Connect(&record), GetParam().rc);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(device.IsConnected());
  EXPECT_EQ(peer.Received(), "");
}

// Kind 0 is out of range, each listed kind is refused as unsupported, and 7 and 255 come back as a
// missing argument.
INSTANTIATE_TEST_SUITE_P(Kinds, LinkKindOverPty,
                         ::testing::Values(KindCase{0, kErrArgumentRange}, KindCase{20, kErrLinkNotSupported},
                                           KindCase{30, kErrLinkNotSupported}, KindCase{40, kErrLinkNotSupported},
                                           KindCase{100, kErrLinkNotSupported}, KindCase{110, kErrLinkNotSupported},
                                           KindCase{120, kErrLinkNotSupported}, KindCase{7, kErrMissingArgument},
                                           KindCase{255, kErrMissingArgument}));

TEST_F(LinkOverPty, ConnectIdentifiesAndRewritesBaudIndexZero) {
  peer.On(kGetVer, kVcd).Start();
  // Connect writes the index of the 9600 baud it logged in at back into the caller's record in
  // place of 0.
  record.baudIndex = 0;
  EXPECT_EQ(device.Connect(&record), 1);
  EXPECT_EQ(record.baudIndex, kBaudIndex9600);
  EXPECT_TRUE(device.IsConnected());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(device.Identity().typeCode, kLoggerVCD);
  EXPECT_EQ(device.Identity().versionNumber, 105);
  EXPECT_EQ(device.TriesInForce(), 3u);
  EXPECT_TRUE(log.Has("DeviceLogin communicating with a device running VCD 1.05 at 9600 baud"));
  // A null record is refused even while a connection is up.
  EXPECT_EQ(device.Connect(nullptr), kErrMissingArgument);
}

TEST_F(LinkOverPty, PortHeldElsewhereIsBusy) {
  if (!PtyPeer::SecondOpenRefused()) GTEST_SKIP() << "this platform does not refuse a second open";
  peer.On(kGetVer, kVcd).Start();
  // holder keeps the slave open for the whole test, so the link's own open is refused.
  SerialPort holder(nullptr);
  ASSERT_EQ(holder.Open(peer.SlavePath().c_str(), 9600), 1);
  EXPECT_EQ(device.Connect(&record), kErrPortBusy);
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(peer.Received(), "");
}

TEST_F(LinkOverPty, AbsentPort) {
  std::strcpy(record.portName, PtyPeer::AbsentPortName());
  EXPECT_EQ(device.Connect(&record), kErrPortAbsent);
  EXPECT_FALSE(device.IsConnected());
}

TEST_F(LinkOverPty, ConnectTwiceOpensOnceAndIdentifiesTwice) {
  peer.On(kGetVer, kVcd).Start();
  ASSERT_EQ(device.Connect(&record), 1);
  // The second Connect finds the port open: one open in the log, yet the identification is sent
  // again, two requests in all.
  ASSERT_EQ(device.Connect(&record), 1);
  EXPECT_EQ(log.Count("ZSOpen successfully opened"), 1u);
  EXPECT_EQ(Sent(kGetVer), 2u);
  EXPECT_TRUE(device.IsConnected());
  EXPECT_EQ(device.Identity().versionNumber, 105);
}

TEST_F(LinkOverPty, DisconnectTwiceReleasesOnce) {
  peer.On(kGetVer, kVcd).Start();
  ASSERT_EQ(device.Connect(&record), 1);
  // Disconnect returns 1 when it ends a link and 0 when there is none; it also clears the identity
  // to version 0 and kLoggerNone.
  EXPECT_EQ(device.Disconnect(), 1);
  EXPECT_EQ(device.Disconnect(), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(device.IsConnected());
  EXPECT_EQ(device.Identity().versionNumber, 0);
  EXPECT_EQ(device.Identity().typeCode, kLoggerNone);
  EXPECT_EQ(log.Count("DisconnectDevice successful"), 1u);
  EXPECT_TRUE(PortIsFree());
  // Nothing goes to the device on a direct serial link.
  EXPECT_EQ(peer.Received(), kGetVer);
}

TEST_F(LinkOverPty, SilentDeviceIsNothingListeningAndThePortIsClosed) {
  // Started with no script, the peer never replies, so the login hears nothing and Connect must
  // close the port it opened.
  peer.Start();
  EXPECT_EQ(device.Connect(&record), kErrNotListening);
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(log.Has("DeviceLogin: nothing is listening over the serial port"));
  EXPECT_TRUE(PortIsFree());
}

TEST_F(LinkOverPty, LoaderAnsweringClosesThePort) {
  // "+BSL" comes back instead of a version: Connect reports the loader and closes the port.
  peer.On(kGetVer, "\r+BSL\r>").Start();
  EXPECT_EQ(device.Connect(&record), kErrLoaderActive);
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(log.Has("DeviceLogin failed with error -80"));
}

TEST_F(LinkOverPty, DestructionReleasesAConnection) {
  peer.On(kGetVer, kVcd).Start();
  // The port outlives the link, as the connection's does: only the link's
  // going can release it here.
  SerialPort scopedPort;
  {
    // The link is built on a port declared outside the block, so the port outlives it.
    CommDevice scoped(nullptr, scopedPort);
    LinkOptions options{};
    // Zeroed options are stored before the link connects.
    ASSERT_EQ(scoped.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
    ASSERT_EQ(scoped.Connect(&record), 1);
    if (PtyPeer::SecondOpenRefused()) {
      EXPECT_FALSE(PortIsFree());
    }
  }
  // Only the link's destructor ran in between, so it released the port.
  EXPECT_TRUE(PortIsFree());
}

TEST_F(LinkOverPty, LoginBringsTheHostTo9600BaudFirst) {
  peer.On(kGetVer, kVcd).Start();
  // Starting at 4800 lets the test see Identify switch the host to kLinkBaud before it logs in.
  ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 4800), 1);
  ASSERT_EQ(port.BaudRate(), 4800u);
  std::int8_t baudIndex = 0;
  // The empty first argument is accepted and a null one refused; baudIndex receives the index the
  // login ran at.
  EXPECT_EQ(device.Identify("", &baudIndex), 1);
  EXPECT_EQ(port.BaudRate(), kLinkBaud);
  EXPECT_EQ(baudIndex, kBaudIndex9600);
  EXPECT_TRUE(log.Has("DeviceLogin communicating with a device running VCD 1.05 at 9600 baud"));
  EXPECT_EQ(device.Identify(nullptr, &baudIndex), kErrMissingArgument);
}

TEST_F(LinkOverPty, LoginWhereTheHostCannotSetItsBaudIsNothingListening) {
  // No port at all: the host's rate cannot be changed, and nothing is sent.
  peer.Start();
  std::int8_t baudIndex = 0;
  EXPECT_EQ(device.Identify("", &baudIndex), kErrNotListening);
  // The login never ran, so baudIndex keeps its 0 and no version command was logged.
  EXPECT_EQ(baudIndex, 0);
  EXPECT_TRUE(log.Has("DeviceLogin: host reports it can't change baud (error "));
  EXPECT_FALSE(log.Has("VerCommand"));
  EXPECT_EQ(peer.Received(), "");
}

// ---- DeviceSettings ----

TEST_F(LinkOverPty, SettingsAfterIdentificationSendNothing) {
  peer.On(kGetVer, kVcd).Start();
  ASSERT_EQ(device.Connect(&record), 1);
  // What the peer heard up to the login; DeviceSettings must add nothing, answering from the
  // identity Connect stored.
  const std::string before = peer.Received();
  SettingsRecord out{};
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), 1);
  // Only the type-and-version bit is reported, the one thing a login gives.
  EXPECT_EQ(mask, kSetTypeVersion);
  EXPECT_EQ(out.typeCode, kLoggerVCD);
  EXPECT_EQ(out.versionNumber, 105);
  EXPECT_STREQ(out.versionText, "VCD 1.05");
  EXPECT_EQ(out.present & kSetTypeVersion, kSetTypeVersion);
  EXPECT_EQ(peer.Received(), before);
}

TEST_F(LinkOverPty, SettingsArguments) {
  SettingsRecord out{};
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(nullptr, &mask, SettingsAccess::kGet), kErrMissingArgument);
  EXPECT_EQ(device.DeviceSettings(&out, nullptr, SettingsAccess::kGet), kErrMissingArgument);
  // A raw access value of 2 is outside what DeviceSettings accepts.
  EXPECT_EQ(device.DeviceSettings(&out, &mask, static_cast<SettingsAccess>(2)), kErrArgumentRange);
}

TEST_F(LinkOverPty, OldFirmwareTr7ConnectsAndIsIdentifiedThroughShow) {
  // An "ERROR" answer to get -ver still lets Connect succeed. The show command waits until
  // DeviceSettings asks, and its ID, Version, Radio, Wake and Resets lines then fill the record.
  peer.On(kGetVer, "\rERROR\r>").On(kShow, "\rID: T7\rVersion: 1.20\rRadio: 2\rWake: 15\rResets: 9\r>").Start();
  ASSERT_EQ(device.Connect(&record), 1);
  EXPECT_EQ(Sent(kShow), 0u);
  SettingsRecord out{};
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), 1);
  // The mask returned and the record's present bits must agree.
  EXPECT_EQ(mask, 0x215u);
  EXPECT_EQ(out.present, 0x215u);
  EXPECT_EQ(out.typeCode, kLoggerTR7);
  EXPECT_EQ(out.newFirmware, 0);
  EXPECT_STREQ(out.deviceName, "T7");
  EXPECT_EQ(out.versionNumber, 120);
  EXPECT_EQ(out.radioMode, 2);
  EXPECT_EQ(out.wakeInterval, 15);
  // The reset count from show is kept on the device, not in the record.
  EXPECT_EQ(device.Resets(), 9);
  EXPECT_EQ(Sent(kShow), 1u);
}

TEST_F(LinkOverPty, OldFirmwareBelow110IsNotSupported) {
  // Version 1.05 reads as 105, below 110. The 777 is planted to show that a refusal leaves the
  // record untouched.
  peer.On(kGetVer, "\rERROR\r>").On(kShow, "\rID: T7\rVersion: 1.05\r>").Start();
  ASSERT_EQ(device.Connect(&record), 1);
  SettingsRecord out{};
  out.versionNumber = 777;
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), kErrLinkNotSupported);
  EXPECT_EQ(out.versionNumber, 777);
  EXPECT_EQ(mask, 0u);
  EXPECT_TRUE(log.Has("DeviceSettings: old Memvault model 007 not supported"));
}

TEST_F(LinkOverPty, FailedIdentificationIsIncomplete) {
  // The login's request is answered once; every later one gets text that is no version reply.
  peer.On(kGetVer, kVcd, 1).On(kGetVer, "\rhello\r>").Start();
  ASSERT_EQ(device.Connect(&record), 1);
  ForgetVersion();  // as if the login had not completed it
  SettingsRecord out{};
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), kErrIdentification);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(out.typeCode, kLoggerNone);
}

TEST_F(LinkOverPty, DeviceFallingSilentIsLoggedInAgain) {
  // Answers the login, ignores the next three commands, then answers again.
  peer.Expect(kGetVer)
      .Send(kVcd)
      .Expect(kGetVer, 10000)
      .Expect(kGetVer, 10000)
      .Expect(kGetVer, 10000)
      .On(kGetVer, kVcd)
      .Start();
  ASSERT_EQ(device.Connect(&record), 1);
  ForgetVersion();
  SettingsRecord out{};
  std::uint32_t mask = 0;
  // The three ignored requests make DeviceSettings log in again, and the answered fourth request
  // completes it.
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), 1);
  EXPECT_EQ(mask, kSetTypeVersion);
  EXPECT_EQ(out.versionNumber, 105);
  EXPECT_TRUE(log.Has("******: DeviceSettings re-connected to device"));
  // Finish confirms that each scripted step was met in order.
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

TEST_F(LinkOverPty, DeviceSilentThroughTheReloginIsNoAnswer) {
  // Only the login's request is answered; every later one is ignored.
  peer.On(kGetVer, kVcd, 1).Start();
  ASSERT_EQ(device.Connect(&record), 1);
  ForgetVersion();
  SettingsRecord out{};
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), kErrNoAnswer);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(Sent(kGetVer), 1u + 3u + 3u);  // login, the silent pass, the failed re-login
}

TEST_F(LinkOverPty, LoopedBackLineIsAnEcho) {
  // After the login the peer sends each request straight back, which the link takes for its own
  // command echoed.
  peer.On(kGetVer, kVcd, 1).On(kGetVer, kGetVer).Start();
  ASSERT_EQ(device.Connect(&record), 1);
  ForgetVersion();
  SettingsRecord out{};
  std::uint32_t mask = 0;
  EXPECT_EQ(device.DeviceSettings(&out, &mask, SettingsAccess::kGet), kErrEchoedCommand);
}

}  // namespace
