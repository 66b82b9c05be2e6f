/*
 * Tests how CommDevice identifies a device over the scripted pseudo-terminal. ReadVersion sends
 * "get -ver", reads the type word and version into Identity, and retries in passes. A device that
 * keeps refusing is taken as an old-firmware TR7, whose "show" listing is read unless skipped.
 * Each case checks the result code, how often a command went out and what the identity holds
 * afterwards, including that a failure empties it. ParseShowCommand runs only once the identity
 * says old-firmware TR7, which ShowOverPty sets through AssumeIdentity before each of its tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PtyFixture.h"
#include "CommDevice.h"

using namespace zorv;
using namespace zorvtest;

namespace {

constexpr const char* kGetVer = "get -ver\r";
constexpr const char* kShow = "show\r";
constexpr const char* kFullShow = "\rID: ABC\rVersion: 1.20\rRadio: 1\rWake: 60\rResets: 4\r>";

using VerCommandOverPty = CommandLayerOverPty;

struct VersionLine {
  const char* answer;
  LoggerType type;
  std::int32_t version;
  const char* text;
};

class VersionLineOverPty : public CommandLayerOverPty, public ::testing::WithParamInterface<VersionLine> {};

TEST_P(VersionLineOverPty, TypeWordAndVersionAreRead) {
  const VersionLine& line = GetParam();
  peer.On(kGetVer, line.answer).Start();
  // The version number is the major times 100 plus the hundredths: "2.03" gives 203 and "1.1"
  // gives 110. The type word matches in any letter case, an unknown word still succeeds as
  // kLoggerNone, and versionText keeps at most 20 characters.
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), 1);
  EXPECT_EQ(device.Identity().typeCode, line.type);
  EXPECT_EQ(device.Identity().versionNumber, line.version);
  EXPECT_STREQ(device.Identity().versionText, line.text);
  EXPECT_EQ(device.Identity().newFirmware, 1);
  EXPECT_EQ(Sent(kGetVer), 1u);
  EXPECT_TRUE(log.Has("VerCommand found \"" + std::string(line.text) + "\" ver " + std::to_string(line.version)));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VersionLineOverPty,
    ::testing::Values(VersionLine{"\rTR70 2.03\r>", kLoggerTR70, 203, "TR70 2.03"},
                      VersionLine{"\rvcd 1.05\r>", kLoggerVCD, 105, "vcd 1.05"},    // lower case
                      VersionLine{"\rQh 1.1\r>", kLoggerQH, 110, "Qh 1.1"},         // one digit after the point
                      VersionLine{"\rABC 2.00\r>", kLoggerNone, 200, "ABC 2.00"},   // unknown type word
                      VersionLine{"\r\rVADRO_CAL 1.23\r>", kLoggerVadroCal, 123, "VADRO_CAL 1.23"},
                      VersionLine{"\rTR7B 1.00 rev C\r>", kLoggerTR7B, 100, "TR7B 1.00 rev C"},
                      // a line longer than the version text keeps its first 20 characters
                      VersionLine{"\rMX3 1.07 abcdefghijklmnop\r>", kLoggerMX3, 107, "MX3 1.07 abcdefghijk"}));

TEST_F(VerCommandOverPty, RefusingGetVerEveryTimeIsAnOldTr7AtTheSecondPass) {
  peer.On(kGetVer, "\rERROR\r>").On(kShow, kFullShow).Start();
  // After six refusals the device is typed TR7 with newFirmware 0, and with kSkip its version
  // stays 0 because "show" is never asked.
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), 1);
  EXPECT_EQ(device.Identity().typeCode, kLoggerTR7);
  EXPECT_EQ(device.Identity().newFirmware, 0);
  EXPECT_EQ(device.Identity().versionNumber, 0);
  EXPECT_EQ(Sent(kGetVer), 6u);  // two passes of three refused attempts
  EXPECT_EQ(Sent(kShow), 0u);    // skip show
  EXPECT_TRUE(log.Has("VerCommand found Tr7 with old firmware"));
}

TEST_F(VerCommandOverPty, OldTr7IsAskedShowUnlessSkipped) {
  peer.On(kGetVer, "\rERROR\r>").On(kShow, kFullShow).Start();
  // With kRead, the "show" listing supplies version 120 and the name ABC.
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kRead), 1);
  EXPECT_EQ(device.Identity().typeCode, kLoggerTR7);
  EXPECT_EQ(device.Identity().versionNumber, 120);
  EXPECT_STREQ(device.Identity().deviceName, "ABC");
  EXPECT_EQ(Sent(kShow), 1u);
  // Once known as an old TR7, the next identification goes straight to "show".
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kRead), 1);
  // The "get -ver" count stays at 6.
  EXPECT_EQ(Sent(kGetVer), 6u);
  EXPECT_EQ(Sent(kShow), 2u);
}

TEST_F(VerCommandOverPty, LonePromptThreeTimesIsNotUnderstood) {
  peer.On(kGetVer, ">").Start();
  // A lone prompt on every attempt ends after three sends as kErrNotUnderstood, logged as -30.
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), kErrNotUnderstood);
  EXPECT_EQ(Sent(kGetVer), 3u);
  EXPECT_EQ(device.Identity().typeCode, kLoggerNone);
  EXPECT_TRUE(log.Has("VerCommand failed with error -30"));
}

// A blank answer starts the pass count again with itself as pass 0, so with
// three tries five more passes follow it before the call gives up.
struct BlankRestart {
  const char* what;
  std::vector<std::string> leading;  // answers before the device settles on an unreadable one
  std::size_t sent;
};

class BlankRestartOverPty : public CommandLayerOverPty, public ::testing::WithParamInterface<BlankRestart> {};

TEST_P(BlankRestartOverPty, BlankAnswerRestartsThePassCount) {
  // Each leading answer is sent once, in order, before the rule answers "hello" from then on.
  for (const std::string& answer : GetParam().leading) peer.Expect(kGetVer).Send(answer);
  peer.On(kGetVer, "\rhello\r>").Start();
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), kErrNotUnderstood) << GetParam().what;
  EXPECT_EQ(Sent(kGetVer), GetParam().sent) << GetParam().what;
}

// In the third case the two "hello" answers are passes 0 and 1; the blank then restarts the count,
// giving 3 + 5 sends.
INSTANTIATE_TEST_SUITE_P(
    Passes, BlankRestartOverPty,
    ::testing::Values(BlankRestart{"lone prompt first", {">"}, 1 + 5},
                      BlankRestart{"lone carriage return first", {"\r"}, 1 + 5},
                      BlankRestart{"blank at the third pass", {"\rhello\r>", "\rhello\r>", ">"}, 3 + 5}));

TEST_F(VerCommandOverPty, SilenceWithOneTryGoesOnThroughEveryPass) {
  LinkOptions options{};
  options.serialTries = 1;
  ASSERT_EQ(device.ConfigureLink(&options, LinkOptionsAccess::kStore), 1);
  peer.Start();
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), kErrNoAnswer);
  // With one try per pass the silence takes 4 sends, whereas the default three tries stop after
  // the first pass's 3 sends.
  EXPECT_EQ(Sent(kGetVer), 1u + 3u);
  EXPECT_TRUE(log.Has("VerCommand failed with error -21"));
}

// One answer given to every "get -ver\r": the result, how many times the
// command went out (3 tries, 6 passes at most), and the identity left empty.
struct FailingAnswer {
  const char* name;
  const char* answer;  // nullptr: the device stays silent
  ResultCode result;
  std::size_t sends;
  const char* logged;  // an extra log line, or nullptr
};

class FailingAnswerOverPty : public CommandLayerOverPty, public ::testing::WithParamInterface<FailingAnswer> {};

TEST_P(FailingAnswerOverPty, EndsWithItsResultAndNoIdentity) {
  const FailingAnswer& c = GetParam();
  // A null answer adds no rule, so the device stays silent.
  if (c.answer != nullptr) peer.On(kGetVer, c.answer);
  peer.Start();
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), c.result);
  EXPECT_EQ(Sent(kGetVer), c.sends);
  EXPECT_TRUE(log.Has("VerCommand failed with error " + std::to_string(c.result))) << log.Text();
  if (c.logged != nullptr) {
    EXPECT_TRUE(log.Has(c.logged)) << log.Text();
  }
  EXPECT_EQ(device.Identity().typeCode, kLoggerNone);
  EXPECT_EQ(device.Identity().versionNumber, 0);
  EXPECT_STREQ(device.Identity().versionText, "");
  EXPECT_EQ(device.Identity().newFirmware, 0);
}

// Loader marks end the call at once: "+BSL" after one send and "$" after two. A bare "+" or a
// version line without its carriage return is only not understood.
INSTANTIATE_TEST_SUITE_P(
    Answers, FailingAnswerOverPty,
    ::testing::Values(
        FailingAnswer{"EmptyEveryPass", "\r\r>", kErrEmptyAnswer, 6, nullptr},
        FailingAnswer{"PromptSecondIsAnEcho", "\r>", kErrEchoedCommand, 6, nullptr},
        FailingAnswer{"LoaderInCommandModeAtOnce", "\r+BSL\r>", kErrLoaderActive, 1, nullptr},
        FailingAnswer{"LoaderWaitingAtTheSecondMark", "\r$\r>", kErrLoaderWaiting, 2, nullptr},
        FailingAnswer{"ShortPlusMark", "\r+>", kErrNotUnderstood, 6, nullptr},
        FailingAnswer{"VersionWithoutLineEnd", "\rVCD 1.05>", kErrNotUnderstood, 6, nullptr},
        FailingAnswer{"Unreadable", "\rhello\r>", kErrNotUnderstood, 6,
                      "VerCommand couldn't deciper \"\rhello\r>\""},
        FailingAnswer{"VersionWithoutDigits", "\rVCD x.y\r>", kErrNotUnderstood, 6, nullptr},
        // No firmware has these versions; the connection refuses them as no version line.
        FailingAnswer{"SignedVersion", "\rVCD +1.05\r>", kErrNotUnderstood, 6, nullptr},
        FailingAnswer{"MajorOfEightDigits", "\rVCD 12345678.00\r>", kErrNotUnderstood, 6, nullptr},
        FailingAnswer{"SilentEndsAfterTheFirstPass", nullptr, kErrNoAnswer, 3, nullptr}),
    [](const ::testing::TestParamInfo<FailingAnswer>& info) { return std::string(info.param.name); });

TEST_F(VerCommandOverPty, FailureClearsAnEarlierIdentification) {
  // The first rule answers once, so the second identification meets "hello" and must empty what
  // the first one filled in.
  peer.On(kGetVer, "\rVCD 1.05\r>", 1).On(kGetVer, "\rhello\r>").Start();
  ASSERT_EQ(device.ReadVersion(OldTr7Show::kSkip), 1);
  EXPECT_EQ(device.ReadVersion(OldTr7Show::kSkip), kErrNotUnderstood);
  EXPECT_EQ(device.Identity().typeCode, kLoggerNone);
  EXPECT_EQ(device.Identity().newFirmware, 0);
  EXPECT_EQ(device.Identity().versionNumber, 0);
  EXPECT_STREQ(device.Identity().versionText, "");
}

// ---- ParseShowCommand ----

class ShowOverPty : public CommandLayerOverPty {
 protected:
  void SetUp() override {
    // The base setup runs first; the identity is then set to an old-firmware TR7, which
    // ParseShowCommand requires.
    CommandLayerOverPty::SetUp();
    SettingsRecord identity = device.Identity();
    identity.typeCode = kLoggerTR7;
    identity.newFirmware = 0;
    device.AssumeIdentity(identity);
  }
};

struct ShowCase {
  const char* what;
  const char* answer;
  // The version held before "show" is parsed, which decides whether an answer without a version
  // line succeeds.
  std::int32_t versionBefore;
  ResultCode rc;
  const char* name;
  const char* versionText;
  std::int32_t version;
  std::int32_t radio;
  std::int32_t wake;
  std::int32_t resets;
};

class ShowAnswerOverPty : public ShowOverPty, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowAnswerOverPty, LabelsAreRead) {
  const ShowCase& c = GetParam();
  SettingsRecord before = device.Identity();
  before.versionNumber = c.versionBefore;
  // The preset wake of 5 and serial number SN1 show which fields each outcome rewrites.
  before.wakeInterval = 5;
  std::strcpy(before.serialNumber, "SN1");
  device.AssumeIdentity(before);
  peer.On(kShow, c.answer).Start();
  EXPECT_EQ(device.ParseShowCommand(), c.rc) << c.what;
  EXPECT_STREQ(device.Identity().deviceName, c.name) << c.what;
  EXPECT_STREQ(device.Identity().versionText, c.versionText) << c.what;
  EXPECT_EQ(device.Identity().versionNumber, c.version) << c.what;
  EXPECT_EQ(device.Identity().radioMode, c.radio) << c.what;
  EXPECT_EQ(device.Identity().wakeInterval, c.wake) << c.what;
  EXPECT_EQ(device.Resets(), c.resets) << c.what;
  // -13 changes nothing more; every other outcome empties the serial number.
  EXPECT_STREQ(device.Identity().serialNumber, c.rc == kErrLinkNotSupported ? "SN1" : "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ShowAnswerOverPty,
    ::testing::Values(
        ShowCase{"every label", kFullShow, 0, 1, "ABC", "1.20", 120, 1, 60, 4},
        ShowCase{"no version, none known", "\rID: ABC\rWake: 60\r>", 0, kErrLinkNotSupported, "ABC", "", 0, 0, 5, 0},
        ShowCase{"no version, known one", "\rID: ABC\rWake: 60\r>", 150, 1, "ABC", "", 150, 0, 60, 0},
        ShowCase{"version below 1.10", "\rID: OLD\rVersion: 1.05\rWake: 60\r>", 0, kErrLinkNotSupported, "OLD",
                 "1.05", 105, 0, 5, 0},
        ShowCase{"letters after Wake:", "\rID: ABC\rVersion: 1.20\rWake: abc\r>", 0, kErrNotUnderstood, "", "", -1,
                 0, -1, 0},
        ShowCase{"absent labels add no error", "\rVersion: 1.30\r>", 0, 1, "", "1.30", 130, 0, 5, 0},
        // "show" wants two digits after the point; the version stays unknown
        ShowCase{"one digit after the point", "\rID: ABC\rVersion: 1.3\r>", 0, kErrLinkNotSupported, "ABC", "1.3",
                 0, 0, 5, 0},
        ShowCase{"long name keeps 8 characters", "\rID: ABCDEFGHIJK\rVersion: 2.00\r>", 0, 1, "ABCDEFGH", "2.00",
                 200, 0, 5, 0},
        ShowCase{"label at the end of the text", "\rVersion: 1.20\rID:>", 0, kErrNotUnderstood, "", "", -1, 0, -1,
                 0},
        ShowCase{"unreadable resets", "\rVersion: 1.20\rResets: x\r>", 0, kErrNotUnderstood, "", "", -1, 0, -1,
                 0}));

TEST_F(ShowOverPty, RefusedShowClearsTheIdentity) {
  SettingsRecord before = device.Identity();
  std::strcpy(before.deviceName, "OLD");
  before.versionNumber = 150;
  before.radioMode = 3;
  device.AssumeIdentity(before);
  peer.On(kShow, "\rERROR\r>").Start();
  // A refused "show" ends as kErrNotUnderstood: the name is emptied, the version and wake are set
  // to -1 and the radio mode to 0, and the log reports -34 and 0.
  EXPECT_EQ(device.ParseShowCommand(), kErrNotUnderstood);
  EXPECT_STREQ(device.Identity().deviceName, "");
  EXPECT_EQ(device.Identity().versionNumber, -1);
  EXPECT_EQ(device.Identity().wakeInterval, -1);
  EXPECT_EQ(device.Identity().radioMode, 0);
  EXPECT_TRUE(log.Has("ParseShowCommand failed with errors -34 and 0"));
}

TEST_F(ShowOverPty, OnlyForOldFirmwareTr7) {
  peer.Start();
  SettingsRecord identity = device.Identity();
  identity.newFirmware = 1;
  device.AssumeIdentity(identity);
  // New firmware, or any type other than TR7, is refused with kErrArgumentRange before anything is
  // sent.
  EXPECT_EQ(device.ParseShowCommand(), kErrArgumentRange);
  identity.newFirmware = 0;
  identity.typeCode = kLoggerVCD;
  device.AssumeIdentity(identity);
  EXPECT_EQ(device.ParseShowCommand(), kErrArgumentRange);
  EXPECT_EQ(peer.Received(), "");
  EXPECT_TRUE(log.Has("ParseShowCommand doesn't work with devices running \"new\" firmware."));
}

TEST_F(ShowOverPty, SuccessIsLoggedWithEveryValue) {
  peer.On(kShow, kFullShow).Start();
  ASSERT_EQ(device.ParseShowCommand(), 1);
  // The log line joins the name, version text, radio mode, wake interval and resets with colons.
  EXPECT_TRUE(log.Has("ParseShowCommand found ABC:1.20:1:60:4 ("));
}

}  // namespace
