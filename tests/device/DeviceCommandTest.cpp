/*
 * Runs CommDevice::Command over a pseudo-terminal whose scripted peer plays the device. Each test
 * checks the result code, the copy left in the caller's buffer, its size, and how many times the
 * command went out, for answers, refusals, silence, echoes, empty replies and overlong replies.
 * Run, Sent, peer, device and log come from the CommandLayerOverPty fixture. The ConfigureLink
 * tests check the bounds and defaults of the link options on a device built with no log over an
 * unopened port. The last group checks how ReadHardwareRevision takes the revision character from
 * the "get -hver" answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "DeviceAnswers.h"
#include "PtyFixture.h"
#include "CommDevice.h"

using namespace zorv;
using namespace zorvtest;

namespace {

constexpr const char* kGetVer = "get -ver\r";

using DeviceCommandOverPty = CommandLayerOverPty;

TEST_F(DeviceCommandOverPty, VersionAnswerGivesItsByteCountAndACopy) {
  peer.On(kGetVer, "\rVCD 1.05\r>").Start();
  // The result is the answer's byte count, 11 here: a carriage return, "VCD 1.05", a second
  // carriage return and the prompt.
  const Exchange e = Run(kGetVer, 1100);
  EXPECT_EQ(e.rc, 11);
  EXPECT_EQ(e.text, "\rVCD 1.05\r>");
  EXPECT_EQ(e.size, 11u);
  EXPECT_STREQ(device.LastAnswer(), "\rVCD 1.05\r>");
  EXPECT_EQ(Sent(kGetVer), 1u);
}

TEST_F(DeviceCommandOverPty, NullAnswerBufferStillReportsTheByteCount) {
  peer.On(kGetVer, "\rVCD 1.05\r>").Start();
  std::uint32_t size = 99;
  std::uint32_t elapsed = 0;
  // With no buffer the byte count is still returned and the size is set to 0; null size and
  // elapsed pointers are accepted too.
  EXPECT_EQ(device.Command(kGetVer, '>', 1100, nullptr, &size, &elapsed), 11);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(device.Command(kGetVer, '>', 1100, nullptr, nullptr, nullptr), 11);
}

class RefusalOverPty : public CommandLayerOverPty, public ::testing::WithParamInterface<const char*> {};

// Each marker refuses every attempt, so the command goes out three times, the result is
// kErrRefused and no part of the refusal is left in the buffer.
TEST_P(RefusalOverPty, RefusedInEveryAttemptEmptiesTheCallersBuffer) {
  peer.On(kGetVer, GetParam()).Start();
  const Exchange e = Run(kGetVer, 1100);
  EXPECT_EQ(e.rc, kErrRefused);
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(Sent(kGetVer), 3u);
}

INSTANTIATE_TEST_SUITE_P(Markers, RefusalOverPty,
                         ::testing::Values("\rERROR\r>", "\rbad command?\r>", "\rUnsupported\r>"));

TEST_F(DeviceCommandOverPty, SilenceInEveryAttemptIsNoAnswer) {
  peer.Start();
  const Exchange e = Run(kGetVer, 360);
  EXPECT_EQ(e.rc, kErrNoAnswer);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(Sent(kGetVer), 3u);
  // Three unanswered attempts of 360 ms each take at least 1080 ms.
  EXPECT_GE(e.elapsed, 3u * 360u);
}

TEST_F(DeviceCommandOverPty, RefusalFollowedBySilenceEndsWithTheSilentAttempt) {
  // The third argument lets the refusal answer only once, so the later attempts meet silence, and
  // the silent last attempt decides the result.
  peer.On(kGetVer, "\rERROR\r>", 1).Start();
  const Exchange e = Run(kGetVer, 360);
  EXPECT_EQ(e.rc, kErrLastAttemptSilent);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(Sent(kGetVer), 3u);
}

TEST_F(DeviceCommandOverPty, SilentAttemptIsRetried) {
  // The first command goes unanswered; the rules answer from then on.
  peer.Expect(kGetVer).On(kGetVer, "\rVCD 1.05\r>").Start();
  const Exchange e = Run(kGetVer, 360);
  EXPECT_EQ(e.rc, 11);
  EXPECT_EQ(e.text, "\rVCD 1.05\r>");
  EXPECT_EQ(Sent(kGetVer), 2u);
}

TEST_F(DeviceCommandOverPty, LoopedBackLineIsAnEchoAtTheFirstAttempt) {
  // The peer loops the command itself back. The attempt waits out its full 360 ms, and the call
  // then gives up with kErrEchoedCommand instead of retrying.
  peer.On(kGetVer, kGetVer).Start();
  const Exchange e = Run(kGetVer, 360);
  EXPECT_EQ(e.rc, kErrEchoedCommand);
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(Sent(kGetVer), 1u);
  EXPECT_GE(e.elapsed, 360u);
  EXPECT_TRUE(log.Has("DeviceCommand is hearing echoed commands -- device is broken? Relay active?"));
}

TEST_F(DeviceCommandOverPty, PromptOnlyIsAnEmptyAnswerWithItsCopy) {
  peer.On(kGetVer, "\r\r>").Start();
  const Exchange e = Run(kGetVer, 1100);
  // "\r\r>" holds no text between its carriage returns, so the result is kErrEmptyAnswer, yet its
  // three bytes are still copied.
  EXPECT_EQ(e.rc, kErrEmptyAnswer);
  EXPECT_EQ(e.text, "\r\r>");
  EXPECT_EQ(e.size, 3u);
  EXPECT_EQ(Sent(kGetVer), 1u);
  EXPECT_TRUE(log.Has("DeviceCommand: device returned empty answer"));
}

TEST_F(DeviceCommandOverPty, OverlongAnswerIsCutAndTheDifferenceLogged) {
  const std::string answer = "\r" + std::string(100, 'A') + "\r>";
  peer.On(kGetVer, answer).Start();
  // A capacity of 16 leaves room for 15 characters and the terminator. The 103-byte answer still
  // returns 103, and the log names the 103 - 15 = 88 bytes left out, along with the command.
  const Exchange e = Run(kGetVer, 1100, 16);
  EXPECT_EQ(e.rc, static_cast<ResultCode>(answer.size()));
  EXPECT_EQ(e.text, answer.substr(0, 15));
  EXPECT_EQ(e.size, 15u);
  EXPECT_TRUE(log.Has(" - " + peer.SlavePath() + ": DeviceCommand got 88 more bytes than expected (get -ver\r)"));
}

TEST_F(DeviceCommandOverPty, ExtraWaitLengthensEveryAttempt) {
  LinkOptions options{};
  options.serialTries = 3;
  options.extraWaitMs = 900;
  ASSERT_EQ(device.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  // The peer waits 500 ms, longer than the 100 ms timeout, so only the 900 ms extra wait lets the
  // first attempt hear the answer.
  peer.Expect(kGetVer).Pause(500).Send("\rVCD 1.05\r>").Start();
  const Exchange e = Run(kGetVer, 100);
  EXPECT_EQ(e.rc, 11);
  EXPECT_EQ(Sent(kGetVer), 1u);  // answered within the first attempt's lengthened wait
}

TEST_F(DeviceCommandOverPty, ClosedPortPassesTheSerialFailureOn) {
  // With the port closed the write fails with -21, the call ends as kErrNoAnswer and the buffer is
  // left empty.
  port.Close();
  const Exchange e = Run(kGetVer, 360);
  EXPECT_EQ(e.rc, kErrNoAnswer);
  EXPECT_EQ(e.text, "");
  EXPECT_TRUE(log.Has("DeviceCommand got unexpected response (-21) from ZCommWrite"));
}

TEST_F(DeviceCommandOverPty, MissingCommandIsRefusedWithoutSending) {
  peer.Start();
  std::uint32_t size = 8;
  char buffer[8] = "xxxxxxx";
  // Arguments are checked before sending: a null or empty command gives kErrMissingArgument, a
  // '\0' terminator gives kErrArgumentRange, and the size ends at 0.
  EXPECT_EQ(device.Command(nullptr, '>', 100, buffer, &size, nullptr), kErrMissingArgument);
  EXPECT_EQ(device.Command("", '>', 100, buffer, &size, nullptr), kErrMissingArgument);
  EXPECT_EQ(device.Command(kGetVer, '\0', 100, buffer, &size, nullptr), kErrArgumentRange);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(peer.Received(), "");
}

// ---- ConfigureLink ----

struct BadOptions {
  const char* what;
  LinkOptions options;
};

class ConfigureLinkBounds : public ::testing::TestWithParam<BadOptions> {};

// A store that is refused leaves the earlier 4 tries and 7 ms in force, as the read-back and
// TriesInForce show.
TEST_P(ConfigureLinkBounds, OutOfRangeIsRefusedAndChangesNothing) {
  SerialPort port;
  CommDevice device(nullptr, port);
  LinkOptions good{};
  good.serialTries = 4;
  good.extraWaitMs = 7;
  ASSERT_EQ(device.ConfigureLink(&good, LinkOptionsAccess::kStore), 1);

  LinkOptions bad = GetParam().options;
  EXPECT_EQ(device.ConfigureLink(&bad, LinkOptionsAccess::kStore), kErrArgumentRange) << GetParam().what;
  LinkOptions now{};
  ASSERT_EQ(device.ConfigureLink(&now, LinkOptionsAccess::kRead), 1);
  EXPECT_EQ(now.serialTries, 4u);
  EXPECT_EQ(now.extraWaitMs, 7u);
  EXPECT_EQ(device.TriesInForce(), 4u);
}

LinkOptions With(std::uint32_t serial, std::uint32_t radio, int trace, std::uint32_t extra) {
  LinkOptions o{};
  o.serialTries = serial;
  o.radioTries = radio;
  // The trace value is narrowed to the record's signed 8-bit field, so -1 stays -1.
  o.traceMode = static_cast<std::int8_t>(trace);
  o.extraWaitMs = extra;
  return o;
}

// Each case breaks one limit by a single step: more than 12 serial or radio tries, a trace mode
// outside 0 to 3, or an extra wait above 30000 ms.
INSTANTIATE_TEST_SUITE_P(Limits, ConfigureLinkBounds,
                         ::testing::Values(BadOptions{"13 serial tries", With(13, 0, 0, 0)},
                                           BadOptions{"13 radio tries", With(3, 13, 0, 0)},
                                           BadOptions{"trace mode 4", With(3, 5, 4, 0)},
                                           BadOptions{"trace mode -1", With(3, 5, -1, 0)},
                                           BadOptions{"extra wait 30001", With(3, 5, 0, 30001)}));

TEST(ConfigureLink, ZeroTriesBecomeTheDefaultsInTheCallersRecordToo) {
  SerialPort port;
  CommDevice device(nullptr, port);
  LinkOptions options{};
  // Storing zero tries writes the defaults, 3 serial and 5 radio, back into the record passed in.
  ASSERT_EQ(device.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  EXPECT_EQ(options.serialTries, 3u);
  EXPECT_EQ(options.radioTries, 5u);
  EXPECT_EQ(device.TriesInForce(), 3u);
}

TEST(ConfigureLink, UpperLimitsAreAccepted) {
  SerialPort port;
  CommDevice device(nullptr, port);
  LinkOptions options = With(12, 12, 3, 30000);
  ASSERT_EQ(device.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  LinkOptions now{};
  ASSERT_EQ(device.ConfigureLink(&now, LinkOptionsAccess::kRead), 1);
  EXPECT_EQ(now.serialTries, 12u);
  EXPECT_EQ(now.radioTries, 12u);
  EXPECT_EQ(now.traceMode, 3);
  EXPECT_EQ(now.extraWaitMs, 30000u);
  EXPECT_EQ(device.TriesInForce(), 12u);
  // A null record is refused with kErrMissingArgument.
  EXPECT_EQ(device.ConfigureLink(nullptr, LinkOptionsAccess::kStore), kErrMissingArgument);
}

TEST(ConfigureLink, ConstructionDefaults) {
  SerialPort port;
  CommDevice device(nullptr, port);
  LinkOptions now{};
  ASSERT_EQ(device.ConfigureLink(&now, LinkOptionsAccess::kRead), 1);
  EXPECT_EQ(now.serialTries, 3u);
  EXPECT_EQ(now.radioTries, 5u);
  EXPECT_FALSE(device.IsConnected());
  EXPECT_STREQ(device.LastAnswer(), "");
  // The link talks over the port it was given and leaves it alone until it connects.
  EXPECT_EQ(&device.Port(), &port);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace

// ---- the hardware revision ("get -hver") ----

namespace {

struct RevisionCase {
  const char* name;
  std::string answer;  // empty: the device stays silent
  ResultCode rc;
  // The expected result character; ' ' where the call finds no revision, which overwrites the 'x'
  // the test starts with.
  char revision;
};

void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.name; }

class HardwareRevisionOverPty : public CommandLayerOverPty, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(HardwareRevisionOverPty, IsTheFirstCharacterThatIsNoBlank) {
  const RevisionCase& c = GetParam();
  if (!c.answer.empty()) peer.On("get -hver\r", c.answer);
  peer.Start();
  char revision = 'x';
  // The revision is the first non-whitespace character in the answer copy. When only whitespace
  // precedes the prompt, the prompt itself is returned.
  EXPECT_EQ(device.ReadHardwareRevision(&revision), c.rc);
  EXPECT_EQ(revision, c.revision);
  // At least one send, since refused and silent attempts are sent again.
  EXPECT_GE(Sent("get -hver\r"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HardwareRevisionOverPty,
    ::testing::Values(RevisionCase{"Letter", "\rB\r>", kResultOK, 'B'},
                      RevisionCase{"AfterBlanks", "\r  B\r>", kResultOK, 'B'},
                      RevisionCase{"LowerCase", "\rb\r>", kResultOK, 'b'},
                      RevisionCase{"AfterEveryKindOfWhiteSpace", "\r\t\f\v\n C\r>", kResultOK, 'C'},
                      // Only the prompt: the prompt is what the answer names.
                      RevisionCase{"PromptOnly", "\r \t\r>", kResultOK, '>'},
                      // The copy holds 31 characters, all of them blanks.
                      RevisionCase{"BeyondTheCopy", "\r" + std::string(40, ' ') + "B\r>", kResultNothing, ' '},
                      RevisionCase{"Refused", "\rERROR\r>", kErrRefused, ' '},
                      RevisionCase{"EmptyAnswer", "\r\r>", kErrEmptyAnswer, ' '},
                      RevisionCase{"Silent", "", kErrNoAnswer, ' '}),
    [](const ::testing::TestParamInfo<RevisionCase>& p) { return std::string(p.param.name); });

TEST(ReadHardwareRevision, MissingArgumentsFindNothing) {
  char revision = 'x';
  // The free overload returns false and leaves the output untouched for a null or empty text or a
  // null output.
  EXPECT_FALSE(ReadHardwareRevision(nullptr, &revision));
  EXPECT_FALSE(ReadHardwareRevision("B", nullptr));
  EXPECT_FALSE(ReadHardwareRevision("", &revision));
  EXPECT_EQ(revision, 'x');
  SerialPort port;
  CommDevice device(nullptr, port);
  // The device method refuses a null output with kErrMissingArgument.
  EXPECT_EQ(device.ReadHardwareRevision(nullptr), kErrMissingArgument);
}

}  // namespace
