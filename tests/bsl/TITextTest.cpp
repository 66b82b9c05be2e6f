/*
 * Tests the TI-Text converter and the image dump writer. Convert wraps ConvertTIText so each test
 * sees the result code, the produced text as a string, and the vector table. The table is
 * prefilled with 0x1234 so a failing call can be shown to leave it alone. Conversion tests compare
 * the text form: "@" with a five-digit address, then each byte pair as one swapped four-digit
 * word, while words from 0xFFE0 up go to the vector table instead. The dump test passes text of
 * that form to WriteImageDump through a temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TIText.h"

using namespace zorv;

namespace {

// A vector segment giving only the reset vector, 0x8000.
const std::string kResetOnly =
    "@FFFE\n"
    "00 80\n";

struct Converted {
  ResultCode result = 0;
  std::string text;
  VectorTable vectors{};
};

Converted Convert(const std::string& file, TextAllocator allocate = AllocateText) {
  Converted c;
  ImageText text;
  c.vectors.fill(0x1234);  // shows whether a failure touched the table
  c.result = ConvertTIText(file.data(), file.size(), text, c.vectors, allocate);
  // Copies exactly text.length characters, so no terminator is needed; a null buffer leaves the
  // string empty.
  if (text.chars) c.text.assign(text.chars.get(), text.length);
  return c;
}

// Builds count vector words as one line of file bytes, starting at slot 0 when placed after @FFE0.
// Slot i reads back as 0xC010 + i * 0x101; for example, slot 2 is bytes 12 C2, which is word
// 0xC212.
std::string VectorBytes(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%02X %02X ", 0x10 + i, 0xC0 + i);  // word 0xC0nn at slot i
    s += b;
  }
  return s + "\n";
}

TEST(TITextConvert, BytesBecomeSwappedWordsAndOddBytesArePadded) {
  // "0F 12" gives word 120F and the lone 34 is padded to FF34, so the text is "@08000" + "120F" +
  // "FF34". The sixteen vector words fill slots 0 to 15 and add nothing to the text.
  const Converted c = Convert("@8000\n0F 12 34\n@FFE0\n" + VectorBytes(16) + "q\n");
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.text, "@08000120FFF34");
  for (std::size_t i = 0; i < kVectorCount; ++i) EXPECT_EQ(c.vectors[i], 0xC010u + i * 0x101) << i;
}

// The boundary cases bracket the loader's area. Segments starting at 0xF9FE or 0xFE00 are kept,
// while those starting at 0xFA00, 0xFC00 or 0xFDFE are dropped. A file whose only program segment
// is dropped still converts, to empty text.
TEST(TITextConvert, SegmentsAndTheirAddresses) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  } cases[] = {
      {"lone digit padded with F", "@8000\n1\n" + kResetOnly + "q", "@08000FF1F"},
      {"empty segment keeps its address", "@9000\n\n" + kResetOnly + "q", "@09000"},
      {"five-digit address", "@1A000\n01 02 03 04\n" + kResetOnly + "q", "@1A00002010403"},
      {"junk between bytes is skipped", "@8000\n01,02;03 zz 04\n" + kResetOnly + "q", "@0800002010403"},
      {"anything after q is ignored", "@8000\n01 02\n" + kResetOnly + "q\n@9000\n55 66\n", "@080000201"},
      {"segment at 0xF800 is kept", "@F800\nAA BB\n" + kResetOnly + "q", "@0F800BBAA"},
      {"last word below the loader is kept", "@F9FE\nAA BB\n" + kResetOnly + "q", "@0F9FEBBAA"},
      {"loader area start is dropped", "@8000\n01 02\n@FA00\nAA BB\n" + kResetOnly + "q", "@080000201"},
      {"segment at 0xFC00 is dropped", "@FC00\nAA BB\n@8000\n01 02\n" + kResetOnly + "q", "@080000201"},
      {"last loader word is dropped", "@FDFE\nAA BB\n" + kResetOnly + "q", ""},
      {"0xFE00 above the loader is kept", "@FE00\nAA BB\n" + kResetOnly + "q", "@0FE00BBAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted got = Convert(c.file);
    ASSERT_EQ(got.result, 1);
    EXPECT_EQ(got.text, c.text);
  }
}

TEST(TITextConvert, FilesFromCommonToolchains) {
  // Lower-case digits, CRLF line ends, trailing blanks, a final line without
  // a line end: all load, and digits keep their case.
  const std::string file =
      "@8000 \r\n"
      "0f 12 a4 b5 \r\n"
      "c6\t\r\n"
      "@ffe0\r\n" +
      VectorBytes(15) +
      "00 80 \r\n"
      "q";
  const Converted c = Convert(file);
  ASSERT_EQ(c.result, 1);
  // Input digits keep their case while padding is upper-case F, so c6 becomes FFc6 and 0f 12
  // becomes 120f.
  EXPECT_EQ(c.text, "@08000120fb5a4FFc6");
  EXPECT_EQ(c.vectors[15], 0x8000u);
  EXPECT_EQ(c.vectors[0], 0xC010u);
}

TEST(TITextConvert, VectorWordsTheFileDoesNotGiveAreErased) {
  const Converted c = Convert("@8000\n01 02\n@FFF0\n11 22 33 44\nq\n");
  ASSERT_EQ(c.result, 1);
  for (std::size_t i = 0; i < kVectorCount; ++i) {
    // @FFF0 is slot (0xFFF0 - 0xFFE0) / 2 = 8, so 11 22 and 33 44 fill slots 8 and 9 as 0x2211 and
    // 0x4433; every other slot reads 0xFFFF.
    const std::uint32_t want = i == 8 ? 0x2211 : i == 9 ? 0x4433 : 0xFFFF;
    EXPECT_EQ(c.vectors[i], want) << i;
  }
}

TEST(TITextConvert, UnusableFilesAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"no leading @", " @8000\n01 02\n" + kResetOnly + "q"},
      {"no q", "@8000\n01 02\n" + kResetOnly},
      {"no vector segment", "@8000\n01 02\n@9000\n03 04\nq\n"},
      {"unreadable address", "@zz\n01 02\n" + kResetOnly + "q"},
      {"address beyond five digits", "@100000\n01 02\n" + kResetOnly + "q"},
      {"address line without line end", "@8000 01 02 @FFFE\n00 80\nq"},
      {"vector segment without line end", "@8000\n01 02\n@FFFE 00 80 q"},
      {"incomplete vector word", "@8000\n01 02\n@FFE0\n00 8\nq"},
      {"more vector words than slots", "@8000\n01 02\n@FFFC\n00 80 00 80 00 80\nq"},
      {"too many words from 0xFFE0", "@FFE0\n" + VectorBytes(17) + "q"},
      {"bare @ before q", "@8000\n01 02\n" + kResetOnly + "@q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageText text;
    // Text and vectors are preset so that any write by a refusing call shows up; "kep" must
    // survive with length 3.
    text.chars.reset(new char[4]{'k', 'e', 'p', '\0'});
    text.length = 3;
    VectorTable vectors;
    vectors.fill(0x1234);
    EXPECT_EQ(ConvertTIText(c.file.data(), c.file.size(), text, vectors), kErrNotTIText);
    EXPECT_STREQ(text.chars.get(), "kep");
    EXPECT_EQ(text.length, 3u);
    EXPECT_EQ(vectors[0], 0x1234u);
  }
}

TEST(TITextConvert, OutputGrowsBeyondTheFileSize) {
  // Every segment "@N\nD\n" of five file characters becomes ten characters.
  std::string file;
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    char seg[32];
    // The address has four hex digits for every i (the last is 0x1F9E). Each eight-character
    // segment becomes ten characters, for example "@1000\n0\n" becomes "@01000FF0F".
    std::snprintf(seg, sizeof seg, "@%X\n%X\n", 0x1000 + i * 2, i % 16);
    file += seg;
    std::snprintf(seg, sizeof seg, "@%05XFF%XF", 0x1000 + i * 2, i % 16);
    want += seg;
  }
  file += kResetOnly + "q";
  const Converted c = Convert(file);
  ASSERT_EQ(c.result, 1);
  EXPECT_GT(c.text.size(), file.size());
  EXPECT_EQ(c.text, want);
}

// Allocations LimitedAllocator may still grant; once this reaches zero, each call returns nullptr.
int gAllocationsLeft = 0;
char* LimitedAllocator(std::size_t n) {
  if (gAllocationsLeft <= 0) return nullptr;
  --gAllocationsLeft;
  return new char[n];
}

TEST(TITextConvert, OutOfMemoryIsReportedAndChangesNothing) {
  std::string file;
  for (int i = 0; i < 500; ++i) file += "@9000\n1\n";  // converts to more than the file holds
  file += kResetOnly + "q";
  // With 0 the first buffer is refused; with 1 it is granted, but the text outgrows it and the
  // next request fails. Both cases must report kErrOutOfMemory and leave the vectors at 0x1234.
  for (int allowed : {0, 1}) {  // the first buffer, then its growth
    SCOPED_TRACE(allowed);
    gAllocationsLeft = allowed;
    const Converted c = Convert(file, LimitedAllocator);
    EXPECT_EQ(c.result, kErrOutOfMemory);
    EXPECT_EQ(c.vectors[0], 0x1234u);
    EXPECT_TRUE(c.text.empty());
  }
  gAllocationsLeft = 10;
  EXPECT_EQ(Convert(file, LimitedAllocator).result, 1);
}

std::string Dump(const std::string& text, const VectorTable& vectors) {
  std::FILE* f = std::tmpfile();
  // The file is rewound and read to its end, so the result is exactly what WriteImageDump wrote.
  WriteImageDump(f, text.data(), static_cast<std::uint32_t>(text.size()), vectors);
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(ImageDump, SegmentsLinesAndVectors) {
  const std::string line32(32, 'A');
  const std::string text = "@08000" + line32 + "01234567" + "@0FE00" + "89ABCDEF";
  VectorTable vectors;
  for (std::size_t i = 0; i < kVectorCount; ++i) vectors[i] = 0x8000 + static_cast<std::uint32_t>(i);
  // Program text is broken into lines of 32 characters, and the vectors follow as a segment at
  // @FFE0 with eight four-digit words per line.
  EXPECT_EQ(Dump(text, vectors),
            "@08000\n" + line32 + "\n" +
                "01234567@0FE00\n"  // a short last line runs into the next segment
                "89ABCDEF\n"
                "@FFE0\n"
                "80008001800280038004800580068007\n"
                "80088009800A800B800C800D800E800F\n");
}

}  // namespace
