// The simulator's loader frame checksum and its flash rules, without a line.
#include <gtest/gtest.h>

#include <string>

#include "LoaderFrame.h"
#include "SimFlash.h"
#include "ZorvSim.h"
#include "TestPaths.h"

using namespace zorvsim;

namespace {

// Frames the updater sends, with the checksums they must carry.
struct ChecksumCase {
  const char* body;
  std::uint16_t checksum;
};

TEST(SimFrame, ChecksumsOfKnownFrames) {
  const std::string wBlock = "W" + std::string(512, 'F');
  const ChecksumCase cases[] = {
      {"X1000", 0x0147},
      {"X08000", 0x017E},
      {"@8000", 0x0136},
      {wBlock.c_str(), 0x8C85},
  };
  for (const ChecksumCase& c : cases) {
    SCOPED_TRACE(std::string(c.body).substr(0, 12));
    EXPECT_EQ(FrameChecksum(c.body), c.checksum);
    const std::string frame = BuildFrame(c.body[0], c.body + 1);
    Frame parsed;
    ASSERT_EQ(ParseFrame(frame.substr(0, frame.size() - 1), &parsed), FrameCheck::Ok);
    EXPECT_EQ(parsed.command, c.body[0]);
    EXPECT_EQ(parsed.payload, std::string(c.body + 1));
  }
}

TEST(SimFrame, DamagedFramesAreNeverAccepted) {
  // One flipped bit anywhere in a frame must give a refused frame: neither an
  // acceptable one nor a stray line, which the loader greets with its "+"
  // sign-on (an acknowledgement to the computer).
  for (const std::string& good : {std::string("X1000.0147"), BuildFrame('W', "0F12A0B5").substr(0, 14)}) {
    for (std::size_t i = 0; i < good.size(); ++i) {
      for (int bit = 0; bit < 7; ++bit) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
        const FrameCheck check = ParseFrame(bad, nullptr);
        EXPECT_TRUE(check == FrameCheck::BadChecksum || check == FrameCheck::Malformed)
            << good << " position " << i << " bit " << bit;
      }
    }
  }
  EXPECT_EQ(ParseFrame("X1000.0147", nullptr), FrameCheck::Ok);
  EXPECT_EQ(ParseFrame("X1000", nullptr), FrameCheck::Malformed);
  EXPECT_EQ(ParseFrame("get -ver", nullptr), FrameCheck::NotAFrame);
}

TEST(SimFlash, EraseSetsSegmentsAndProgrammingOnlyClearsBits) {
  SimFlash flash;
  const std::uint8_t f0 = 0xF0;
  const std::uint8_t x0f = 0x0F;
  ASSERT_EQ(flash.Program(0x8000, &f0, 1), FlashResult::Ok);
  EXPECT_EQ(flash.Read(0x8000), 0xF0);
  EXPECT_EQ(flash.CorruptedBytes(), 0u);
  // Over unerased data the cell keeps the AND of both: neither value.
  ASSERT_EQ(flash.Program(0x8000, &x0f, 1), FlashResult::Ok);
  EXPECT_EQ(flash.Read(0x8000), 0x00);
  EXPECT_EQ(flash.CorruptedBytes(), 1u);

  std::uint32_t start = 0;
  std::uint32_t size = 0;
  ASSERT_EQ(flash.EraseSegment(0x81FF, &start, &size), FlashResult::Ok);
  EXPECT_EQ(start, 0x8000u);
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(flash.Read(0x8000), 0xFF);
  ASSERT_EQ(flash.EraseSegment(0x1047, &start, &size), FlashResult::Ok);
  EXPECT_EQ(start, 0x1040u);
  EXPECT_EQ(size, 64u);
}

TEST(SimFlash, LoaderAreaAndMissingMemoryAreRefused) {
  SimFlash flash;
  flash.Put(0xFA00, 0x12);
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(flash.EraseSegment(0xFA00), FlashResult::Protected);
  EXPECT_EQ(flash.EraseSegment(0xFDFE), FlashResult::Protected);
  EXPECT_EQ(flash.Program(0xF9FE, zero, 4), FlashResult::Protected);  // runs into the loader
  EXPECT_EQ(flash.Read(0xF9FE), 0xFF);                               // nothing of it written
  EXPECT_EQ(flash.Read(0xFA00), 0x12);
  EXPECT_EQ(flash.Program(0x2000, zero, 2), FlashResult::OutOfRange);
  EXPECT_EQ(flash.Program(0xFFFE, zero, 4), FlashResult::OutOfRange);
  EXPECT_EQ(flash.EraseSegment(0x0200), FlashResult::OutOfRange);
}

TEST(SimFlash, SelfCheckNeedsTheSumAndTheResetVector) {
  SimFlash flash;
  PutImage(flash, MakeStandInImage(7));
  EXPECT_TRUE(flash.SelfCheckGood());
  std::uint32_t a = 0x9000;
  while (flash.Read(a) == 0) ++a;
  flash.Put(a, static_cast<std::uint8_t>(flash.Read(a) & (flash.Read(a) - 1)));  // one bit cleared
  EXPECT_FALSE(flash.SelfCheckGood());
  SimFlash noVector;
  PutImage(noVector, MakeStandInImage(7));
  noVector.Put(0xFFFE, 0xFF);
  noVector.Put(0xFFFF, 0xFF);
  EXPECT_EQ(noVector.ProgramSum(), 0u);  // the vectors are outside the sum ...
  EXPECT_FALSE(noVector.SelfCheckGood());  // ... yet an unprogrammed reset vector fails
}

// Both forms of the carried image (the TI-Text source and the updater's
// converted text) must describe the same bytes, and that image must pass the
// self-check, or the simulator could not confirm a correct update.
TEST(SimImage, CarriedImageAgreesWithItsSourceAndPassesTheSelfCheck) {
  SimOptions carried;
  if (!UseCarriedImage(&carried)) GTEST_SKIP() << "built without the carried image";
  SimImage fromText;
  std::string why;
  ASSERT_TRUE(ParseImageText(carried.imageText, carried.imageVectors.data(), &fromText, &why)) << why;
  SimImage fromFile;
  ASSERT_TRUE(LoadTiTextFile(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"), &fromFile, &why)) << why;
  EXPECT_EQ(fromText.definedBytes, 31744u);
  EXPECT_EQ(fromText.present, fromFile.present);
  EXPECT_EQ(fromText.bytes, fromFile.bytes);
  SimFlash flash;
  PutImage(flash, fromText);
  EXPECT_TRUE(flash.SelfCheckGood());
}

TEST(SimImage, TiTextDropsTheLoaderAreaAndRejectsBrokenFiles) {
  SimImage image;
  std::string why;
  ASSERT_TRUE(ParseTiText("@8000\n0F 12 34\n@FC00\nAA BB\n@FFFE\n00 80\nq\n", &image, &why)) << why;
  EXPECT_EQ(image.definedBytes, 5u);
  EXPECT_EQ(image.bytes[0x8001], 0x12);
  EXPECT_FALSE(image.present[0xFC00]);
  // Running through the loader's area: its bytes are dropped, the rest kept.
  std::string through = "@F9FE\n01 02 ";
  for (int i = 0; i < 0x400; ++i) through += "AA ";
  ASSERT_TRUE(ParseTiText(through + "55 66\nq\n", &image, &why)) << why;
  EXPECT_EQ(image.definedBytes, 4u);
  EXPECT_EQ(image.bytes[0xF9FF], 0x02);
  EXPECT_FALSE(image.present[0xFA00]);
  EXPECT_FALSE(image.present[0xFDFF]);
  EXPECT_EQ(image.bytes[0xFE00], 0x55);
  EXPECT_FALSE(ParseTiText("@8000\n0F 12\n", &image, &why));  // no "q"
  EXPECT_FALSE(ParseTiText("@8000\n0F 1G\nq\n", &image, &why));
  EXPECT_FALSE(ParseTiText("@FFFF\n01 02\nq\n", &image, &why));  // runs past the top
}

// The deaf faults and the upload point as the command line gives them.
TEST(SimFaultRule, DeafFormsAndTheUploadPointParse) {
  struct Case {
    const char* text;
    FaultAction action;
    Channel channel;
    const char* command;
    std::uint64_t programmedBytes;
    double programmedShare;
  };
  const Case cases[] = {
      {"deaf,on=sdi12,cmd=?B!,times=1", FaultAction::Deaf, Channel::Sdi12, "?B!", 0, 0.0},
      {"deaf-after,on=control,cmd=`", FaultAction::DeafAfter, Channel::Control, "`", 0, 0.0},
      {"deaf-after,on=loader,cmd=W,programmed=50%", FaultAction::DeafAfter, Channel::Loader, "W", 0, 0.5},
      {"deaf,on=loader,cmd=W,programmed=3000", FaultAction::Deaf, Channel::Loader, "W", 3000, 0.0},
      {"refuse,cmd=W,programmed=12.5%", FaultAction::Refuse, Channel::Any, "W", 0, 0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FaultRule rule;
    std::string why;
    ASSERT_TRUE(ParseFaultRule(c.text, &rule, &why)) << why;
    EXPECT_EQ(rule.action, c.action);
    EXPECT_EQ(rule.channel, c.channel);
    EXPECT_EQ(rule.command, c.command);
    EXPECT_EQ(rule.programmedBytes, c.programmedBytes);
    EXPECT_DOUBLE_EQ(rule.programmedShare, c.programmedShare);
  }
  for (const char* bad : {"deaf,programmed=101%", "deaf,programmed=-1", "deaf,programmed=%", "deaf,programmed=x",
                          "deaf,programmed=", "deaf,programmed=nan%", "deafer", "deaf,on=wire"}) {
    SCOPED_TRACE(bad);
    FaultRule rule;
    std::string why;
    EXPECT_FALSE(ParseFaultRule(bad, &rule, &why));
    EXPECT_FALSE(why.empty());
  }
}

// A share of the upload means nothing without the image it is a share of.
TEST(SimFaultRule, UploadShareNeedsAnImage) {
  SimOptions o;
  FaultRule rule;
  ASSERT_TRUE(ParseFaultRule("deaf,on=loader,cmd=W,programmed=10%", &rule, nullptr));
  o.faults.push_back(rule);
  Simulator without(o);
  EXPECT_FALSE(without.Start());
  EXPECT_NE(without.Error().find("needs an image"), std::string::npos) << without.Error();
  if (!UseCarriedImage(&o)) GTEST_SKIP() << "built without the carried image";
  Simulator with(o);
  EXPECT_TRUE(with.Start()) << with.Error();
}

}  // namespace
