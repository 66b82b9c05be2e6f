// The loader host against a scripted loader on a real pseudo-terminal. The
// port is a plain serial port object standing for the instrument
// connection's; the host talks over it once it has the line, as in an update run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CarriedImage.h"
#include "FirmwareInspection.h"
#include "PtyPeer.h"
#include "TestFiles.h"
#include "TextEscape.h"
#include "LoaderHost.h"
#include "TestPaths.h"

namespace fs = std::filesystem;
using namespace zorv;
using zorvtest::PtyPeer;

namespace {

// Independent of the host's own framing code; the literal frames below pin it.
std::string Frame(char command, const std::string& payload) {
  // The checksum adds '.' and the command letter to the payload's byte sum, modulo 65535, and goes
  // out as '.', four hex digits and a carriage return. For "X1000" that is 0x2E + 0x58 + 0x31 + 3
  // × 0x30 = 0x147, the ".0147" pinned below.
  unsigned sum = '.' + static_cast<unsigned char>(command);
  for (unsigned char c : payload) sum += c;
  char tail[8];
  std::snprintf(tail, sizeof tail, ".%04X\r", sum % 65535);
  return command + payload + tail;
}

// Four or five uppercase hex digits, the two address forms the host sends.
std::string Hex(std::uint32_t v, bool five) {
  char b[8];
  std::snprintf(b, sizeof b, five ? "%05X" : "%04X", v);
  return b;
}

// Splits what the host sent into frames (each ends with a carriage return).
std::vector<std::string> Frames(const std::string& bytes) {
  // Bytes after the last carriage return belong to no frame and are dropped.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out.push_back(bytes.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  return out;
}

// One call of the progress hook, with the command letter of the walk that made it.
struct ProgressCall {
  std::uint32_t total, done;
  ProgressPhase phase;
  char kind;
  // Defaulted equality lets whole lists of calls be compared with EXPECT_EQ.
  bool operator==(const ProgressCall&) const = default;
};

// Lets gtest print calls in failure messages.
std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
  return os << "(" << c.total << ", " << c.done << ", " << (c.phase == ProgressPhase::Running ? "running" : "ended") << ", " << c.kind << ")";
}

class LoaderLink : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorvbsl_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    logPath_ = (dir_ / "test.errors.txt").string();
    log_ = std::make_unique<LogFile>(logPath_.c_str(), kLogDetail);
    ASSERT_TRUE(peer_.Ok());
    // The link is opened before the host is built on it. The host keeps a reference, and the tests
    // show it leaves closing the port to the owner.
    ASSERT_EQ(link_.Open(peer_.SlavePath().c_str(), 9600), 1);
    host_ = std::make_unique<LoaderHost>(log_.get(), link_);
    // Status 0 means the carried image passed its check when the host was built.
    ASSERT_EQ(host_->Status(), 0);
  }

  void TearDown() override {
    // The host leaves the line before it goes, and the link closes only after that.
    if (host_) host_->LeaveLine();
    host_.reset();
    link_.Close();
    fs::remove_all(dir_);
  }

  // Gives the host the line; tries defaults to 3, and progress reports are off unless asked for.
  void HandOff(std::uint32_t tries = 3, bool progress = false) { host_->TakeLine(progress, tries); }

  void RecordProgress(bool (*answer)(const ProgressCall&) = nullptr) {
    // Records each call and answers with the given function, or true to let the walk go on; a
    // false answer stops the walk with kErrStopped.
    host_->SetProgressHook([this, answer](std::uint32_t total, std::uint32_t done, ProgressPhase phase, char kind) {
      calls_.push_back({total, done, phase, kind});
      return answer ? answer(calls_.back()) : true;
    });
  }

  std::string LogText() const { return zorvtest::ReadFile(logPath_); }

  bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  std::string WriteFile(const std::string& name, const std::string& contents) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  fs::path dir_;
  std::string logPath_;
  std::unique_ptr<LogFile> log_;
  PtyPeer peer_;
  SerialPort link_;
  std::unique_ptr<LoaderHost> host_;
  std::vector<ProgressCall> calls_;
  // Receives the loader's answer, cut to 20 characters as the classification cases show.
  char answer_[kBSLAnswerBufferSize] = {};
  // Elapsed milliseconds, overwritten by each Command.
  std::uint32_t ms_ = 0;
};

// ------------------------------------------------------------ framing

TEST_F(LoaderLink, FramesAreByteExact) {
  // Every frame gets "+\r" back.
  peer_.On("\r", "+\r").Start();
  HandOff();
  std::uint32_t segment = 0x1000;
  // One value with the last argument false goes out as four digits, "X1000"; with true it goes out
  // as five, "X08000".
  EXPECT_EQ(host_->Command('X', &segment, 1, '\r', answer_, &ms_, false), 2);
  EXPECT_STREQ(answer_, "+\r");
  segment = 0x8000;
  EXPECT_EQ(host_->Command('X', &segment, 1, '\r', answer_, &ms_, true), 2);
  EXPECT_EQ(host_->SendAddress(0x8000, false), 2);
  const std::string block(512, 'F');
  // 512 'F' characters: 0x2E + 0x57 + 512 × 0x46 = 0x8C85.
  EXPECT_EQ(host_->Command('W', block.data(), 512, '\r', answer_, &ms_), 2);
  EXPECT_EQ(zorv::Printable(peer_.Received()),
            zorv::Printable("X1000.0147\rX08000.017E\r@8000.0136\rW" + block + ".8C85\r"));
  EXPECT_TRUE(Logged("ZorvBSL: BSLSendAddress (08000) successful"));
}

// Each reply is tried in the value form ('X' with a number) and the text form ('@' with text). A
// good answer returns the count of characters received, capped at 20, so "\n+\r" gives 3, and a
// refusal gives -1. The forms differ: ';' is good only for values, and "e ERROR" is refused for
// values but is an 8-character answer for text.
TEST_F(LoaderLink, AnswersAreClassifiedPerForm) {
  struct Case {
    const char* name;
    std::string reply;
    bool valueForm;
    ResultCode want;
  } cases[] = {
      {"plus", "+\r", true, 2},
      {"plus", "+\r", false, 2},
      {"plus second", "\n+\r", true, 3},
      {"plus second before CR rule", "\n+\r", false, 3},
      {"minus", "-+\r", true, -1},
      {"minus", "-\r", false, -1},
      {"question", "?+\r", false, -1},
      {"question", "?\r", true, -1},
      {"ERROR before e", "e ERROR\r", true, -1},
      {"e for text", "e ERROR\r", false, 8},
      {"ERROR inside", "xxERROR\r", true, -1},
      {"lone CR", "\r", false, -1},
      {"e", "e\r", true, 2},
      {"e", "e\r", false, 2},
      {"semicolon", ";\r", true, 2},
      {"semicolon", ";\r", false, -1},
      {"0xC3", "\xC3\r", false, 2},
      {"0xF0", "\xF0 ok\r", false, 5},
      {"0xF0", "\xF0\r", true, -1},
      {"other", "x\r", true, -1},
      {"other", "x\r", false, -1},
      {"long answer cut to 20", "+234567890123456789012345\r", false, 20},
  };
  // One reply per expected carriage return, in the order of the cases.
  for (const auto& c : cases) peer_.ExpectSomewhere("\r").Send(c.reply);
  peer_.Start();
  HandOff();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.valueForm ? " (value)" : " (text)"));
    std::uint32_t value = 0x1000;
    const ResultCode r = c.valueForm ? host_->Command('X', &value, 1, '\r', answer_, &ms_, false)
                                     : host_->Command('@', "1000", 4, '\r', answer_, &ms_);
    EXPECT_EQ(r, c.want);
    // The buffer holds the reply whatever the verdict, cut to 20 characters.
    EXPECT_EQ(std::string(answer_), c.reply.substr(0, 20));
  }
  EXPECT_TRUE(peer_.Finish()) << peer_.Error();
}

TEST_F(LoaderLink, SilentLoaderIsNoAnswer) {
  peer_.Start();
  HandOff();
  EXPECT_EQ(host_->Command('@', "8000", 4, '\r', answer_, &ms_), kErrNoAnswer);
  // The host waits at least a second before giving up.
  EXPECT_GE(ms_, 1000u);
  EXPECT_STREQ(answer_, "");
}

TEST_F(LoaderLink, FailedWriteIsReportedWithItsTime) {
  // The peer hangs up and is finished before the host takes the line, so the write itself fails.
  peer_.HangUp().Start();
  ASSERT_TRUE(peer_.Finish());
  HandOff();
  ms_ = 12345;
  const ResultCode r = host_->Command('@', "8000", 4, '\r', answer_, &ms_);
  EXPECT_LT(r, 0);
  // A serial error, distinct from the loader's refusal of -1; ms_ is still overwritten.
  EXPECT_NE(r, -1);
  EXPECT_LT(ms_, 12345u);
  EXPECT_TRUE(Logged("BSLCommand got unexpected response (" + std::to_string(r) + ") from ZComm")) << LogText();
}

TEST_F(LoaderLink, BadArgumentsAreRefusedWithoutSending) {
  peer_.On("\r", "+\r").Start();
  // 0x12345 needs five digits.
  std::vector<std::uint32_t> values(130, 0x12345);
  const std::string tooLong(513, 'F');
  // Not connected yet.
  EXPECT_EQ(host_->Command('@', "8000", 4, '\r', answer_, &ms_), kErrNoAnswer);
  EXPECT_EQ(host_->Command('X', values.data(), 1, '\r', answer_, &ms_, false), kErrNoAnswer);
  HandOff();
  // Once the line is held, the limits are 512 text characters and 128 values, and neither a null
  // payload nor a null answer buffer is allowed.
  EXPECT_EQ(host_->Command('W', tooLong.data(), 513, '\r', answer_, &ms_), kErrArgumentRange);
  EXPECT_EQ(host_->Command('W', nullptr, 4, '\r', answer_, &ms_), kErrMissingArgument);
  EXPECT_EQ(host_->Command('W', "8000", 4, '\r', nullptr, &ms_), kErrMissingArgument);
  EXPECT_EQ(host_->Command('X', values.data(), 129, '\r', answer_, &ms_, false), kErrArgumentRange);
  EXPECT_EQ(host_->Command('X', nullptr, 1, '\r', answer_, &ms_, false), kErrMissingArgument);
  // 108 five-digit values would not fit the command buffer; 107 do.
  EXPECT_EQ(host_->Command('X', values.data(), 108, '\r', answer_, &ms_, true), kErrArgumentRange);
  EXPECT_EQ(peer_.Received(), "");
  EXPECT_EQ(host_->Command('X', values.data(), 107, '\r', answer_, &ms_, true), 2);
  // The command letter, 107 × 5 digits and the six-character checksum tail.
  EXPECT_EQ(peer_.Received().size(), 1u + 107 * 5 + 6);
}

// ------------------------------------------------------------ the line, check, attach

TEST_F(LoaderLink, TakeAndLeaveTheLine) {
  peer_.On("ping", "pong\r").Start();
  EXPECT_FALSE(host_->Connected());

  // A tries count of 0 becomes 3.
  host_->TakeLine(true, 0);
  EXPECT_TRUE(host_->Connected());
  EXPECT_TRUE(host_->ProgressReports());
  EXPECT_EQ(host_->Tries(), 3u);
  host_->LeaveLine();
  EXPECT_FALSE(host_->Connected());
  EXPECT_EQ(host_->Command('@', "8000", 4, '\r', answer_, &ms_), kErrNoAnswer);
  EXPECT_TRUE(link_.IsOpen()) << "leaving the line closed the connection's port";

  // Destroyed while it has the line, the host leaves the port to its owner,
  // still working.
  host_->TakeLine(false, 3);
  host_.reset();
  std::uint32_t n = 0;
  // The port still carries traffic both ways after the host is gone.
  ASSERT_EQ(link_.Write("ping", 4, &n), 4);
  EXPECT_EQ(link_.WaitFor(2000, '\r'), '\r');
  char reply[32] = {};
  EXPECT_EQ(link_.Read(reply, 31, &n), 5);
  EXPECT_STREQ(reply, "pong\r");
}

TEST_F(LoaderLink, CheckTellsWhatIsListening) {
  struct Case {
    const char* reply;
    ResultCode want;
    const char* logged;
  } cases[] = {
      {"\r?\r", kErrLoaderActive, "BSLCheck found the ZorvBSL already active"},
      {"$", kErrLoaderWaiting, "BSLCheck found the ZorvBSL waiting for a connection"},
      {"$ ?", kErrLoaderActive, nullptr},
      {"", kErrNoAnswer, "BSLCheck didn't get a response from the ZorvBSL"},
  };
  // One scripted reply per Probe, each after the carriage return it sends.
  for (const auto& c : cases) peer_.Expect("\r").Send(c.reply);
  peer_.Start();
  HandOff();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Probe is given the link's own name, so it works on the port already open.
    EXPECT_EQ(host_->Probe(link_.PortName(), 9600), c.want);
    if (c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
  EXPECT_TRUE(peer_.Finish()) << peer_.Error();
  // Each probe sent a lone carriage return and nothing else.
  EXPECT_EQ(peer_.Received(), "\r\r\r\r");
}

TEST_F(LoaderLink, CheckOnTheBorrowedPortSetsTheRateAsked) {
  peer_.Expect("\r").Send("$").Start();
  HandOff();
  EXPECT_EQ(link_.BaudRate(), 9600u);
  // Probe sets the open port to the rate asked and leaves the host with the line.
  EXPECT_EQ(host_->Probe(link_.PortName(), 19200), kErrLoaderWaiting);
  EXPECT_EQ(link_.BaudRate(), 19200u);
  EXPECT_TRUE(host_->Connected());
  EXPECT_TRUE(peer_.Finish()) << peer_.Error();
}

TEST(LoaderCheck, OpensTheClosedPortItselfWithoutTheLine) {
  const fs::path logPath = fs::temp_directory_path() / ("zorvbsl_check_" + std::to_string(::getpid()) + ".txt");
  fs::remove(logPath);
  LogFile log(logPath.string().c_str(), kLogDetail);
  {
    PtyPeer peer;
    SerialPort port;
    // The host is built on a port that is not open.
    LoaderHost host(&log, port);
    // An absent name fails at open, logged as -2, and the host does not take the line.
    EXPECT_EQ(host.Probe("/dev/zorv-no-such-port", 9600), kErrPortAbsent);
    EXPECT_FALSE(host.Connected());
    EXPECT_FALSE(port.IsOpen());
    peer.Expect("\r").Send("$").Start();
    // This time Probe opens the port itself and keeps the line.
    EXPECT_EQ(host.Probe(peer.SlavePath().c_str(), 9600), kErrLoaderWaiting);
    EXPECT_TRUE(host.Connected());
    EXPECT_TRUE(port.IsOpen());
    // Leaving the line closes nothing: the port is its owner's to close.
    host.LeaveLine();
    EXPECT_FALSE(host.Connected());
    // Close returning 1 shows the port was still open.
    EXPECT_EQ(port.Close(), 1);
  }
  EXPECT_NE(zorvtest::ReadFile(logPath).find("BSLCheck received error while opening serial port (-2)"),
            std::string::npos);
  fs::remove(logPath);
}

TEST_F(LoaderLink, AttachToLoaderAlreadyInCommandMode) {
  // A "?" to the carriage return means the loader already takes commands, so no P follows.
  peer_.On("\r", "?\r").Start();
  HandOff();
  EXPECT_EQ(host_->Attach(), 1);
  EXPECT_EQ(peer_.Received(), "\r");  // no "P"
  EXPECT_TRUE(Logged("BSLAttach found the ZorvBSL already active"));
}

TEST_F(LoaderLink, AttachAfterTheThirdP) {
  // The carriage return draws "$", the first two P go unanswered and the third gets "#"; tries 10
  // leaves room for that.
  peer_.On("\r", "$").On("P", "", 2).On("P", "#").Start();
  HandOff(10);
  EXPECT_EQ(host_->Attach(), 1);
  // Each P goes out bare, without a carriage return.
  EXPECT_EQ(peer_.Received(), "\rP\rP\rP");
  EXPECT_TRUE(Logged("BSLAttach successful (3 tries)"));
}

TEST_F(LoaderLink, HashNotFirstIsNoAttachment) {
  // "#" counts only as the first character of the reply; with tries 2 the host sends two P and
  // gives up.
  peer_.On("\r", "$").On("P", "x#").Start();
  HandOff(2);
  EXPECT_EQ(host_->Attach(), kErrLoaderNoAttach);
  EXPECT_EQ(peer_.Received(), "\rP\rP");
  EXPECT_TRUE(Logged("BSLAttach failed with error -110"));
}

TEST_F(LoaderLink, DeadLineEndsAttachAtOnce) {
  peer_.HangUp().Start();
  ASSERT_TRUE(peer_.Finish());
  HandOff(4);
  const ResultCode r = host_->Attach();
  // The serial failure itself, not the loader's silence after every try.
  EXPECT_LT(r, 0);
  EXPECT_NE(r, kErrLoaderNoAttach);
  EXPECT_NE(r, kErrLastAttemptSilent);
  EXPECT_TRUE(Logged("BSLAttach failed with error " + std::to_string(r))) << LogText();
}

// ------------------------------------------------------------ erase

TEST_F(LoaderLink, AddressIsRetriedUpToTries) {
  // Each "-" refusal is retried, so three tries send the same frame three times and the call
  // returns -1.
  peer_.On("\r", "-\r").Start();
  HandOff(3);
  EXPECT_EQ(host_->SendAddress(0x8000, false), -1);
  EXPECT_EQ(peer_.Received(), "@8000.0136\r@8000.0136\r@8000.0136\r");
  EXPECT_TRUE(Logged("BSLSendAddress (08000) failed with error -1"));
}

TEST_F(LoaderLink, EraseInfoSegments) {
  peer_.On("\r", "+\r").Start();
  HandOff();
  // Three segments 64 apart, at 0x1000, 0x1040 and 0x1080; the log names 0x10C0, the address after
  // the last.
  EXPECT_EQ(host_->EraseInfo(0x1000, 3, 64, false), 2);
  EXPECT_EQ(peer_.Received(), Frame('X', "1000") + Frame('X', "1040") + Frame('X', "1080"));
  EXPECT_TRUE(Logged("BSLEraseINFO successful: 3 segments @ 10C0 ("));
}

TEST_F(LoaderLink, EraseInfoStopsAtTheFirstFailure) {
  peer_.On("X1000", "+\r").On("X1040", "-\r").Start();
  HandOff(2);
  EXPECT_EQ(host_->EraseInfo(0x1000, 3, 64, false), -1);
  // 0x1040 fails on both tries, and 0x1080 is never sent.
  EXPECT_EQ(peer_.Received(), Frame('X', "1000") + Frame('X', "1040") + Frame('X', "1040"));
  EXPECT_TRUE(Logged("BSLEraseINFO failed with error -1 ("));
}

TEST_F(LoaderLink, EraseWalkSkipsTheLoaderAreaInFiveDigitMode) {
  peer_.On("\r", "+\r").Start();
  HandOff(3, true);
  RecordProgress();
  EXPECT_GT(host_->EraseFlash(0x2100, 0x1FF00, true), 0);
  std::string want;
  std::vector<std::uint32_t> addresses;
  // In five-digit mode the walk steps 0x200 from 0x2100 to 0xF900, then resumes at 0x10000 and
  // ends at 0x1FE00.
  for (std::uint32_t a = 0x2100; a <= 0xF900; a += 0x200) addresses.push_back(a);
  for (std::uint32_t a = 0x10000; a <= 0x1FE00; a += 0x200) addresses.push_back(a);
  for (std::uint32_t a : addresses) want += Frame('X', Hex(a, true));
  EXPECT_EQ(peer_.Received(), want);

  std::vector<ProgressCall> wantCalls;
  // (0x1FF00 - 0x2100) / 512 = 239 units.
  const std::uint32_t total = (0x1FF00 - 0x2100) / 512;
  // A report comes every tenth segment, with done taken from the address, so it jumps across the
  // skipped area; an Ended call with done equal to total closes the walk.
  for (std::size_t i = 0; i < addresses.size(); i += 10) wantCalls.push_back({total, (addresses[i] - 0x2100) / 512, ProgressPhase::Running, 'X'});
  wantCalls.push_back({total, total, ProgressPhase::Ended, 'X'});
  EXPECT_EQ(calls_, wantCalls);
  EXPECT_TRUE(Logged("BSLEraseFlash successful: segment 2100 to 1FF00 ("));
}

TEST_F(LoaderLink, EraseWalkOfTheDigitalSensor) {
  peer_.On("\r", "+\r").Start();
  HandOff(3, true);
  RecordProgress();
  EXPECT_GT(host_->EraseFlash(0x8000, 0xF9FF, false), 0);
  const auto frames = Frames(peer_.Received());
  // 0x8000 to 0xF800 in 0x200 steps is 61 segments, yet total is (0xF9FF - 0x8000) / 512 = 60 by
  // integer division.
  ASSERT_EQ(frames.size(), 61u);
  EXPECT_EQ(frames.front(), Frame('X', "8000"));
  EXPECT_EQ(frames.back(), Frame('X', "F800"));
  // Reports at segments 0, 10, ..., 60 make seven running calls, then the Ended one.
  ASSERT_EQ(calls_.size(), 8u);
  EXPECT_EQ(calls_.front(), (ProgressCall{60, 0, ProgressPhase::Running, 'X'}));
  EXPECT_EQ(calls_[6], (ProgressCall{60, 60, ProgressPhase::Running, 'X'}));
  EXPECT_EQ(calls_.back(), (ProgressCall{60, 60, ProgressPhase::Ended, 'X'}));
}

TEST_F(LoaderLink, EraseRefusals) {
  peer_.On("\r", "+\r").Start();
  HandOff(3, true);
  // The hook refuses every running report but accepts the Ended one.
  RecordProgress([](const ProgressCall& c) { return c.phase == ProgressPhase::Ended; });
  EXPECT_EQ(host_->EraseFlash(0xFC00, 0x1FF00, true), kErrArgumentRange);
  // Both bounds are checked before any report or frame.
  EXPECT_EQ(host_->EraseFlash(0x9000, 0x8000, false), kErrArgumentRange);
  // A bound past the five-digit addresses would let the walk wrap round.
  EXPECT_EQ(host_->EraseFlash(0x100000, 0xFFFFFFFF, true), kErrArgumentRange);
  EXPECT_TRUE(calls_.empty());
  // The user stops before the first segment.
  EXPECT_EQ(host_->EraseFlash(0x8000, 0xF9FF, false), kErrStopped);
  // Even a stopped walk reports Ended, with done set to total.
  EXPECT_EQ(calls_, (std::vector<ProgressCall>{{60, 0, ProgressPhase::Running, 'X'}, {60, 60, ProgressPhase::Ended, 'X'}}));
  // The top of the five-digit space is still a bound the walk takes.
  calls_.clear();
  EXPECT_EQ(host_->EraseFlash(0xFFE00, 0x100000, true), kErrStopped);
  // (0x100000 - 0xFFE00) / 512 = 1.
  EXPECT_EQ(calls_, (std::vector<ProgressCall>{{1, 0, ProgressPhase::Running, 'X'}, {1, 1, ProgressPhase::Ended, 'X'}}));
  // None of these walks reached the peer.
  EXPECT_EQ(peer_.Received(), "");
  EXPECT_TRUE(Logged("BSLEraseFlash failed with error -40 ("));
}

// ------------------------------------------------------------ programming

TEST_F(LoaderLink, CarriedImageTakes124WritesAnd2Addresses) {
  peer_.On("\r", "+\r").Start();
  HandOff(10, true);
  RecordProgress();
  EXPECT_GT(host_->SendFirmware(false), 0);

  const auto frames = Frames(peer_.Received());
  // Two address frames and 124 writes.
  ASSERT_EQ(frames.size(), 126u);
  std::vector<std::string> addresses;
  std::string data;
  int writes = 0;
  for (const auto& f : frames) {
    // The payload lies between the command letter and the six-character tail.
    const std::string payload = f.substr(1, f.size() - 7);
    EXPECT_EQ(f, Frame(f[0], payload));
    if (f[0] == '@') {
      addresses.push_back(payload);
      data += "@0" + payload;  // the image text's five-digit form
    } else {
      ASSERT_EQ(f[0], 'W');
      // At most 512 hex characters, 256 bytes, per write.
      EXPECT_LE(payload.size(), 512u);
      ++writes;
      data += payload;
    }
  }
  EXPECT_EQ(writes, 124);
  EXPECT_EQ(addresses, (std::vector<std::string>{"8000", "FE00"}));
  EXPECT_EQ(data, std::string(kCarriedImageText));

  ASSERT_FALSE(calls_.empty());
  // Progress counts characters of the image text: 63436 is kCarriedImageLength, and every report
  // but the last falls on a 512-character step.
  EXPECT_EQ(calls_.front(), (ProgressCall{63436, 0, ProgressPhase::Running, 'W'}));
  EXPECT_EQ(calls_.back(), (ProgressCall{63436, 63436, ProgressPhase::Ended, 'W'}));
  for (std::size_t i = 0; i + 1 < calls_.size(); ++i) EXPECT_EQ(calls_[i].done % 512, 0u);
  EXPECT_TRUE(Logged("BSLSendFirmware successful ("));
}

TEST_F(LoaderLink, FailedWriteResendsTheBlockAddress) {
  // 300 bytes: one full block at 0x8000, a shorter one at 0x8100; then a
  // segment of its own. The second block fails twice.
  std::string file = "@8000\n";
  for (int i = 0; i < 300; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X ", i & 0xFF);
    file += b;
  }
  file += "\n@9000\nAA BB\n@FFFE\n00 80\nq\n";
  ASSERT_EQ(host_->LoadImage(WriteFile("x.txt", file).c_str()), 1);
  const std::string text = host_->Image().Text();
  // After the six-character header come 512 characters for the first block and 88 for the second,
  // 44 bytes from 0x8100; the next segment's header follows at offset 606.
  const std::string block1 = text.substr(6, 512);
  const std::string block2 = text.substr(6 + 512, 88);
  ASSERT_EQ(text.substr(6 + 600, 6), "@09000");

  peer_.Expect(Frame('@', "8000")).Send("+\r");
  peer_.Expect(Frame('W', block1)).Send("+\r");
  // A "-" and a "?" both fail the block, and each failure is followed by the block's address
  // before the retry; the third try succeeds within tries 3.
  peer_.Expect(Frame('W', block2)).Send("-\r");
  peer_.Expect(Frame('@', "8100")).Send("+\r");
  peer_.Expect(Frame('W', block2)).Send("?\r");
  peer_.Expect(Frame('@', "8100")).Send("+\r");
  peer_.Expect(Frame('W', block2)).Send("+\r");
  peer_.Expect(Frame('@', "9000")).Send("+\r");
  // Bytes AA BB go out as the word "BBAA", high byte first.
  peer_.Expect(Frame('W', "BBAA")).Send("+\r");
  // The vector line never enters the image text, so the write at 0x9000 is the last frame.
  peer_.Start();
  HandOff(3);
  EXPECT_EQ(host_->SendFirmware(false), 2);
  EXPECT_TRUE(peer_.Finish()) << peer_.Error();
}

TEST_F(LoaderLink, BlockFailingEveryTryEndsProgramming) {
  peer_.On("W", "-\r").On("@", "+\r").Start();
  HandOff(2);
  // In five-digit mode the address goes out as "08000"; two failed tries of the first block end
  // the upload with the loader's -1.
  EXPECT_EQ(host_->SendFirmware(true), -1);
  // "@" 08000, a "W", the address again, the "W" again: then the end.
  const auto frames = Frames(peer_.Received());
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Frame('@', "08000"));
  EXPECT_EQ(frames[2], Frame('@', "08000"));
  EXPECT_TRUE(Logged("BSLSendFirmware failed with error -1 ("));
}

TEST_F(LoaderLink, ProgressHookRefusingAtOnceStopsProgramming) {
  peer_.On("\r", "+\r").Start();
  HandOff(3, true);
  RecordProgress([](const ProgressCall&) { return false; });
  // The first running report is refused, so no frame is sent, yet Ended still follows.
  EXPECT_EQ(host_->SendFirmware(false), kErrStopped);
  EXPECT_EQ(peer_.Received(), "");
  EXPECT_EQ(calls_, (std::vector<ProgressCall>{{63436, 0, ProgressPhase::Running, 'W'}, {63436, 63436, ProgressPhase::Ended, 'W'}}));
  EXPECT_TRUE(Logged("BSLSendFirmware failed with error -40 ("));
}

TEST_F(LoaderLink, VectorsAreOneValueCommand) {
  // The reply needs no carriage return here.
  peer_.On("\r", "+").Start();
  HandOff();
  // All vectors go in one 'V' frame, four digits each, in table order.
  EXPECT_EQ(host_->SendVectors(), 1);
  std::string payload;
  for (std::uint16_t v : kCarriedImageVectors) payload += Hex(v, false);
  EXPECT_EQ(peer_.Received(), Frame('V', payload));
  EXPECT_TRUE(Logged("BSLSendVectors successful"));
}

TEST_F(LoaderLink, VectorsUnheardAreNoFailure) {
  peer_.Start();
  HandOff(2);
  // Unheard after both tries, SendVectors returns 0 and logs the silence rather than returning an
  // error.
  EXPECT_EQ(host_->SendVectors(), 0);
  EXPECT_EQ(Frames(peer_.Received()).size(), 2u);
  EXPECT_TRUE(Logged("BSLSendVectors with digital sensor didn't hear ACK"));
}

// ------------------------------------------------------------ image files

TEST_F(LoaderLink, LoadedFileReplacesTheImage) {
  // Bytes 0f 12 34 become the words "120f" and "FF34": high byte first, a lone byte padded with
  // FF, and the case of the digits kept, 6 + 8 = 14 characters. "00 80" at 0xFFFE sets vector 15
  // to 0x8000, and vectors not given read 0xFFFF.
  const std::string path = WriteFile("Q7A 3-98.txt", "@8000\r\n0f 12 34\r\n@FFFE\r\n00 80\r\nq\r\n");
  ASSERT_EQ(host_->LoadImage(path.c_str()), 1);
  EXPECT_STREQ(host_->ImageTitle(), "Q7A 3.98");
  EXPECT_EQ(host_->ImageType(), kInstrumentDigitalSensor);
  EXPECT_EQ(host_->ImageVersion(), 398);
  EXPECT_EQ(host_->ImageLength(), 14u);
  EXPECT_STREQ(host_->Image().Text(), "@08000120fFF34");
  // A loaded file's text is owned by the image, unlike the carried text.
  EXPECT_TRUE(host_->Image().ownsText);
  EXPECT_EQ(host_->Image().vectors[15], 0x8000u);
  EXPECT_EQ(host_->Image().vectors[0], 0xFFFFu);
  EXPECT_TRUE(Logged("BSLLoadTIFile loaded file " + path + " ("));
}

TEST_F(LoaderLink, FailedLoadKeepsTheImage) {
  const std::string notTIText = WriteFile("VCD 1-05.txt", "@8000\n01 02\nq\n");
  const std::string missing = (dir_ / "missing.txt").string();
  struct Case {
    std::string path;
    ResultCode want;
    std::string logged;
  } cases[] = {
      {notTIText, kErrNotTIText, "BSLLoadTIFile: file " + notTIText + " is not a valid TI-Text file ("},
      {missing, -2, "BSLLoadTIFile got error 2 trying to open datafile " + missing},
      {dir_.string(), -21, "BSLLoadTIFile got error 21 trying to open datafile " + dir_.string()},  // a folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A file that fails to open returns its negated errno, and in every case the carried image
    // stays in place.
    EXPECT_EQ(host_->LoadImage(c.path.c_str()), c.want);
    EXPECT_STREQ(host_->ImageTitle(), "DGZ9 3.98");
    EXPECT_EQ(host_->ImageType(), kInstrumentDigitalSensor);
    EXPECT_EQ(host_->ImageLength(), kCarriedImageLength);
    EXPECT_STREQ(host_->Image().Text(), kCarriedImageText);
    EXPECT_FALSE(host_->Image().ownsText);
    EXPECT_TRUE(Logged(c.logged));
  }
}

// From the attach until the vectors are sent, or the line is given up, the
// loader is programmed from the image held: no file replaces it meanwhile.
TEST_F(LoaderLink, NoFileReplacesTheImageBeingProgrammed) {
  const std::string file = WriteFile("Q7A 3-98.txt", "@8000\r\n0f 12 34\r\n@FFFE\r\n00 80\r\nq\r\n");
  peer_.On("\r", "?\r").Start();
  // Runs twice, ending the hold once each way; HandOff starts each run.
  for (const bool byVectors : {true, false}) {
    SCOPED_TRACE(byVectors ? "ended by the vectors" : "ended by leaving the line");
    HandOff(2);
    // Taking the line alone does not hold the image; Attach does.
    EXPECT_FALSE(host_->ImageHeld());
    EXPECT_EQ(host_->Attach(), 1);
    EXPECT_TRUE(host_->ImageHeld());
    EXPECT_EQ(host_->LoadImage(file.c_str()), kErrImageInUse);
    EXPECT_STREQ(host_->ImageTitle(), "DGZ9 3.98");
    EXPECT_STREQ(host_->Image().Text(), kCarriedImageText);
    EXPECT_TRUE(Logged("BSLLoadTIFile refused " + file + ": the image is being programmed"));
    if (byVectors) {
      host_->SendVectors();
    } else {
      host_->LeaveLine();
    }
    EXPECT_FALSE(host_->ImageHeld());
  }
  // With the hold released, the same file now loads.
  ASSERT_EQ(host_->LoadImage(file.c_str()), 1);
  EXPECT_STREQ(host_->ImageTitle(), "Q7A 3.98");
}

// ------------------------------------------------------------ what a file will do

// The plan a firmware check shows is the upload itself: the same "@" and "W"
// commands, the same bytes, for files of several shapes.
TEST_F(LoaderLink, UploadPlanIsWhatSendFirmwareSends) {
  std::string blocks = "@8000\n";
  // 600 bytes at 0x8000 need writes of 256, 256 and 88 bytes, followed by a segment of a single
  // digit.
  for (int i = 0; i < 600; ++i) blocks += "5A ";
  blocks += "\n@9000\n1\n@FFFE\n00 80\nq\n";
  std::string crossing = "@F9FC\n01 02 03 04";
  // 4 + 0x404 + 0x100 = 0x508 bytes from 0xF9FC run to 0xFF03.
  for (int i = 0; i < 0x404 + 0x100; ++i) crossing += " 3C";
  crossing += "\n@FFFE\n00 80\nq\n";
  struct Case {
    const char* name;
    std::string file;  // empty: the carried image
  } cases[] = {
      {"the carried image", ""},
      {"full blocks, a short one and a lone digit", blocks},
      {"a segment cut around the loader's area", crossing},
  };
  peer_.On("\r", "+\r").Start();
  HandOff(3, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file.empty()) {
      ASSERT_EQ(host_->LoadImage(WriteFile("plan.txt", c.file).c_str()), 1);
    }
    // The plan is made from the held image alone, before anything is sent.
    const UploadPlan plan = PlanUpload(host_->Image().Text(), host_->ImageLength());
    ASSERT_EQ(plan.result, kResultOK);
    // Only frames after this point belong to the current case.
    const std::size_t before = peer_.Received().size();
    // At each report of the walk, the "W" frames already sent are the ones
    // the plan puts before its position.
    std::size_t reports = 0;
    host_->SetProgressHook([&](std::uint32_t, std::uint32_t done, ProgressPhase phase, char) {
      if (phase != ProgressPhase::Running) return true;
      ++reports;
      std::size_t sent = 0;
      for (const auto& f : Frames(peer_.Received().substr(before))) sent += f[0] == 'W' ? 1 : 0;
      std::size_t planned = 0;
      // A planned write counts once its sentAt does not exceed done.
      for (const PlannedWrite& w : plan.writes) planned += w.sentAt <= done ? 1 : 0;
      EXPECT_EQ(sent, planned) << "at " << done;
      return true;
    });
    ASSERT_GT(host_->SendFirmware(false), 0);
    EXPECT_GT(reports, 0u);
    std::uint32_t plannedBytes = 0;
    for (const PlannedWrite& w : plan.writes) plannedBytes += w.bytes;
    EXPECT_EQ(plannedBytes, plan.bytes);
    EXPECT_EQ(plan.writes.size(), plan.writeCommands);
    std::vector<UploadSegment> sent;
    std::uint32_t addresses = 0, writes = 0, bytes = 0;
    for (const auto& f : Frames(peer_.Received().substr(before))) {
      const std::string payload = f.substr(1, f.size() - 7);
      if (f[0] == '@') {
        ++addresses;
        // Each address frame opens a segment; the writes after it and their bytes, two hex
        // characters to a byte, are counted into it.
        sent.push_back({static_cast<std::uint32_t>(std::stoul(payload, nullptr, 16)), 0, 0});
      } else {
        ASSERT_EQ(f[0], 'W');
        ASSERT_FALSE(sent.empty());
        ++writes;
        bytes += static_cast<std::uint32_t>(payload.size() / 2);
        ++sent.back().writes;
        sent.back().bytes += static_cast<std::uint32_t>(payload.size() / 2);
      }
    }
    EXPECT_EQ(plan.addressCommands, addresses);
    EXPECT_EQ(plan.writeCommands, writes);
    EXPECT_EQ(plan.bytes, bytes);
    ASSERT_EQ(plan.segments.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(plan.segments[i].address, sent[i].address) << i;
      EXPECT_EQ(plan.segments[i].writes, sent[i].writes) << i;
      EXPECT_EQ(plan.segments[i].bytes, sent[i].bytes) << i;
    }
  }
}

// The flash a check says the erase clears is what EraseFlash erases, for
// the layouts of the instrument table's rows.
TEST_F(LoaderLink, ErasedRangesAreWhatEraseFlashErases) {
  struct Case {
    std::uint32_t start, end;
    bool five;
  } cases[] = {
      {0x8000, 0xF9FF, false},   // the digital sensor
      {0x1100, 0xF9FF, false},   // most instruments: the last segment runs into 0xFAFF
      {0x2100, 0x1FF00, true},   // the Quickhand: over the loader's area
      {0x5C00, 0x3BFFF, true},   // the Orvel QV
  };
  peer_.On("\r", "+\r").Start();
  HandOff(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.start, true) + " to " + Hex(c.end, true));
    const std::size_t before = peer_.Received().size();
    ASSERT_GT(host_->EraseFlash(c.start, c.end, c.five), 0);
    std::vector<AddressRange> erased;
    for (const auto& f : Frames(peer_.Received().substr(before))) {
      ASSERT_EQ(f[0], 'X');
      const auto a = static_cast<std::uint32_t>(std::stoul(f.substr(1, f.size() - 7), nullptr, 16));
      // Each 'X' frame stands for the 0x200 bytes from its address.
      erased.push_back({a, a + 0x1FF});
    }
    EXPECT_EQ(ErasedRanges(c.start, c.end), MergedRanges(erased));
    EXPECT_EQ(EraseSegmentCount(c.start, c.end), erased.size());
  }
  EXPECT_TRUE(ErasedRanges(0xFC00, 0x1FF00).empty());  // EraseFlash refuses these bounds
  EXPECT_EQ(EraseSegmentCount(0xFC00, 0x1FF00), 0u);
}

// A checked file is read exactly as the host loads it: the same image, or
// the same refusal.
TEST_F(LoaderLink, InspectionHoldsTheImageTheHostLoads) {
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"Q7A 3-98.txt", "@8000\r\n0f 12 34\r\n@FFFE\r\n00 80\r\nq\r\n"},
      {"VCD 1-05.txt", "@F9FE\n01 02 AA BB\n@FFDE\n11 22\n00 80 01 80\nq\n"},
      {"plain.txt", "@8000\n01 02\n@FFE0\n" + std::string(16, '1') + "\nq\n"},
      {"novectors.txt", "@8000\n01 02\nq\n"},
  };
  const std::vector<std::string> paths = {zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"), (dir_ / "missing.txt").string()};
  std::vector<std::string> all = paths;
  for (const auto& c : cases) all.push_back(WriteFile(c.name, c.file));
  for (const std::string& path : all) {
    SCOPED_TRACE(path);
    // A fresh host with no log loads each path, so its image can be set against the inspection's.
    LoaderHost fresh(nullptr, link_);
    const ResultCode loaded = fresh.LoadImage(path.c_str());
    const FirmwareInspection in = InspectFirmwareFile(path, kInstrumentDigitalSensor, 999);
    EXPECT_EQ(in.load, loaded);
    // For a refusal only the code must match.
    if (loaded != 1) continue;
    EXPECT_STREQ(in.image.Header(), fresh.ImageTitle());
    EXPECT_EQ(in.image.typeRow, fresh.ImageType());
    EXPECT_EQ(in.image.version, fresh.ImageVersion());
    EXPECT_STREQ(in.image.Text(), fresh.Image().Text());
    EXPECT_EQ(in.image.vectors, fresh.Image().vectors);
  }
}

TEST_F(LoaderLink, DumpOfTheCarriedImage) {
  const std::string path = (dir_ / "dump.txt").string();
  ASSERT_EQ(host_->SaveImage(path.c_str()), 1);
  EXPECT_TRUE(Logged("BSLWriteTIFile wrote file " + path + " ("));
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string text = kCarriedImageText;
  const std::size_t second = text.find('@', 1);
  // The dump writes each segment's text in lines of 32 characters, 16 bytes each: 62464 / 32 =
  // 1952 lines and 960 / 32 = 30.
  const std::size_t lines1 = (second - 6) / 32;
  const std::size_t lines2 = (text.size() - second - 6) / 32;
  // Two headers and their data lines, then an empty line, the "@FFE0" header and two vector lines.
  ASSERT_EQ(lines.size(), 1 + lines1 + 1 + lines2 + 1 + 1 + 2);
  EXPECT_EQ(lines[0], "@08000");
  EXPECT_EQ(lines[1], text.substr(6, 32));
  EXPECT_EQ(lines[1 + lines1], "@0FE00");
  EXPECT_EQ(lines[2 + lines1 + lines2], "");
  EXPECT_EQ(lines[3 + lines1 + lines2], "@FFE0");
  EXPECT_EQ(lines[4 + lines1 + lines2], "80028002800280028002800280028002");
  EXPECT_EQ(lines[5 + lines1 + lines2], "80028002800280028002800280028000");

  const std::string bad = (dir_ / "no-such-folder" / "dump.txt").string();
  // A missing folder fails at open and returns the negated errno, logged as 2.
  EXPECT_EQ(host_->SaveImage(bad.c_str()), -2);
  EXPECT_TRUE(Logged("BSLWriteTIFile got error 2 trying to open datafile " + bad));

#ifdef __linux__
  // A disk that fills while the dump is written: the file opens, and the
  // writes fail when they reach it.
  if (std::filesystem::exists("/dev/full")) {
    // The file opens, but the write fails and returns -ENOSPC.
    EXPECT_EQ(host_->SaveImage("/dev/full"), -ENOSPC);
    EXPECT_TRUE(Logged("BSLWriteTIFile got error " + std::to_string(ENOSPC) + " trying to write datafile /dev/full"));
  }
#endif
}

TEST(LoaderHost, ConstructionChecksTheCarriedImage) {
  SerialPort port;
  // A null log is accepted.
  LoaderHost host(nullptr, port);
  EXPECT_EQ(host.Status(), 0);
  EXPECT_STREQ(host.ImageTitle(), "DGZ9 3.98");
  EXPECT_EQ(host.ImageType(), kInstrumentDigitalSensor);
  // 63436 characters, the length of the carried text.
  EXPECT_EQ(host.ImageLength(), 63436u);
  EXPECT_FALSE(host.Connected());
  EXPECT_EQ(host.Tries(), 3u);
}

}  // namespace
