// The simulator driven over its pseudo-terminal with plain POSIX reads and
// writes, as the updater's side of the line would drive it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "LoaderFrame.h"
#include "RawPort.h"
#include "SimFlash.h"
#include "ZorvSim.h"

using namespace zorvsim;
using simtest::RawPort;

namespace {

constexpr int kAnswerMs = 3000;

std::string Sdi(RawPort& port, const std::string& command) { return port.Exchange("|" + command, "\n", kAnswerMs); }

std::string Loader(RawPort& port, char command, const std::string& payload) {
  return port.Exchange(BuildFrame(command, payload), "\r", kAnswerMs);
}

std::string Hex(std::uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// Starts the sensor's loader the way the updater does: "?B!" over SDI-12,
// transparent mode, "P".
::testing::AssertionResult Attach(RawPort& port) {
  port.Send("[");
  const std::string b = Sdi(port, "?B!");
  if (b.empty() || b.back() != '\n') return ::testing::AssertionFailure() << "?B! answered \"" << b << "\"";
  port.Send("]");
  const std::string p = port.Exchange("P", "#", kAnswerMs);
  if (p != "#") return ::testing::AssertionFailure() << "P answered \"" << p << "\"";
  return ::testing::AssertionSuccess();
}

// The updater's erase walk: three information segments, then the main flash
// from 0x8000 below 0xFA00; skip leaves one segment out.
::testing::AssertionResult EraseAll(RawPort& port, std::uint32_t skip = 0) {
  for (std::uint32_t a = 0x1000; a < 0x10C0; a += 0x40) {
    if (Loader(port, 'X', Hex(a, 4)) != "+\r") return ::testing::AssertionFailure() << "erase " << Hex(a, 4);
  }
  for (std::uint32_t a = 0x8000; a < 0xFA00; a += 0x200) {
    if (a == skip) continue;
    if (Loader(port, 'X', Hex(a, 4)) != "+\r") return ::testing::AssertionFailure() << "erase " << Hex(a, 4);
  }
  return ::testing::AssertionSuccess();
}

// Programs every run of defined bytes below the vectors in blocks of 256
// bytes (words written high digits first), then the vectors with "V".
::testing::AssertionResult Program(RawPort& port, const SimImage& image) {
  std::uint32_t a = 0;
  while (a < kVectorStart) {
    if (!image.present[a]) {
      ++a;
      continue;
    }
    if (Loader(port, '@', Hex(a, 4)) != "+\r") return ::testing::AssertionFailure() << "@" << Hex(a, 4);
    while (a < kVectorStart && image.present[a]) {
      std::string block;
      for (int n = 0; n < 128 && a < kVectorStart && image.present[a]; ++n, a += 2) {
        block += Hex(static_cast<std::uint32_t>(image.bytes[a] | (image.bytes[a + 1] << 8)), 4);
      }
      if (Loader(port, 'W', block) != "+\r") return ::testing::AssertionFailure() << "W block ending at " << Hex(a, 4);
    }
  }
  std::string vectors;
  for (std::uint32_t k = 0; k < kVectorWords; ++k) {
    const std::uint32_t at = kVectorStart + 2 * k;
    vectors += Hex(static_cast<std::uint32_t>(image.bytes[at] | (image.bytes[at + 1] << 8)), 4);
  }
  const std::string v = port.Exchange(BuildFrame('V', vectors), "+", kAnswerMs);
  if (v.empty() || v[0] != '+') return ::testing::AssertionFailure() << "V answered \"" << v << "\"";
  return ::testing::AssertionSuccess();
}

// The image in the updater's text form, so the simulator can compare with it.
std::string ImageText(const SimImage& image) {
  std::string text;
  for (std::uint32_t a = 0; a < kVectorStart;) {
    if (!image.present[a]) {
      ++a;
      continue;
    }
    text += "@" + Hex(a, 5);
    for (; a < kVectorStart && image.present[a]; a += 2) {
      text += Hex(static_cast<std::uint32_t>(image.bytes[a] | (image.bytes[a + 1] << 8)), 4);
    }
  }
  return text;
}

std::vector<std::uint16_t> Vectors(const SimImage& image) {
  std::vector<std::uint16_t> v;
  for (std::uint32_t k = 0; k < kVectorWords; ++k) {
    const std::uint32_t at = kVectorStart + 2 * k;
    v.push_back(static_cast<std::uint16_t>(image.bytes[at] | (image.bytes[at + 1] << 8)));
  }
  return v;
}

TEST(SimLine, CommDeviceAndSensorAnswerAsTheUpdaterExpects) {
  struct Case {
    CommKind kind;
    const char* send;
    const char* answer;
  };
  const Case cases[] = {
      {CommKind::Vcd, "get -ver\r", "\rVCD 1.05\r>"},
      {CommKind::Vcd, "get -batt\r", "\r85\r>"},
      {CommKind::Vcd, "\r", "\r\r>"},
      {CommKind::Vcd, "get -hver\r", "\rERROR\r>"},
      {CommKind::Vcd, "set -x\r", "\rERROR\r>"},
      {CommKind::Quickhand, "get -ver\r", "\rQH 1.23\r>"},
      {CommKind::Quickhand, "get -hver\r", "\rB\r>"},
      {CommKind::OldTr7, "get -ver\r", "\rERROR\r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.send);
    SimOptions o;
    o.commKind = c.kind;
    Simulator sim(o);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPort port(sim.SlavePath());
    ASSERT_TRUE(port.Ok());
    EXPECT_EQ(port.Exchange(c.send, ">", kAnswerMs), c.answer);
  }

  SimOptions o;
  o.address = '4';
  o.serialNumber = "";
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  port.Send("[");
  const std::string id = Sdi(port, "?I!");
  EXPECT_EQ(id, "413ZORVANE Z9DG  390\r\n");
  EXPECT_EQ(id.substr(17, 3), "390");  // where the updater reads the version
  EXPECT_EQ(Sdi(port, "?X#!"), "4\r\n");  // no serial number
  EXPECT_EQ(Sdi(port, "?X#Z9-77!"), "4OK\r\n");
  EXPECT_EQ(Sdi(port, "?X9 t!"), "4OK\r\n");
  EXPECT_EQ(Sdi(port, "?X8!"), "4t\r\n");
  EXPECT_EQ(port.Exchange("|0A7!", "\n", 300), "");  // addressed to another sensor: silence
  EXPECT_EQ(Sdi(port, "4A7!"), "7\r\n");
  EXPECT_EQ(Sdi(port, "?post!"), "7Code Good\r\n");
  const SimReport r = sim.Report();
  EXPECT_EQ(r.serialNumber, "Z9-77");
  EXPECT_EQ(r.sensorType, 't');
  EXPECT_EQ(r.address, '7');
}

// Firmware without serial-number commands refuses both, every time, and
// keeps whatever number its options gave it untouched.
TEST(SimLine, SensorWithoutSerialNumberSupportRefusesItsCommands) {
  SimOptions o;
  o.address = '4';
  o.noSerialNumberSupport = true;
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  port.Send("[");
  for (const char* command : {"?X#!", "?X#!", "?X#Z9-77!", "4X#!"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Sdi(port, command), "4ERROR\r\n");
  }
  EXPECT_EQ(Sdi(port, "?X4!").substr(0, 1), "4");  // the rest answers as ever
  EXPECT_EQ(sim.Report().serialNumber, zorvsim::kDefaultSerialNumber);
}

TEST(SimLine, FaultOnAChosenCommandFiresAsOftenAsAsked) {
  SimOptions o;
  FaultRule refuseOnce;
  refuseOnce.action = FaultAction::Refuse;
  refuseOnce.channel = Channel::Device;
  refuseOnce.command = "get -batt";
  refuseOnce.times = 1;
  o.faults.push_back(refuseOnce);
  FaultRule silenceSecondX4;
  silenceSecondX4.action = FaultAction::Silence;
  silenceSecondX4.channel = Channel::Sdi12;
  silenceSecondX4.command = "?X4!";
  silenceSecondX4.skip = 1;
  o.faults.push_back(silenceSecondX4);
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  EXPECT_EQ(port.Exchange("get -batt\r", ">", kAnswerMs), "\rERROR\r>");
  EXPECT_EQ(port.Exchange("get -batt\r", ">", kAnswerMs), "\r85\r>");
  port.Send("[");
  EXPECT_NE(Sdi(port, "?X4!"), "");
  EXPECT_EQ(port.Exchange("|?X4!", "\n", 500), "");
  EXPECT_EQ(Sdi(port, "?!"), "0\r\n");  // the sensor still answers other commands
  EXPECT_EQ(sim.Report().faultsFired.size(), 2u);
}

TEST(SimLoader, ChecksEveryFrameAndRefusesBadOnes) {
  SimOptions o;
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  ASSERT_TRUE(Attach(port));
  const std::uint8_t loaderByte = sim.FlashByte(0xFA10);
  struct Case {
    const char* why;
    std::string send;
    std::string answer;
  };
  const Case cases[] = {
      {"empty line", "\r", "?\r"},
      {"good erase", BuildFrame('X', "1000"), "+\r"},
      {"checksum off by one", "X1000.0148\r", "-\r"},
      {"checksum in lower case", "X08000.017e\r", "-\r"},
      {"no checksum", "X1000\r", "-\r"},
      {"unknown command", BuildFrame('Z', "1000"), "-\r"},
      {"erase of the loader's area", BuildFrame('X', "FA00"), "-\r"},
      {"write before any address", BuildFrame('W', "FFFF"), "-\r"},
      {"address in the loader's area", BuildFrame('@', "FA10"), "+\r"},
      {"write into the loader's area", BuildFrame('W', "0000"), "-\r"},
      {"five-digit address", BuildFrame('@', "08000"), "+\r"},
      {"write of half a word", BuildFrame('W', "FF"), "-\r"},
      {"vectors short of 16 words", BuildFrame('V', "FFFF"), "-\r"},
      {"a line that is no frame", "get -ver\r", "+ZorvBSL\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(port.Exchange(c.send, "\r", kAnswerMs), c.answer);
  }
  const SimReport r = sim.Report();
  EXPECT_EQ(r.badFrames, 3u);
  EXPECT_EQ(r.sensorState, "loader-active");
  EXPECT_EQ(sim.FlashByte(0xFA10), loaderByte);
  EXPECT_EQ(r.bytesProgrammed, 0u);
}

// Programming over data that was never erased leaves the AND of old and new
// bytes, so the new firmware's self-check must fail.
TEST(SimLoader, UpdateFollowsFlashRules) {
  struct Case {
    const char* why;
    std::uint32_t skipErase;
    const char* post;
  };
  const Case cases[] = {
      {"everything erased", 0, "0Code Good\r\n"},
      {"segment 0x9000 left unerased", 0x9000, "0Code Corrupt\r\n"},
  };
  const SimImage image = MakeStandInImage(99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SimOptions o;
    o.address = '5';
    o.imageText = ImageText(image);
    o.imageVectors = Vectors(image);
    Simulator sim(o);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPort port(sim.SlavePath());
    ASSERT_TRUE(Attach(port));
    ASSERT_TRUE(EraseAll(port, c.skipErase));
    ASSERT_TRUE(Program(port, image));
    port.Send("[");
    EXPECT_EQ(Sdi(port, "?post!"), c.post);
    EXPECT_EQ(Sdi(port, "?I!").substr(17, 3), "398");
    const SimReport r = sim.Report();
    const bool good = c.skipErase == 0;
    EXPECT_EQ(r.selfCheckGood, good);
    EXPECT_EQ(r.flashMatchesImage, good);
    EXPECT_EQ(r.corruptedBytes > 0, !good);
    EXPECT_EQ(r.imageBytesCompared, 31744u);
    EXPECT_EQ(r.restarts, 1u);
    EXPECT_EQ(r.sensorState, "firmware");
    // Information memory was erased: the new firmware starts with defaults.
    EXPECT_EQ(r.address, '0');
    EXPECT_EQ(r.serialNumber, "");
    EXPECT_EQ(r.calibration, "");
  }
}

// Vector bytes sent as "W" data, alone or at the end of a block, must be
// refused with nothing written: only "V" writes the table.
TEST(SimLoader, VectorTableIsWrittenOnlyByV) {
  SimOptions o;
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  ASSERT_TRUE(Attach(port));
  ASSERT_EQ(Loader(port, 'X', "8000"), "+\r");  // also clears the top segment with the vectors
  struct Case {
    const char* why;
    const char* address;
    const char* words;
    const char* answer;
  };
  const Case cases[] = {
      {"a block running into the table", "FFDC", "11112222333344445555", "-\r"},
      {"the first vector word", "FFE0", "8002", "-\r"},
      {"the reset vector", "FFFE", "8000", "-\r"},
      {"the last words below the table", "FFDC", "11112222", "+\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Loader(port, '@', c.address), "+\r");
    EXPECT_EQ(Loader(port, 'W', c.words), c.answer);
  }
  for (std::uint32_t a = kVectorStart; a < kMemorySize; ++a) ASSERT_EQ(sim.FlashByte(a), kErased) << Hex(a, 4);
  EXPECT_EQ(sim.FlashByte(0xFFDC), 0x11);
  EXPECT_EQ(sim.FlashByte(0xFFDF), 0x22);
  EXPECT_EQ(sim.Report().bytesProgrammed, 4u);

  std::string vectors;
  std::vector<std::uint16_t> want;
  for (std::uint32_t k = 0; k < kVectorWords; ++k) {
    want.push_back(static_cast<std::uint16_t>(k + 1 == kVectorWords ? 0x8000 : 0x8100 + 2 * k));
    vectors += Hex(want.back(), 4);
  }
  EXPECT_EQ(port.Exchange(BuildFrame('V', vectors), "\r", kAnswerMs), "+\r");
  const SimReport r = sim.Report();
  EXPECT_EQ(r.vectors, want);
  EXPECT_EQ(r.resetVector, 0x8000);
  EXPECT_EQ(r.refusals, 3u);
}

TEST(SimLine, HangUpAtANamedPhaseFiresOnceAndTheSensorStaysInItsLoader) {
  SimOptions o;
  o.hangUpAt = Phase::AfterErase;
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  {
    RawPort port(sim.SlavePath());
    ASSERT_TRUE(Attach(port));
    ASSERT_TRUE(EraseAll(port));
    port.Send(BuildFrame('@', "8000"));
    EXPECT_EQ(port.ReadUntil("\r", 1000), "");
    EXPECT_TRUE(port.Broken());
  }
  ASSERT_TRUE(sim.WaitFor([](const SimReport& r) { return r.hangUps == 1; }, 2000));

  RawPort again(sim.SlavePath());
  ASSERT_TRUE(again.Ok());
  // The comm device never knew of the hang-up: still passing bytes to the loader.
  EXPECT_EQ(sim.Report().commMode, "transparent");
  EXPECT_EQ(again.Exchange("`get -ver\r", ">", kAnswerMs), "\rVCD 1.05\r>");
  again.Send("]");
  EXPECT_EQ(again.Exchange("\r", "\r", kAnswerMs), "?\r");  // loader still attached
  ASSERT_TRUE(EraseAll(again));
  EXPECT_EQ(Loader(again, '@', "8000"), "+\r");  // the same point again: no second hang-up
  EXPECT_FALSE(again.Broken());
  const SimReport r = sim.Report();
  EXPECT_EQ(r.hangUps, 1u);
  ASSERT_EQ(r.faultsFired.size(), 1u);
  EXPECT_EQ(r.faultsFired[0], "hangup:after-erase");
  EXPECT_EQ(r.sensorState, "loader-active");
}

// A pulled cable at a command: from there nothing is carried out or answered,
// the comm device included, until the port is closed; then the comm device is
// in the mode it was in and the sensor keeps the state it reached.
TEST(SimLine, DeafAtACommandHoldsUntilThePortIsClosed) {
  const std::string original = SimOptions{}.serialNumber;
  struct Case {
    FaultAction action;
    const char* command;
    const char* stateAfter;
    std::string serialAfter;
  };
  const Case cases[] = {
      {FaultAction::Deaf, "?X#Z9-77!", "firmware", original},  // lost: never stored
      {FaultAction::DeafAfter, "?X#Z9-77!", "firmware", "Z9-77"},
      {FaultAction::Deaf, "?B!", "firmware", original},
      {FaultAction::DeafAfter, "?B!", "loader-waiting", original},
  };
  for (const Case& c : cases) {
    const std::string fired = std::string(FaultActionName(c.action)) + ":sdi12:" + c.command;
    SCOPED_TRACE(fired);
    SimOptions o;
    FaultRule rule;
    rule.action = c.action;
    rule.channel = Channel::Sdi12;
    rule.command = c.command;
    rule.times = 1;
    o.faults.push_back(rule);
    Simulator sim(o);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    {
      RawPort port(sim.SlavePath());
      port.Send("[");
      EXPECT_EQ(Sdi(port, "?!"), "0\r\n");
      EXPECT_EQ(port.Exchange(std::string("|") + c.command, "\n", 300), "");
      EXPECT_TRUE(sim.Report().lineDeaf);
      // Neither the comm device nor the sensor hears anything now.
      EXPECT_EQ(port.Exchange("`get -ver\r", ">", 300), "");
      EXPECT_EQ(port.Exchange("[|?X#Z9-99!", "\n", 300), "");
      EXPECT_FALSE(port.Broken());  // deaf is not hung up: the port stays usable
    }
    ASSERT_TRUE(sim.WaitFor([](const SimReport& r) { return r.hostCloses == 1; }, 2000));
    RawPort again(sim.SlavePath());
    ASSERT_TRUE(again.Ok());
    EXPECT_EQ(sim.Report().commMode, "sdi12");  // kept across the close
    EXPECT_EQ(again.Exchange("`get -ver\r", ">", kAnswerMs), "\rVCD 1.05\r>");
    const SimReport r = sim.Report();
    EXPECT_FALSE(r.lineDeaf);
    EXPECT_EQ(r.hangUps, 0u);
    EXPECT_EQ(r.sensorState, c.stateAfter);
    EXPECT_EQ(r.serialNumber, c.serialAfter);
    ASSERT_EQ(r.faultsFired.size(), 1u);
    EXPECT_EQ(r.faultsFired[0], fired);
  }
}

// The single bytes of a run are points too: the loader probe, the attach and
// the comm device's control bytes.
TEST(SimLine, DeafAtAProbeOrControlByte) {
  struct Case {
    const char* why;
    SensorState start;
    FaultAction action;
    Channel channel;
    const char* command;
    const char* send;
    const char* modeWhileDeaf;
    const char* stateAfter;
  };
  const Case cases[] = {
      {"loader probe", SensorState::Firmware, FaultAction::Deaf, Channel::Loader, "\r", "]\r", "transparent", "firmware"},
      {"attach lost", SensorState::LoaderWaiting, FaultAction::Deaf, Channel::Loader, "P", "]P", "transparent",
       "loader-waiting"},
      {"attach answer lost", SensorState::LoaderWaiting, FaultAction::DeafAfter, Channel::Loader, "P", "]P",
       "transparent", "loader-active"},
      {"command mode byte lost", SensorState::Firmware, FaultAction::Deaf, Channel::Control, "`", "[`", "sdi12",
       "firmware"},
      {"command mode byte heard", SensorState::Firmware, FaultAction::DeafAfter, Channel::Control, "`", "[`",
       "command", "firmware"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SimOptions o;
    o.sensorStart = c.start;
    FaultRule rule;
    rule.action = c.action;
    rule.channel = c.channel;
    rule.command = c.command;
    rule.times = 1;
    o.faults.push_back(rule);
    Simulator sim(o);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    {
      RawPort port(sim.SlavePath());
      EXPECT_EQ(port.Exchange(c.send, "#", 300), "");
      EXPECT_TRUE(port.Exchange("`get -ver\r", ">", 300).empty());
      const SimReport r = sim.Report();
      EXPECT_TRUE(r.lineDeaf);
      EXPECT_EQ(r.commMode, c.modeWhileDeaf);
      ASSERT_EQ(r.faultsFired.size(), 1u);
      EXPECT_EQ(r.faultsFired[0].rfind(std::string(FaultActionName(c.action)) + ":" + ChannelName(c.channel), 0), 0u)
          << r.faultsFired[0];
    }
    ASSERT_TRUE(sim.WaitFor([](const SimReport& r) { return r.hostCloses == 1; }, 2000));
    RawPort again(sim.SlavePath());
    EXPECT_EQ(sim.Report().commMode, c.modeWhileDeaf);  // kept across the close
    EXPECT_EQ(again.Exchange("`get -ver\r", ">", kAnswerMs), "\rVCD 1.05\r>");
    EXPECT_EQ(sim.Report().sensorState, c.stateAfter);
  }
}

// A point in the upload by the share of the image programmed: the first "W"
// once half the image's bytes are in flash is lost, or carried out unanswered.
TEST(SimLoader, DeafAtAShareOfTheUpload) {
  const SimImage image = MakeStandInImage(99);
  const std::uint64_t half = (image.definedBytes + 1) / 2;
  std::uint64_t programmed[2] = {0, 0};
  const FaultAction actions[2] = {FaultAction::Deaf, FaultAction::DeafAfter};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(FaultActionName(actions[k]));
    SimOptions o;
    o.imageText = ImageText(image);
    o.imageVectors = Vectors(image);
    FaultRule rule;
    rule.action = actions[k];
    rule.channel = Channel::Loader;
    rule.command = "W";
    rule.programmedShare = 0.5;
    rule.times = 1;
    o.faults.push_back(rule);
    Simulator sim(o);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPort port(sim.SlavePath());
    ASSERT_TRUE(Attach(port));
    ASSERT_TRUE(EraseAll(port));
    EXPECT_FALSE(Program(port, image));
    const SimReport r = sim.Report();
    EXPECT_TRUE(r.lineDeaf);
    ASSERT_EQ(r.faultsFired.size(), 1u);
    EXPECT_EQ(r.faultsFired[0].rfind(std::string(FaultActionName(actions[k])) + ":loader:W", 0), 0u);
    programmed[k] = r.bytesProgrammed;
  }
  EXPECT_GE(programmed[0], half);
  EXPECT_LT(programmed[0], half + 256);  // the block that crossed half way was the last one heard
  EXPECT_GT(programmed[1], programmed[0]);  // the lost answer's block is in flash
}

// A comm device cannot tell that the computer closed the port or died: each
// mode outlives the session that chose it, until a control byte changes it.
TEST(SimLine, ClosingThePortKeepsTheModeAndTheLinkOpensAgain) {
  struct Case {
    const char* control;
    const char* mode;
    const char* getVerAnswer;  // what "get -ver" hears in the next session
  };
  const Case cases[] = {
      {"`", "command", "\rVCD 1.05\r>"},
      {"[", "sdi12", ""},         // gathered as an SDI-12 command that never ends with "!"
      {"]", "transparent", ""},   // the sensor's firmware ignores its serial line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Simulator sim(SimOptions{});
    ASSERT_TRUE(sim.Start()) << sim.Error();
    const std::string firstPty = sim.PtyPath();
    {
      RawPort port(sim.SlavePath());
      port.Send(c.control);
    }
    ASSERT_TRUE(sim.WaitFor([](const SimReport& r) { return r.hostCloses == 1; }, 2000));
    RawPort again(sim.SlavePath());
    ASSERT_TRUE(again.Ok());
    EXPECT_NE(sim.PtyPath(), firstPty);  // a fresh terminal behind the same link
    EXPECT_EQ(sim.Report().commMode, c.mode);
    EXPECT_EQ(again.Exchange("get -ver\r", ">", 300), c.getVerAnswer);
    EXPECT_EQ(again.Exchange("`get -ver\r", ">", kAnswerMs), "\rVCD 1.05\r>");
  }
}

// Only a floor is checked here: a paced line must not be faster than its baud
// rate. How closely it keeps the rate is measured by bench/sim_pacing.
TEST(SimLine, PacedLineKeepsTheBaudRate) {
  using Clock = std::chrono::steady_clock;
  SimOptions o;
  o.paced = true;
  o.calibration = std::string(250, '7');
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  const double byteMs = 1000.0 * kBitsPerByte / kDefaultBaud;

  // Computer to device: a 250-character line must take its time to arrive.
  const std::string longLine = std::string(250, 'x') + "\r";
  const auto sent = Clock::now();
  const std::string refused = port.Exchange(longLine, ">", kAnswerMs);
  const double inMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  ASSERT_EQ(refused, "\rERROR\r>");
  const double inExpected = (longLine.size() + refused.size()) * byteMs + kCommAnswerUs / 1000.0;
  EXPECT_GT(inMs, 0.95 * inExpected);

  // Device to computer: the 253 bytes of the answer arrive one byte time apart.
  port.Send("[|?X4!");
  Clock::time_point first{};
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (got.find('\n') == std::string::npos && Clock::now() < deadline) {
    const std::string part = port.ReadUntil("", 2);
    if (!part.empty() && got.empty()) first = Clock::now();
    got += part;
  }
  const double spanMs = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  ASSERT_EQ(got.size(), 253u);
  const double outExpected = (got.size() - 1) * byteMs;
  EXPECT_GT(spanMs, 0.95 * outExpected);
}

// The loader's programming time per frame is device time: it shows in the
// report's device time to the microsecond, and only when the line is paced.
// The computer's turnaround after each answer is recorded in order.
TEST(SimLoader, ProgrammingTimePerFrameIsDeviceTimeOnAPacedLine) {
  constexpr std::uint32_t kProgramMs = 40;
  constexpr std::uint32_t kWordBytes = 2;
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    SimOptions o;
    o.paced = paced;
    o.programMsPerFrame = kProgramMs;
    Simulator sim(o);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    RawPort port(sim.SlavePath());
    ASSERT_TRUE(Attach(port));
    ASSERT_EQ(Loader(port, '@', "8000"), "+\r");
    const SimReport before = sim.Report();
    ASSERT_EQ(Loader(port, 'W', "FFFF"), "+\r");
    ASSERT_EQ(Loader(port, '@', "8000"), "+\r");
    ASSERT_TRUE(sim.WaitFor([](const SimReport& r) { return r.hostLoaderFrames == 3; }, kAnswerMs));
    const SimReport after = sim.Report();
    // The "W" and the "@" after it, which only marks the end of the turnaround.
    const std::uint64_t want =
        paced ? 2 * kLoaderAnswerUs + kWordBytes * kWriteUsPerByte + kProgramMs * kUsPerMs : 0;
    EXPECT_EQ(after.deviceTimeUs - before.deviceTimeUs, want);
    ASSERT_EQ(after.hostTurns.size(), before.hostTurns.size() + 2);  // after "@" and after "W"
    for (std::size_t i = 1; i < after.hostTurns.size(); ++i) {
      EXPECT_GE(after.hostTurns[i].hostByteUs, after.hostTurns[i].answerEndUs);
      EXPECT_GT(after.hostTurns[i].answerEndUs, after.hostTurns[i - 1].hostByteUs);
    }
  }
}

TEST(SimLoader, ProgrammingTimePerFrameHasALimit) {
  SimOptions o;
  o.programMsPerFrame = kProgramMsPerFrameMax + 1;
  Simulator sim(o);
  EXPECT_FALSE(sim.Start());
  EXPECT_NE(sim.Error().find("programming time"), std::string::npos) << sim.Error();
}

// Line noise, seen from the computer's side: a sensor in its waiting loader
// answers every carriage return that reaches it with "$". A flipped bit never
// turns a carriage return into a byte the chain acts on, so each probe the
// noise spared is answered exactly once, and an answer the noise hit differs
// from "$" in one bit.
struct NoiseRun {
  std::string received;
  SimReport report;
};

NoiseRun ProbeWaitingLoader(double rate, std::uint32_t seed, std::size_t probes) {
  SimOptions o;
  o.sensorStart = SensorState::LoaderWaiting;
  o.commStartMode = CommMode::Transparent;
  o.byteErrorRate = rate;
  o.seed = seed;
  Simulator sim(o);
  NoiseRun run;
  if (!sim.Start()) {
    ADD_FAILURE() << sim.Error();
    return run;
  }
  RawPort port(sim.SlavePath());
  if (!port.Ok() || !port.Send(std::string(probes, '\r'))) {
    ADD_FAILURE() << "could not send the probes";
    return run;
  }
  if (!sim.WaitFor([probes](const SimReport& r) { return r.hostBytes == probes; }, kAnswerMs)) {
    ADD_FAILURE() << "the simulator did not take every probe";
  }
  run.report = sim.Report();
  run.received = port.ReadCount(run.report.deviceAnswers, kAnswerMs);
  return run;
}

int BitsSet(unsigned v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

TEST(SimLine, ByteErrorsFlipOneBitAtTheirRateBothWays) {
  struct Case {
    double rate;
    std::uint32_t seed;
    std::size_t probes;
  };
  const Case cases[] = {
      {0.0, 1, 20000}, {1e-3, 1, 20000}, {1e-2, 1, 20000}, {1e-2, 99, 20000}, {0.5, 3, 4000}, {1.0, 1, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", seed " << c.seed);
    const NoiseRun run = ProbeWaitingLoader(c.rate, c.seed, c.probes);
    const SimReport& r = run.report;
    // A seeded draw is fixed, yet the bounds stay those of the binomial
    // distribution (five standard deviations), not the one count this seed gives.
    auto expectNear = [rate = c.rate](std::uint64_t damaged, std::uint64_t bytes, const char* way) {
      const double mean = rate * static_cast<double>(bytes);
      const double spread = 5.0 * std::sqrt(static_cast<double>(bytes) * rate * (1.0 - rate));
      EXPECT_LE(std::fabs(static_cast<double>(damaged) - mean), spread)
          << damaged << " of " << bytes << " bytes damaged " << way;
    };
    expectNear(r.hostBytesDamaged, c.probes, "to the device");
    ASSERT_EQ(r.deviceAnswers, c.probes - r.hostBytesDamaged) << "a damaged probe was answered, or a clean one not";
    ASSERT_EQ(run.received.size(), r.deviceAnswers);
    expectNear(r.deviceBytesDamaged, r.deviceAnswers, "to the computer");
    std::uint64_t spoilt = 0;
    for (unsigned char b : run.received) {
      const int flipped = BitsSet(b ^ static_cast<unsigned char>('$'));
      EXPECT_LE(flipped, 1) << "answer byte " << static_cast<int>(b);
      spoilt += flipped;
    }
    EXPECT_EQ(spoilt, r.deviceBytesDamaged);
  }
}

TEST(SimLine, ByteErrorsRepeatWithTheSeedAndRefuseARateOutsideZeroToOne) {
  const NoiseRun a = ProbeWaitingLoader(0.02, 7, 5000);
  const NoiseRun b = ProbeWaitingLoader(0.02, 7, 5000);
  const NoiseRun other = ProbeWaitingLoader(0.02, 8, 5000);
  EXPECT_GT(a.report.hostBytesDamaged + a.report.deviceBytesDamaged, 0u);
  EXPECT_EQ(a.received, b.received);
  EXPECT_EQ(a.report.hostBytesDamaged, b.report.hostBytesDamaged);
  EXPECT_NE(a.received, other.received);

  for (double rate : {-0.001, 1.5, std::nan("")}) {
    SimOptions o;
    o.byteErrorRate = rate;
    Simulator sim(o);
    EXPECT_FALSE(sim.Start()) << rate;
    EXPECT_NE(sim.Error().find("byte error rate"), std::string::npos) << sim.Error();
  }
}

TEST(SimLine, ClearFaultsMendsTheLineAndKeepsTheDevicesState) {
  SimOptions o;
  o.byteErrorRate = 1.0;
  FaultRule refuse;
  refuse.action = FaultAction::Refuse;
  refuse.command = "get -ver";
  o.faults.push_back(refuse);
  Simulator sim(o);
  ASSERT_TRUE(sim.Start()) << sim.Error();
  RawPort port(sim.SlavePath());
  ASSERT_TRUE(port.Ok());
  // Every byte spoilt: no carriage return reaches the device, so nothing answers.
  EXPECT_EQ(port.Exchange("get -ver\r", ">", 300), "");
  sim.ClearFaults();
  // The spoilt line is still in the interpreter's buffer; an empty line ends it.
  EXPECT_EQ(port.Exchange("\r", ">", kAnswerMs), "\rERROR\r>");
  EXPECT_EQ(port.Exchange("get -ver\r", ">", kAnswerMs), "\rVCD 1.05\r>");
  const SimReport r = sim.Report();
  EXPECT_EQ(r.hostBytesDamaged, 9u);
  EXPECT_TRUE(r.faultsFired.empty());
}

}  // namespace
