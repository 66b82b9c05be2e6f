/*
 * Checks the firmware image carried in the program against its constants and its TI-Text source.
 * It then checks the load path that guards that image and the parse of a firmware file's name. The
 * carried text must match its length and character sum, have the expected two-segment layout and
 * have a word sum of zero. LoadCarriedImage must accept only an intact copy and keep the text
 * within kCarriedImageLength whatever it is offered. It must also keep the text it held before
 * when allocation fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "CarriedImage.h"
#include "FirmwareImage.h"
#include "TestPaths.h"

using namespace zorv;

namespace {

// A fresh copy on each call, so cases can edit their own.
std::string CarriedText() { return std::string(kCarriedImageText); }

TEST(CarriedImage, LengthAndCharacterSumMatchTheirConstants) {
  const std::string text = CarriedText();
  EXPECT_EQ(text.size(), kCarriedImageLength);
  std::uint32_t sum = 0;
  // Characters are summed as unsigned values, as kCarriedImageSum expects.
  for (unsigned char c : text) sum += c;
  EXPECT_EQ(sum, kCarriedImageSum);
  EXPECT_STREQ(kCarriedImageHeader, "DGZ9 3.98");
  // Nothing but uppercase hex digits and the '@' of the segment headers.
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF@"), std::string::npos);
}

TEST(CarriedImage, LayoutAndSelfCheckWord) {
  // Two segments: the main flash the sensor's erase walk covers, and the
  // part between the loader's area and the vectors.
  const std::string text = CarriedText();
  // rfind from position 0 can only match at the start, so the text must begin with "@08000".
  ASSERT_EQ(text.rfind("@08000", 0), 0u);
  const std::size_t second = text.find('@', 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text.substr(second, 6), "@0FE00");
  EXPECT_EQ(text.find('@', second + 1), std::string::npos);
  // A header takes six characters and a byte two hex digits. The first segment holds 0xFA00 -
  // 0x8000 = 31232 bytes, 62464 characters. The second holds 480 bytes, 960 characters. That gives
  // 6 + 62464 + 6 + 960 = 63436 in all.
  EXPECT_EQ(second - 6, (0xFA00u - 0x8000u) * 2);
  EXPECT_EQ(text.size() - second - 6, (0xFFE0u - 0xFE00u) * 2);

  // What the sensor's firmware verifies: its words sum to 0, and it can start.
  std::uint32_t wordSum = 0;
  // Walks the text in four-digit words and steps over each six-character header; the total must be
  // 0 modulo 0x10000.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '@') {
      i += 6;
      continue;
    }
    wordSum += static_cast<std::uint32_t>(std::stoul(text.substr(i, 4), nullptr, 16));
    i += 4;
  }
  EXPECT_EQ(wordSum % 0x10000, 0u);
  // A vector not given in a file reads as 0xFFFF, so this one must have been set.
  EXPECT_NE(kCarriedImageVectors[15], 0xFFFF);
}

// The source file can also be loaded as a firmware file; its name must then
// give the carried image's own title and version, or the updater would take
// it for another firmware.
TEST(CarriedImage, SourceFileNameGivesTheCarriedTitleAndVersion) {
  FirmwareImage image;
  image.typeRow = kInstrumentDigitalSensor;
  // "3-98" in the name becomes the header "3.98" and the version 398.
  TakeNameFromFileName(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt").c_str(), image);
  EXPECT_STREQ(image.Header(), kCarriedImageHeader);
  EXPECT_EQ(image.version, 398);
}

TEST(CarriedImage, IsTheConversionOfItsTITextSource) {
  std::ifstream in(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"), std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string file = ss.str();
  ImageText text;
  VectorTable vectors{};
  // ConvertTIText returns 1 on success and fills both the text and the vector table.
  ASSERT_EQ(ConvertTIText(file.data(), file.size(), text, vectors), 1);
  EXPECT_EQ(std::string(text.chars.get(), text.length), CarriedText());
  for (std::size_t i = 0; i < kVectorCount; ++i) EXPECT_EQ(vectors[i], kCarriedImageVectors[i]) << i;
}

// Wraps LoadCarriedImage with the carried header, vectors, length and sum, so only the offered
// text and the allocator vary.
ResultCode LoadText(FirmwareImage& image, const std::string& text, TextAllocator allocate = AllocateText) {
  return LoadCarriedImage(image, kCarriedImageHeader, text.c_str(), kCarriedImageVectors, kCarriedImageLength,
                          kCarriedImageSum, allocate);
}

TEST(CarriedImageCheck, IntactImagePasses) {
  FirmwareImage image;
  ASSERT_EQ(LoadText(image, CarriedText()), 1);
  EXPECT_STREQ(image.Header(), "DGZ9 3.98");
  EXPECT_EQ(image.typeRow, kInstrumentDigitalSensor);
  EXPECT_EQ(image.Length(), kCarriedImageLength);
  EXPECT_EQ(std::string(image.Text()), CarriedText());
  // After a carried load the image does not own its text, unlike one loaded from a file.
  EXPECT_FALSE(image.ownsText);
  EXPECT_EQ(image.vectors[15], kCarriedImageVectors[15]);
}

TEST(CarriedImageCheck, DamagedCopiesFail) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"one digit changed", CarriedText().replace(100, 1, CarriedText()[100] == '0' ? "1" : "0")},
      {"one digit missing", CarriedText().erase(5000, 1)},
      {"one digit too many", CarriedText() + "0"},
      {"much longer", CarriedText() + CarriedText()},
      {"truncated", CarriedText().substr(0, 1000)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareImage image;
    EXPECT_EQ(LoadText(image, c.text), kErrImageCorrupt);
    // The text is held within its own length whatever was offered.
    EXPECT_EQ(image.Length(), kCarriedImageLength);
    EXPECT_LE(std::strlen(image.Text()), kCarriedImageLength);
  }
}

// An allocator that always fails.
std::unique_ptr<char[]> FailingAllocator(std::size_t) { return nullptr; }

TEST(CarriedImageCheck, AllocationFailureKeepsTheTextHeldBefore) {
  FirmwareImage image;
  ASSERT_EQ(LoadText(image, CarriedText()), 1);
  // The second load fails on allocation, and the text from the first load must stay readable.
  EXPECT_EQ(LoadText(image, CarriedText(), FailingAllocator), kErrOutOfMemory);
  EXPECT_EQ(std::string(image.Text()), CarriedText());
}

TEST(ImageFileName, NameTypeAndVersion) {
  struct Case {
    const char* path;
    const char* header;
    int row;  // -1: the row held before (row 13 here)
    std::int32_t version;
  } cases[] = {
      {"Q7A 3-98.txt", "Q7A 3.98", 10, 398},
      {"q7b 4-01.txt", "q7b 4.01", 10, 401},
      {"Z9DG_1.23.txt", "Z9DG_1.23", -1, 0},
      {"/home/fw/QH 2-31.txt", "QH 2.31", 14, 231},
      {"C:\\fw\\tr70-1-05.txt", "tr70-1.05", 3, 105},
      {"TR70 1.03.TXT", "TR70 1.03.TXT", 3, 103},
      {"Q7B-extra-3-99.txt", "Q7B-extra-3.99", 10, 399},
      {"DGZ9 3-98.txt.bak", "DGZ9 3.98", -1, 398},
      {"VADRO-Q1 3-98.txt", "VADRO-Q1 3.98", -1, 1398},  // the code's own "-" ends the word
      {"ORQ4 2-5-.txt", "ORQ4 2-5-", 15, 25},  // only the last "-" may become "."
      {"ABC 12345678901234.txt", "ABC 12345678901234", -1, std::numeric_limits<std::int32_t>::max()},
      {"noversion.txt", "noversion", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FirmwareImage image;
    image.typeRow = kInstrumentVCD;
    // 777 marks the version as stale: each case must overwrite it, with 0 where the name gives
    // none.
    image.version = 777;
    TakeNameFromFileName(c.path, image);
    EXPECT_STREQ(image.Header(), c.header);
    EXPECT_EQ(image.typeRow, c.row < 0 ? kInstrumentVCD : c.row);
    EXPECT_EQ(image.version, c.version);
  }
}

TEST(ImageFileName, HeaderKeepsAtMost64Characters) {
  // Seventy characters before the extension; the header keeps only the first 64.
  const std::string name = std::string(70, 'x') + ".txt";
  FirmwareImage image;
  TakeNameFromFileName(name.c_str(), image);
  EXPECT_EQ(std::string(image.Header()), std::string(64, 'x'));
}

}  // namespace
