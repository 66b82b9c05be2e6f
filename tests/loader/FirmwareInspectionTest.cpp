// A firmware file laid against what an update does with it: the flash the
// erase clears, what the upload writes, what stays erased.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CarriedImage.h"
#include "FirmwareInspection.h"
#include "TestPaths.h"

using namespace zorv;
namespace fs = std::filesystem;

namespace {

using Ranges = std::vector<AddressRange>;

// Ranges are inclusive at both ends. MergedRanges sorts ranges and joins those that overlap or
// touch, such as 0x80FF next to 0x8100. RangesWithout cuts the second list out of the first and
// splits a range where a hole falls inside it.
TEST(AddressRanges, MergeAndTakeAway) {
  struct Case {
    const char* name;
    Ranges a, b;
    Ranges merged;   // MergedRanges(a)
    Ranges without;  // RangesWithout(merged, MergedRanges(b))
  } cases[] = {
      {"nothing to take", {{0x8000, 0x80FF}}, {}, {{0x8000, 0x80FF}}, {{0x8000, 0x80FF}}},
      {"touching ranges merge", {{0x8100, 0x81FF}, {0x8000, 0x80FF}}, {}, {{0x8000, 0x81FF}}, {{0x8000, 0x81FF}}},
      {"overlapping ranges merge", {{0x8000, 0x8200}, {0x8100, 0x8150}, {0x8180, 0x8300}}, {},
       {{0x8000, 0x8300}}, {{0x8000, 0x8300}}},
      {"apart stay apart", {{0x9000, 0x9001}, {0x8000, 0x8001}}, {}, {{0x8000, 0x8001}, {0x9000, 0x9001}},
       {{0x8000, 0x8001}, {0x9000, 0x9001}}},
      {"a hole in the middle", {{0x8000, 0xF9FF}}, {{0x8000, 0x80FF}, {0x9000, 0xF9FF}}, {{0x8000, 0xF9FF}},
       {{0x8100, 0x8FFF}}},
      {"covered whole", {{0x8000, 0xF9FF}}, {{0x7000, 0xFFFF}}, {{0x8000, 0xF9FF}}, {}},
      {"cut at both ends", {{0x8000, 0x8FFF}}, {{0x8800, 0x88FF}}, {{0x8000, 0x8FFF}},
       {{0x8000, 0x87FF}, {0x8900, 0x8FFF}}},
      {"one byte left", {{0x8000, 0x8002}}, {{0x8000, 0x8000}, {0x8002, 0x8002}}, {{0x8000, 0x8002}},
       {{0x8001, 0x8001}}},
      {"up to the top of 32 bits", {{0xFFFFFF00, 0xFFFFFFFF}}, {{0xFFFFFF00, 0xFFFFFFFF}},
       {{0xFFFFFF00, 0xFFFFFFFF}}, {}},
  };
  // The last case checks that an end of 0xFFFFFFFF neither wraps nor is lost.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergedRanges(c.a), c.merged);
    EXPECT_EQ(RangesWithout(c.merged, MergedRanges(c.b)), c.without);
  }
}

// Each test gets its own temporary folder, named from the process id and the test name.
class Inspection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorvinspect_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared first in case an earlier run with the same name left files there.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the text byte for byte and returns the path for InspectFirmwareFile.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir_;
};

// The carried image's own source: main flash covered, the part above the
// loader written beyond it, every vector given.
TEST_F(Inspection, CarriedImageSource) {
  const FirmwareInspection in = InspectFirmwareFile(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"), kInstrumentDigitalSensor, 999);
  ASSERT_TRUE(in.Loaded());
  EXPECT_STREQ(in.image.Text(), kCarriedImageText);
  // Segments of 31232 and 480 bytes give 31712 bytes; at 256 bytes a write, that is 122 + 2 = 124
  // writes after 2 addresses.
  EXPECT_EQ(in.upload.addressCommands, 2u);
  EXPECT_EQ(in.upload.writeCommands, 124u);
  EXPECT_EQ(in.upload.bytes, 31712u);
  EXPECT_EQ(in.erased, (Ranges{{0x8000, 0xF9FF}}));
  EXPECT_EQ(in.programmed, (Ranges{{0x8000, 0xF9FF}, {0xFE00, 0xFFDF}}));
  EXPECT_TRUE(in.gaps.empty());
  // gaps are erased but not programmed, outside is programmed but not erased: the segment at
  // 0xFE00 lies beyond the erase.
  EXPECT_EQ(in.outside, (Ranges{{0xFE00, 0xFFDF}}));
  for (std::size_t i = 0; i < kVectorCount; ++i) EXPECT_TRUE(in.VectorGiven(i)) << i;
  // The word DGZ9 names no instrument, so the held row is kept.
  EXPECT_EQ(in.namedInstrument, kInstrumentNotFound);
  EXPECT_EQ(in.typeWord, "DGZ9");
  EXPECT_EQ(in.product.typeRow, kInstrumentDigitalSensor);
  // The conversion counts three segments, while the image text carries two headers.
  EXPECT_EQ(in.conversion.segments.size(), 3u);
}

// Coverage and the instrument follow the row the image is programmed as:
// the one the name names, else the one of the image held.
TEST_F(Inspection, CoverageFollowsTheRowTheImageIsProgrammedAs) {
  // 256 bytes at 0x8000, two at 0x9000 and the vector at 0xFFFE, so the programmed ranges are the
  // same whatever the name.
  std::string part = "@8000\n";
  for (int i = 0; i < 256; ++i) part += "00 ";
  part += "\n@9000\n01 02\n@FFFE\n00 80\nq\n";
  struct Case {
    std::string name;
    InstrumentType held;
    InstrumentType named;
    InstrumentType row;
    Ranges erased;
    Ranges gaps;
    Ranges outside;
  } cases[] = {
      {"DGZ9 part.txt", kInstrumentDigitalSensor, kInstrumentNotFound, kInstrumentDigitalSensor,
       {{0x8000, 0xF9FF}}, {{0x8100, 0x8FFF}, {0x9002, 0xF9FF}}, {}},
      {"Q7B 1-00.txt", kInstrumentUnknown, kInstrumentDigitalSensor, kInstrumentDigitalSensor,
       {{0x8000, 0xF9FF}}, {{0x8100, 0x8FFF}, {0x9002, 0xF9FF}}, {}},
      {"VCD 1-05.txt", kInstrumentDigitalSensor, kInstrumentVCD, kInstrumentVCD,
       {{0x1100, 0xFAFF}}, {{0x1100, 0x7FFF}, {0x8100, 0x8FFF}, {0x9002, 0xFAFF}}, {}},
      {"QH 1-23.txt", kInstrumentDigitalSensor, kInstrumentQuickhand, kInstrumentQuickhand,
       {{0x2100, 0xFAFF}, {0x10000, 0x1FFFF}}, {{0x2100, 0x7FFF}, {0x8100, 0x8FFF}, {0x9002, 0xFAFF}, {0x10000, 0x1FFFF}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gaps are the erased ranges less the programmed ones. For the digital sensor row,
    // 0x8000..0xF9FF less 0x8000..0x80FF and 0x9000..0x9001 leaves 0x8100..0x8FFF and
    // 0x9002..0xF9FF. A name that names a row overrides the held one, even when the held row is
    // unknown.
    const FirmwareInspection in = InspectFirmwareFile(Write(c.name, part), c.held, 999);
    ASSERT_TRUE(in.Loaded());
    EXPECT_EQ(in.namedInstrument, c.named);
    EXPECT_EQ(in.image.typeRow, c.row);
    EXPECT_EQ(in.product.typeRow, c.row);
    EXPECT_EQ(in.erased, c.erased);
    EXPECT_EQ(in.programmed, (Ranges{{0x8000, 0x80FF}, {0x9000, 0x9001}}));
    EXPECT_EQ(in.gaps, c.gaps);
    EXPECT_EQ(in.outside, c.outside);
  }
}

TEST_F(Inspection, RefusedFilesSayWhatLoadingGave) {
  struct Case {
    std::string name;
    std::string text;  // none: the file is not there
    ResultCode load;
    int systemError;
  } cases[] = {
      {"empty.txt", "", kErrNotTIText, 0},
      {"novectors.txt", "@8000\n01 02\nq\n", kErrNotTIText, 0},
      {"missing.txt", "-", -ENOENT, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the missing case nothing is written, so the path names no file.
    const std::string path = c.text == "-" ? (dir_ / c.name).string() : Write(c.name, c.text);
    const FirmwareInspection in = InspectFirmwareFile(path, kInstrumentDigitalSensor, 999);
    EXPECT_FALSE(in.Loaded());
    EXPECT_EQ(in.load, c.load);
    // systemError carries the errno of a failed open and stays 0 when the file opened but was
    // refused.
    EXPECT_EQ(in.systemError, c.systemError);
    // A refused file plans no write and programs nothing.
    EXPECT_EQ(in.upload.writeCommands, 0u);
    EXPECT_TRUE(in.programmed.empty());
  }
}

}  // namespace
