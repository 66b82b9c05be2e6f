// SendCommand over a real pseudo-terminal: wake-up, answer, recovery of a
// silent sensor, the two kinds of silence, and the copy into the caller's
// buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SensorBench.h"

using namespace zorv;
using namespace zorvtest;

namespace {

struct Sent {
  ResultCode rc = 0;
  std::string text;
  std::uint32_t size = 0;
  std::uint32_t elapsed = 0;
};

Sent Send(Sdi12Sensor& sdi, const char* command, std::uint32_t capacity = 64) {
  Sent s;
  std::string buffer(capacity, 'x');
  s.size = capacity;
  s.elapsed = 0xFFFFFFFFu;
  s.rc = sdi.SendCommand(command, buffer.data(), &s.size, &s.elapsed);
  s.text = buffer.c_str();
  return s;
}

using Transport = SensorOverPty;

TEST_F(Transport, AttentionAnsweredAtOnceAfterOneWake) {
  peer.Expect("|").Expect("?!").Send("0\r\n").Start();
  const Sent s = Send(sdi, "?!");
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_EQ(s.rc, 3);
  EXPECT_EQ(s.size, 3u);
  EXPECT_EQ(s.text, "0\r\n");
  EXPECT_EQ(peer.Received(), "|?!");
  EXPECT_LT(s.elapsed, 0xFFFFFFFFu);
  EXPECT_TRUE(log.Has("SDISendCommand sent \"?!\""));
  EXPECT_TRUE(log.Has("SDISendCommand recieved \"0\r\n\""));
}

TEST_F(Transport, TwoCharacterBufferGetsOneAndTheRestIsLogged) {
  peer.On("?!", "0\r\n").Start();
  const Sent s = Send(sdi, "?!", 2);
  EXPECT_EQ(s.rc, 3);
  EXPECT_EQ(s.size, 1u);
  EXPECT_EQ(s.text, "0");
  // Logged under this layer's name, in the words of the command layer's exchange.
  EXPECT_TRUE(log.Has(" - ZorvSDI12: DeviceCommand got 2 more bytes than expected (?!)"));
}

TEST_F(Transport, LongAnswerIsCutToTheAnswerBufferWithItsTerminator) {
  const std::string longAnswer = "0" + std::string(300, 'a') + "\r\n";
  peer.On("?I!", longAnswer).Start();
  const Sent s = Send(sdi, "?I!", 1024);
  EXPECT_EQ(s.rc, static_cast<ResultCode>(kSDIAnswerReadMax));
  EXPECT_EQ(s.size, kSDIAnswerReadMax);
  EXPECT_EQ(s.text, longAnswer.substr(0, kSDIAnswerReadMax));
  EXPECT_EQ(std::strlen(sdi.LastAnswer()), kSDIAnswerReadMax);
}

TEST_F(Transport, WithoutABufferTheCountIsStillReturned) {
  peer.On("?X4!", "0 1.0 2.0\r\n").Start();
  EXPECT_EQ(sdi.SendCommand("?X4!", nullptr, nullptr, nullptr), 11);
  std::uint32_t zero = 0;
  char one = 'x';
  EXPECT_EQ(sdi.SendCommand("?X4!", &one, &zero, nullptr), 11);
  EXPECT_EQ(one, 'x');  // a capacity of 0 leaves the buffer alone
  std::uint32_t capacity = 8;
  EXPECT_EQ(sdi.SendCommand("?X4!", nullptr, &capacity, nullptr), 11);
  EXPECT_EQ(capacity, 0u);  // nothing was copied
}

// A line that drops while the answer is awaited is a failure of the port,
// not a silent sensor: nothing more is written to wake or recover it.
TEST_F(Transport, LineDroppedWhileWaitingEndsWithoutRecovery) {
  peer.Expect("|?I!").HangUp().Start();
  const Sent s = Send(sdi, "?I!");
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_EQ(s.rc, kErrPortGone);
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(peer.Received(), "|?I!");
  EXPECT_TRUE(log.Has("SDISendCommand got unexpected response (-1012) from ZCommWait"));
  EXPECT_FALSE(log.Has("ZCommWrite"));
}

TEST(TransportWithoutPort, ClosedPortFailsAtTheCommandWrite) {
  ScratchLog log;
  SerialPort port(log.get());
  CommDevice link(log.get(), port);
  SensorSettings settings;
  Sdi12Sensor sdi(log.get(), link, settings);
  const Sent s = Send(sdi, "?I!");
  EXPECT_EQ(s.rc, kErrNoAnswer);
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(s.text, "");
  EXPECT_GE(s.elapsed, kSDIWakeDelayMs);
  EXPECT_TRUE(log.Has("SDISendCommand got unexpected response (-21) from ZCommWrite"));
}

TEST(TransportWithoutPort, NoLinkIsAMissingArgument) {
  SensorSettings settings;
  Sdi12Sensor sdi(nullptr, settings);
  const Sent s = Send(sdi, "?I!");
  EXPECT_EQ(s.rc, kErrMissingArgument);
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(s.text, "");
  EXPECT_LT(s.elapsed, 1000u);
}

// The slow cases: each waits out the full answer timeout at least once.

TEST_F(Transport, SilentSensorBehindAnsweringCommDeviceGivesMinus22AfterFiveRecoveries) {
  peer.On("?!", "0\r\n").Start();
  const Sent s = Send(sdi, "?I!");
  EXPECT_EQ(s.rc, kErrLastAttemptSilent);
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(s.text, "");
  EXPECT_EQ(peer.RuleHits(0), 5u);
  // The wake character comes before attempts 0, 2 and 4 only.
  EXPECT_EQ(peer.Received(),
            "|?I!|||?!"
            "?I!|||?!"
            "|?I!|||?!"
            "?I!|||?!"
            "|?I!|||?!");
  EXPECT_GE(s.elapsed, 5 * kSDIAnswerTimeoutMs);
}

TEST_F(Transport, SilentCommDeviceGivesMinus21AfterTheFirstRecovery) {
  peer.Start();
  const Sent s = Send(sdi, "?I!");
  EXPECT_EQ(s.rc, kErrNoAnswer);
  EXPECT_EQ(s.size, 0u);
  EXPECT_EQ(peer.Received(), "|?I!|||?!");
  EXPECT_GE(s.elapsed, kSDIAnswerTimeoutMs + kSDIRecoveryWaitMs);
}

TEST_F(Transport, SingleAttemptHandsBackTheRecoveryAnswer) {
  sdi.SetAttempts(1);
  peer.On("?!", "5\r\n").Start();
  const Sent s = Send(sdi, "?I!");
  EXPECT_EQ(s.rc, 3);
  EXPECT_EQ(s.text, "5\r\n");
  EXPECT_EQ(peer.Received(), "|?I!|||?!");
}

TEST_F(Transport, SensorAnsweringTheThirdAttemptSucceeds) {
  const std::string ident = IdentAnswer("Z9DG  ", "398");
  peer.Expect("|?I!|||?!").Send("0\r\n")
      .Expect("?I!|||?!").Send("0\r\n")
      .Expect("|?I!").Send(ident)
      .Start();
  const Sent s = Send(sdi, "?I!");
  ASSERT_TRUE(peer.Finish(20000)) << peer.Error();
  EXPECT_EQ(s.rc, static_cast<ResultCode>(ident.size()));
  EXPECT_EQ(s.text, ident);
}

}  // namespace
