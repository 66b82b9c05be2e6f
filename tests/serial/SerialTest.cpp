// The serial port over a pseudo-terminal against a scripted peer, on every
// platform (under wine the terminal is a COM port; PtyPeer.h). What only the
// POSIX backend shows is in SerialPosixTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PtyPeer.h"
#include "SerialBackend.h"
#include "TestLog.h"
#include "SerialPort.h"

using namespace zorv;
using zorvtest::PtyPeer;

namespace {

std::string ReadAll(SerialPort& port, std::uint32_t capacity, ResultCode* result) {
  std::string buf(capacity, '\0');
  std::uint32_t got = 0;
  *result = port.Read(buf.data(), capacity, &got);
  buf.resize(got);
  return buf;
}

class SerialOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Ok());
    ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);
  }
  PtyPeer peer;
  SerialPort port;
};

TEST_F(SerialOverPty, OpensAtDefaultRateAndWritesReachTheDevice) {
  EXPECT_EQ(port.BaudRate(), 9600u);
  peer.Expect("get -ver\r").Start();
  std::uint32_t written = 0;
  EXPECT_EQ(port.Write("get -ver\r", 9, &written), 9);
  EXPECT_EQ(written, 9u);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

TEST_F(SerialOverPty, FoundPromptLeavesLaterBytesOnThePort) {
  peer.Send("OK\r>").Pause(300).Send("XYZ").Start();
  EXPECT_EQ(port.WaitFor(2000, '>'), 62);
  ASSERT_TRUE(peer.Finish()) << peer.Error();  // XYZ is now queued
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 2048, &r), "OK\r>");
  EXPECT_EQ(r, 4);
  // The queued bytes are still there for the next exchange.
  EXPECT_EQ(ReadAll(port, 2048, &r), "XYZ");
}

TEST_F(SerialOverPty, ZeroByteHidesTheAwaitedCharacter) {
  peer.Send("OK").SendZero().Send("\r>").Start();
  EXPECT_EQ(port.WaitFor(300, '>'), 0);
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 64, &r), "OK");  // the text ends at the zero byte
}

TEST_F(SerialOverPty, StreamingKeepsTheWaitGoingUntilTheBufferIsFull) {
  peer.Stream(std::string(50, 'a'), 1500, 20).Start();
  EXPECT_EQ(port.WaitFor(200, '>'), 0);
  ResultCode r = 0;
  const std::string got = ReadAll(port, kSerialReadBufferSize - 1, &r);
  EXPECT_EQ(r, static_cast<ResultCode>(kSerialReadBufferSize - 1));
  EXPECT_EQ(got, std::string(kSerialReadBufferSize - 1, 'a'));
}

TEST_F(SerialOverPty, SmallReadDiscardsTheRestOfTheGatheredText) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz012>";
  peer.Send(thirty).Start();
  ASSERT_EQ(port.WaitFor(2000, '>'), '>');
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 10, &r), "abcdefghij");
  EXPECT_EQ(r, 10);
  // The other 20 are gone, not handed out by the next read.
  EXPECT_EQ(ReadAll(port, 64, &r), "");
  EXPECT_EQ(r, 0);
}

TEST_F(SerialOverPty, ReadAfterTimedOutWaitAddsWhatCameLater) {
  peer.Send("abc").Pause(500).Send("def").Start();
  EXPECT_EQ(port.WaitFor(150, '>'), 0);
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 64, &r), "abcdef");
  EXPECT_EQ(r, 6);
}

TEST_F(SerialOverPty, PurgeDropsPendingInput) {
  peer.Send("stale answer\r>").Start();
  ASSERT_TRUE(peer.Finish());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(port.Purge(PurgeScope::kReceiveQueue), 0);
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 64, &r), "");
}

TEST_F(SerialOverPty, EveryWaitGathersFromTheStartOfTheBuffer) {
  peer.Send("abc").Pause(400).Send("de>").Start();
  ASSERT_EQ(port.WaitFor(150, '>'), 0);  // "abc" stays gathered
  ASSERT_EQ(port.WaitFor(3000, '>'), '>');
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 64, &r), "de>");  // the earlier wait's text is gone
  EXPECT_EQ(r, 3);
}

TEST_F(SerialOverPty, PurgeLeavesTheFoundAnswerFlagForTheNextRead) {
  peer.Send("OK\r>").Pause(300).Send("late").Start();
  ASSERT_EQ(port.WaitFor(2000, '>'), '>');
  ASSERT_TRUE(peer.Finish()) << peer.Error();  // "late" is queued
  EXPECT_EQ(port.Purge(PurgeScope::kGatheredText), 0);                // empties only the gathered text
  ResultCode r = -1;
  EXPECT_EQ(ReadAll(port, 64, &r), "");         // still an answer read: the port is not touched
  EXPECT_EQ(r, 0);
  EXPECT_EQ(ReadAll(port, 64, &r), "late");
}

TEST(SerialPort, AwaitedCharacterMustBeSevenBitAndNotZero) {
  // A refused wait leaves the input queued; an accepted one gathers it. Either
  // way the next read hands over the same bytes.
  struct Case {
    int awaited;
    std::string sent;
    ResultCode want;
  } cases[] = {
      {0, "x>y", kErrArgumentRange},     {128, "x\x80y", kErrArgumentRange}, {255, "x\xffy", kErrArgumentRange},
      {1, "x\x01y", 1},                   {'>', "x>y", '>'},                  {127, "x\x7fy", 127},
  };
  for (const auto& c : cases) {
    PtyPeer peer;
    SerialPort port;
    ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);
    peer.Send(c.sent).Start();
    ASSERT_TRUE(peer.Finish()) << peer.Error();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port.WaitFor(300, static_cast<char>(c.awaited)), c.want) << c.awaited;
    ResultCode r = 0;
    EXPECT_EQ(ReadAll(port, 64, &r), c.sent) << c.awaited;
  }
}

// Waits above 400 ms nap after their sixth empty read (from 600 ms on); an
// answer that lands in a nap is taken whole, and later bytes stay queued.
TEST_F(SerialOverPty, AnswerDuringANapIsTakenWhole) {
  peer.Pause(700).Send("OK\r>").Pause(300).Send("XYZ").Start();
  EXPECT_EQ(port.WaitFor(3000, '>'), '>');
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 2048, &r), "OK\r>");
  EXPECT_EQ(ReadAll(port, 2048, &r), "XYZ");
}

TEST_F(SerialOverPty, AnswerArrivingDuringANapEndsIt) {
  // The answer comes well into the naps of a long wait: the wait hands it
  // over when it lands, not when the wait's limit is reached.
  peer.Pause(900).Send("OK\r>").Start();
  const std::uint32_t start = NowMs();
  const ResultCode r = port.WaitFor(10000, '>');
  const std::uint32_t took = NowMs() - start;
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_EQ(r, '>');
  // Generous: only that the wait did not sit out its limit.
  EXPECT_LT(took, 8000u);
  ResultCode got = 0;
  EXPECT_EQ(ReadAll(port, 2048, &got), "OK\r>");
}

TEST_F(SerialOverPty, LongSilentWaitTimesOutAtItsLimit) {
  // Naps and all, a wait for a line that stays silent ends at its limit.
  peer.Pause(2500).Start();
  const std::uint32_t start = NowMs();
  const ResultCode r = port.WaitFor(1500, '>');
  EXPECT_EQ(r, 0);
  EXPECT_GE(NowMs() - start, 1500u);
}

TEST_F(SerialOverPty, HangUpFailsTheWait) {
  if (!PtyPeer::HangUpFailsReads()) GTEST_SKIP() << "a read on a hung-up line does not fail here";
  peer.Pause(100).HangUp().Start();
  EXPECT_EQ(port.WaitFor(3000, '>'), kErrPortGone);
  EXPECT_EQ(port.LastFault(), kErrPortGone);
  EXPECT_TRUE(port.LastError()) << "the system's reason went missing";
}

// ---------------------------------------------------------------------------
// Faults of the port itself, each with a code of its own and the system's
// reason beside it, never a negated system number that another layer's code
// could share.

struct FaultCase {
  const char* name;
  // Drives the port and returns the code the operation that failed gave.
  std::function<ResultCode(PtyPeer&, SerialPort&)> act;
  ResultCode code;
  bool readsHungUpLine = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

void OpenTheLine(PtyPeer& peer, SerialPort& port) { ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1); }

void HangUpTheLine(PtyPeer& peer) {
  peer.HangUp().Start();
  ASSERT_TRUE(peer.Finish()) << peer.Error();
}

const FaultCase kFaultCases[] = {
    {"NoSuchPort", [](PtyPeer&, SerialPort& port) { return port.Open(PtyPeer::AbsentPortName(), 0); },
     kErrPortAbsent},
    // A device that opens but has no line settings to read or set.
    {"NotAPort", [](PtyPeer&, SerialPort& port) { return port.Open(PtyPeer::NotAPortName(), 0); }, kErrPortSetUp},
    {"WriteToAHungUpLine",
     [](PtyPeer& peer, SerialPort& port) {
       OpenTheLine(peer, port);
       HangUpTheLine(peer);
       std::uint32_t n = 0;
       return port.Write("get -ver\r", 9, &n);
     },
     kErrPortGone},
    {"WaitOnALineHungUpDuringIt",
     [](PtyPeer& peer, SerialPort& port) {
       OpenTheLine(peer, port);
       peer.Send("O").Pause(100).HangUp().Start();
       return port.WaitFor(3000, '>');
     },
     kErrPortGone, true},
    {"ReadFromAHungUpLine",
     [](PtyPeer& peer, SerialPort& port) {
       OpenTheLine(peer, port);
       HangUpTheLine(peer);
       ResultCode r = 0;
       ReadAll(port, 64, &r);
       return r;
     },
     kErrPortGone, true},
    // What fails after the line went keeps the first reason.
    {"EverythingAfterTheLineWent",
     [](PtyPeer& peer, SerialPort& port) {
       OpenTheLine(peer, port);
       HangUpTheLine(peer);
       std::uint32_t n = 0;
       const ResultCode first = port.Write("x", 1, &n);
       const SystemError reason = port.LastError();
       EXPECT_EQ(port.SetBaud(19200), kErrPortGone);
       EXPECT_EQ(port.Write("y", 1, &n), kErrPortGone);
       EXPECT_EQ(port.LastError().number, reason.number);
       EXPECT_EQ(port.LastError().text, reason.text);
       return first;
     },
     kErrPortGone},
};

class PortFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PortFaultTest, EachFaultHasItsCodeAndTheSystemsReason) {
  const FaultCase& c = GetParam();
  if (c.readsHungUpLine && !PtyPeer::HangUpFailsReads()) GTEST_SKIP() << "a read on a hung-up line does not fail here";
  zorvtest::TestLog log(kLogError);
  PtyPeer peer;
  ASSERT_TRUE(peer.Ok());
  SerialPort port(log.get());
  EXPECT_EQ(c.act(peer, port), c.code);
  EXPECT_EQ(port.LastFault(), c.code);
  const SystemError& reason = port.LastError();
  EXPECT_NE(reason.number, 0);
  EXPECT_FALSE(reason.text.empty());
  EXPECT_NE(ResultName(c.code, ResultLayer::Serial), "unnamed");
  // A log line of the failure names the port (its tag) and the reason.
  const std::string text = log.Text();
  bool named = false;
  for (std::size_t at = 0, end = 0; at < text.size() && !named; at = end + 1) {
    end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    named = line.find(" - " + std::string(port.PortName()) + ": ZS") != std::string::npos &&
            line.find(") - " + Describe(reason)) != std::string::npos;
  }
  EXPECT_TRUE(named) << text;

  // An open that succeeds forgets the fault of the earlier one.
  PtyPeer next;
  ASSERT_TRUE(next.Ok());
  ASSERT_EQ(port.Open(next.SlavePath().c_str(), 0), 1);
  EXPECT_EQ(port.LastFault(), kResultOK);
  EXPECT_FALSE(port.LastError());
}

INSTANTIATE_TEST_SUITE_P(Port, PortFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialOverPty, OpenTwiceReopensAndCloseTwiceIsHarmless) {
  EXPECT_EQ(port.Open(peer.SlavePath().c_str(), 19200), 1);
  EXPECT_EQ(port.BaudRate(), 19200u);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.Close(), 0);
  EXPECT_STREQ(port.PortName(), peer.SlavePath().c_str());  // the name outlives the close
}

TEST_F(SerialOverPty, ReopeningByItsOwnNameKeepsTheName) {
  const std::string path = peer.SlavePath();
  EXPECT_EQ(port.Open(port.PortName(), 0), 1);
  EXPECT_EQ(std::string(port.PortName()), path);
  port.Close();
  EXPECT_EQ(port.Open(port.PortName(), 0), 1);  // the name kept after a close opens it again
  EXPECT_EQ(std::string(port.PortName()), path);
}

TEST_F(SerialOverPty, HostBaudRules) {
  EXPECT_EQ(port.SetBaud(9600), 0);
  EXPECT_EQ(port.SetBaud(38400), 1);
  EXPECT_EQ(port.BaudRate(), 38400u);
  port.Close();
  EXPECT_LT(port.SetBaud(9600), 0);
  SerialPort unnamed;
  EXPECT_EQ(unnamed.SetBaud(4800), kErrNoPortName);
}

TEST_F(SerialOverPty, SecondHolderIsRefusedAsBusy) {
  if (!PtyPeer::SecondOpenRefused()) GTEST_SKIP() << "this platform does not refuse a second open";
  SerialPort other;
  EXPECT_EQ(other.Open(peer.SlavePath().c_str(), 0), kErrPortBusy);
  EXPECT_EQ(other.Close(), 0);  // a failed open leaves nothing to close
  port.Close();
  EXPECT_EQ(other.Open(peer.SlavePath().c_str(), 0), 1);
}

TEST(SerialPort, TooLongNamesAreRefused) {
  SerialPort port;
  const std::string tooLong = "/dev/" + std::string(kSerialPortNameKept, 'x');
  EXPECT_EQ(port.Open(tooLong.c_str(), 0), kErrArgumentRange);
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, AbsentPortAndClosedPortOperations) {
  SerialPort port;
  EXPECT_EQ(port.Open(PtyPeer::AbsentPortName(), 0), kErrPortAbsent);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Open("", 0), kErrPortAbsent);

  std::uint32_t n = 99;
  EXPECT_EQ(port.Write("x", 1, &n), kErrNoAnswer);
  EXPECT_EQ(n, 0u);
  char out[8];
  EXPECT_EQ(port.Read(out, sizeof out, &n), kErrOutOfMemory);  // never opened: no read buffer at all
  PtyPeer peer;
  ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);        // the first open makes the buffer
  port.Close();
  EXPECT_EQ(port.WaitFor(10, '>'), kErrNoAnswer);
  EXPECT_EQ(port.Read(out, sizeof out, &n), kErrNoAnswer);
}

TEST(SerialPort, NonTerminalIsRefused) {
  SerialPort port;
  EXPECT_LT(port.Open(PtyPeer::NotAPortName(), 0), 0);
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, GatheredTextSurvivesClose) {
  // The read buffer lives as long as the port: what a wait gathered is still
  // handed over after a close, and the read then finds the port closed.
  PtyPeer peer;
  SerialPort port;
  ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);
  peer.Send("abc").Start();
  ASSERT_TRUE(peer.Finish()) << peer.Error();
  EXPECT_EQ(port.WaitFor(300, '>'), 0);
  port.Close();
  ResultCode r = 0;
  EXPECT_EQ(ReadAll(port, 64, &r), "abc");
  EXPECT_EQ(r, kErrNoAnswer);
  EXPECT_EQ(ReadAll(port, 64, &r), "");
  EXPECT_EQ(r, kErrNoAnswer);
}

TEST(Delay, PausesAtLeastAsAsked) {
  for (const std::uint32_t ms : {0u, 20u, 169u, 170u, 400u}) {
    const std::uint32_t start = NowMs();
    EXPECT_EQ(DelayMs(ms), 0);
    EXPECT_GE(NowMs() - start, ms) << ms;
  }
}

// What each operation writes to the log: its text, its tag (the port name or
// "SerialPort") and its level. Every case runs twice: at its level the line is
// there, one level lower it is not.
struct LogLineCase {
  const char* name;
  std::uint32_t level;
  const char* tag;  // nullptr: the name of the pseudo-terminal the port opened
  // Drives the port (not yet opened) and returns the start of the expected message.
  std::function<std::string(PtyPeer&, SerialPort&)> act;
  bool readsHungUpLine = false;  // rests on a read that fails after a hang-up
};

void PrintTo(const LogLineCase& c, std::ostream* os) { *os << c.name; }

std::uint32_t LevelBelow(std::uint32_t level) {
  switch (level) {
    case kLogTrace: return kLogDetail;
    case kLogDetail: return kLogProgress;
    case kLogProgress: return kLogError;
    default: return kLogNone;
  }
}

void Open(PtyPeer& peer, SerialPort& port) { ASSERT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1); }

void OpenAndHangUp(PtyPeer& peer, SerialPort& port) {
  Open(peer, port);
  peer.HangUp().Start();
  ASSERT_TRUE(peer.Finish()) << peer.Error();
}

const LogLineCase kLogLineCases[] = {
    {"OpenSucceeded", kLogDetail, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       EXPECT_EQ(port.Open(peer.SlavePath().c_str(), 19200), 1);
       return std::string("ZSOpen successfully opened and configured comm port at 19200 baud");
     }},
    {"OpenFoundItOpen", kLogTrace, "ZorvSerial",
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       const long old = zorv::port::HandleNumber(port.Handle());
       EXPECT_EQ(port.Open(peer.SlavePath().c_str(), 0), 1);
       return "ZSOpen found port \"" + std::to_string(old) + "\" already open";
     }},
    {"OpenFailed", kLogError, PtyPeer::AbsentPortName(),
     [](PtyPeer&, SerialPort& port) {
       EXPECT_EQ(port.Open(PtyPeer::AbsentPortName(), 0), kErrPortAbsent);  // the tag is the name tried
       return std::string("ZSOpen failed to open comm port (error 2)");
     }},
    {"Closed", kLogDetail, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       EXPECT_EQ(port.Close(), 1);
       return std::string("ZSClose closed comm port");
     }},
    {"Wrote", kLogTrace, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       std::uint32_t n = 0;
       EXPECT_EQ(port.Write("abc", 3, &n), 3);
       return std::string("ZSWrite wrote 3 bytes");
     }},
    {"WaitFound", kLogTrace, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       peer.Send("OK\r>").Start();
       EXPECT_EQ(port.WaitFor(2000, '>'), '>');
       return std::string("ZSWait found '>' in ");
     }},
    {"WaitTimedOut", kLogTrace, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       peer.Send("abc").Start();
       EXPECT_EQ(port.WaitFor(150, '>'), 0);
       return std::string("ZSWait read 3 bytes, but never found '>' in ");
     }},
    {"ReadFromGatheredText", kLogTrace, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       peer.Send("OK\r>").Start();
       EXPECT_EQ(port.WaitFor(2000, '>'), '>');
       ResultCode r = 0;
       ReadAll(port, 64, &r);
       return std::string("ZSRead read 4 bytes from gReadBuffer");
     }},
    {"ReadFromPort", kLogTrace, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       peer.Send("abcde").Start();
       EXPECT_TRUE(peer.Finish()) << peer.Error();
       std::this_thread::sleep_for(std::chrono::milliseconds(50));
       ResultCode r = 0;
       EXPECT_EQ(ReadAll(port, 64, &r), "abcde");
       return std::string("ZSRead read 5 btyes");
     }},
    {"WriteOnClosedPort", kLogError, "ZorvSerial",
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);  // a known port name must not become the tag
       port.Close();
       std::uint32_t n = 0;
       EXPECT_EQ(port.Write("abc", 3, &n), kErrNoAnswer);
       return std::string("ZSWrite tried to write to a closed port");
     }},
    {"WaitOnClosedPort", kLogError, "ZorvSerial",
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       port.Close();
       EXPECT_EQ(port.WaitFor(100, '>'), kErrNoAnswer);
       return std::string("ZSWait tried to operate on a closed port");
     }},
    {"ReadOnClosedPort", kLogError, "ZorvSerial",
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);  // the read buffer outlives the close, so the read gets to the port
       port.Close();
       ResultCode r = 0;
       ReadAll(port, 64, &r);
       EXPECT_EQ(r, kErrNoAnswer);
       return std::string("ZSRead tried to read from a closed port");
     }},
    {"WriteFailed", kLogError, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       OpenAndHangUp(peer, port);
       std::uint32_t n = 0;
       EXPECT_EQ(port.Write("abc", 3, &n), kErrPortGone);
       return std::string("ZSWrite WriteFile failed (error ");
     }},
    {"WaitReadFailed", kLogError, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       OpenAndHangUp(peer, port);
       EXPECT_EQ(port.WaitFor(2000, '>'), kErrPortGone);
       return std::string("ZSWait ReadFile failed (error ");
     },
     true},
    {"ReadFailed", kLogError, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       OpenAndHangUp(peer, port);
       ResultCode r = 0;
       ReadAll(port, 64, &r);
       EXPECT_EQ(r, kErrPortGone);
       return std::string("ZSRead ReadFile failed (error ");
     },
     true},
    {"HostBaudFailed", kLogError, nullptr,
     [](PtyPeer& peer, SerialPort& port) {
       Open(peer, port);
       port.Close();
       EXPECT_LT(port.SetBaud(4800), 0);
       return std::string("ZSHostBaud failed to apply new baud rate \"4800\" (error ");
     }},
};

class SerialLogLines : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(SerialLogLines, WrittenAtItsLevelWithItsTag) {
  const LogLineCase& c = GetParam();
  if (c.readsHungUpLine && !PtyPeer::HangUpFailsReads()) {
    GTEST_SKIP() << "a read on a hung-up line does not fail here";
  }
  for (const std::uint32_t level : {c.level, LevelBelow(c.level)}) {
    zorvtest::TestLog log(level);
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    std::string message;
    {
      SerialPort port(log.get());
      message = c.act(peer, port);
    }
    const std::string tag = c.tag ? c.tag : peer.SlavePath();
    const std::string line = " - " + tag + ": " + message;
    EXPECT_EQ(log.Has(line), level == c.level)
        << "log level " << level << ", looking for \"" << line << "\" in:\n"
        << log.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, SerialLogLines, ::testing::ValuesIn(kLogLineCases),
                         [](const ::testing::TestParamInfo<LogLineCase>& info) { return info.param.name; });

}  // namespace
