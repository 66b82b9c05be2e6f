/*
 * Checks ConvertTIText and WriteImageDump. ConvertTIText reads text files made of "@address"
 * lines, hex byte lines and a closing "q". Its image text is "@" plus a five-digit address,
 * followed by 16-bit words with the second byte printed first, and it fills a 16-slot vector table
 * from the bytes at 0xFFE0..0xFFFF. Helpers build such files and run them through Convert, which
 * presets the table so a test can tell whether the call wrote it. Tests cover plain segments,
 * cutting at the area boundaries, refusals that leave all outputs as they were, and allocation
 * failure through an injected allocator. They also cover the optional report and the dump layout.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "TIText.h"

using namespace zorv;

namespace {

// A vector segment giving only the reset vector, 0x8000.
const std::string kResetOnly =
    "@FFFE\n"
    "00 80\n";

// Result of one conversion: the returned code, the image text copied out of the ImageText buffer,
// and the vector table.
struct Converted {
  ResultCode result = 0;
  std::string text;
  VectorTable vectors{};
};

// The allocator defaults to AllocateText, and tests pass their own to force failures. The text is
// copied only when the call left a buffer, so a refused or failed call yields empty text instead
// of reading a null pointer.
Converted Convert(const std::string& file, TextAllocator allocate = AllocateText) {
  Converted c;
  ImageText text;
  c.vectors.fill(0x1234);  // shows whether a failure touched the table
  c.result = ConvertTIText(file.data(), file.size(), text, c.vectors, allocate);
  if (text.chars) c.text.assign(text.chars.get(), text.length);
  return c;
}

// Slot i gets low byte 0x10+i, then high byte 0xC0+i, giving word 0xC010 + i*0x101; slot 1, for
// example, is 0xC111. No two words match, so a word landing in the wrong slot shows. Sixteen words
// fill 0xFFE0..0xFFFF exactly, and seventeen run one word past the table.
std::string VectorBytes(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%02X %02X ", 0x10 + i, 0xC0 + i);  // word 0xC0nn at slot i
    s += b;
  }
  return s + "\n";
}

// At 0x8000, 0F 12 becomes "120F" after the padded address "08000". The odd 34 gets an FF high
// byte and becomes "FF34". The vector segment adds nothing to the text.
TEST(TITextConvert, BytesBecomeSwappedWordsAndOddBytesArePadded) {
  const Converted c = Convert("@8000\n0F 12 34\n@FFE0\n" + VectorBytes(16) + "q\n");
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(c.text, "@08000120FFF34");
  // Slot i must hold the word VectorBytes put there, 0xC010 + i*0x101.
  for (std::size_t i = 0; i < kVectorCount; ++i) EXPECT_EQ(c.vectors[i], 0xC010u + i * 0x101) << i;
}

TEST(TITextConvert, SegmentsAndTheirAddresses) {
  // Each file ends with kResetOnly so it has the vector segment it needs. A lone "1" becomes byte
  // "1F", then word "FF1F". Addresses 0xFA00..0xFDFF are dropped as the loader's area, while
  // 0xF800..0xF9FF and 0xFE00 upward are kept; an all-dropped file yields empty text.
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
  // One loop runs every case, so the trace names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted got = Convert(c.file);
    ASSERT_EQ(got.result, 1);
    EXPECT_EQ(got.text, c.text);
  }
}

// Padding stays upper case while the file's digits keep their own case, so "c6" becomes "FFc6".
// The last line "00 80" supplies slot 15 as 0x8000, after VectorBytes(15) has filled slots 0..14.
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
  EXPECT_EQ(c.text, "@08000120fb5a4FFc6");
  EXPECT_EQ(c.vectors[15], 0x8000u);
  EXPECT_EQ(c.vectors[0], 0xC010u);
}

// count bytes "value value ..." in the file's layout, 16 to a line.
std::string Repeat(const std::string& byte, int count) {
  // Each copy is followed by a space, or by a line end after every sixteenth copy. Passing "12 34"
  // puts two bytes in each copy, so Repeat("12 34", 0xF0) gives 0x1E0 bytes.
  std::string s;
  for (int i = 0; i < count; ++i) s += byte + (i % 16 == 15 ? "\n" : " ");
  return s + "\n";
}

// The vector table VectorBytes(count) gives when its first word lands in
// slot first, and reset in slot 15 unless the bytes fill it.
VectorTable GivenVectors(std::size_t first, int count, std::uint32_t reset = kErasedWord) {
  // Every slot starts erased and slot 15 gets reset. The given words then overwrite slots from
  // first on, so with first 0 and count 16 the last word replaces reset.
  VectorTable v;
  v.fill(kErasedWord);
  v[kVectorCount - 1] = reset;
  for (int i = 0; i < count; ++i) v[first + i] = 0xC010u + static_cast<std::uint32_t>(i) * 0x101;
  return v;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for chars with negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Segments that run across 0xFA00, 0xFE00 or 0xFFE0 are cut there: the
// vector bytes become vector words (never "W" data), the loader's bytes are
// dropped, and every piece of program data gets its own address.
TEST(TITextConvert, SegmentsAreCutWhereTheAreasMeet) {
  // Only slot 15 is given, as kResetOnly supplies.
  const VectorTable kReset = GivenVectors(0, 0, 0x8000);
  const std::string loaderBytes = Repeat("AA", 0x400);  // 0xFA00..0xFDFF
  const std::string topBytes = Repeat("12 34", 0xF0);  // 0xFE00..0xFFDF
  std::string topWords;
  // Each "12 34" pair of topBytes becomes the word "3412".
  for (int i = 0; i < 0xF0; ++i) topWords += "3412";
  // The table a case expects, compared slot by slot. Worked cases: at 0xFFDD, 11 22 33 give "2211"
  // then "FF33", because the program piece ends at 0xFFDF and is padded on its own. At 0xFDFC,
  // AA..DD fall in the loader's area, and 55 66 start a new piece "@0FE00".
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    VectorTable vectors;
  } cases[] = {
      {"even start runs into the vectors", "@FFDC\n11 22 33 44 " + VectorBytes(16) + "q\n", "@0FFDC22114433",
       GivenVectors(0, 16)},
      {"odd start runs into the vectors", "@FFDD\n11 22 33 " + VectorBytes(16) + "q\n", "@0FFDD2211FF33",
       GivenVectors(0, 16)},
      {"the crossing alone counts as the vector segment", "@FFDE\n11 22\n" + VectorBytes(2) + "q\n", "@0FFDE2211",
       GivenVectors(0, 2)},
      {"vectors after the crossing keep their slots", "@FFDE\n11 22\n" + VectorBytes(2) + "@FFFE\n00 80\nq\n",
       "@0FFDE2211", GivenVectors(0, 2, 0x8000)},
      {"even start runs into the loader's area", "@F9FC\n01 02 03 04 AA BB CC DD\n" + kResetOnly + "q",
       "@0F9FC02010403", kReset},
      {"odd start runs into the loader's area", "@F9FD\n01 02 03 AA BB\n" + kResetOnly + "q", "@0F9FD0201FF03",
       kReset},
      {"start in the loader's area, run out of it", "@FDFC\nAA BB CC DD 55 66\n" + kResetOnly + "q", "@0FE006655",
       kReset},
      {"through the loader's area into the top segment", "@F9FE\n01 02\n" + loaderBytes + "55 66\n" + kResetOnly + "q",
       "@0F9FE0201@0FE006655", kReset},
      {"spanning both", "@F9FE\n01 02\n" + loaderBytes + topBytes + VectorBytes(16) + "q\n",
       "@0F9FE0201@0FE00" + topWords, GivenVectors(0, 16)},
      {"two crossings in one file", "@F9FE\n01 02 AA BB\n@FFDE\n11 22\n" + VectorBytes(16) + "q\n",
       "@0F9FE0201@0FFDE2211", GivenVectors(0, 16)},
      {"lower case, trailing blanks and CR LF",
       "@f9fe \r\n01 0a aa bb \r\n@ffde  \r\n1b 2c \r\n" + Lower(VectorBytes(15)) + "00 80 \r\nq\r\n",
       "@0F9FE0a01@0FFDE2c1b", GivenVectors(0, 15, 0x8000)},
      {"lone byte at 0xFDFF is the loader's", "@FDFF\nAA\n" + kResetOnly + "q", "", kReset},
      {"a segment ending at 0xFFDF stays whole", "@FFDC\n11 22 33 44\n" + kResetOnly + "q", "@0FFDC22114433",
       kReset},
      {"five-digit addresses have no areas", "@1FFDE\n11 22 33 44\n" + kResetOnly + "q", "@1FFDE22114433",
       kReset},
  };
  // EXPECT plus continue lets a refused case fail without stopping the others or comparing its
  // empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted got = Convert(c.file);
    EXPECT_EQ(got.result, 1);
    if (got.result != 1) continue;
    EXPECT_EQ(got.text, c.text);
    for (std::size_t i = 0; i < kVectorCount; ++i) EXPECT_EQ(got.vectors[i], c.vectors[i]) << "slot " << i;
  }
}

// 0xFFF0 is slot (0xFFF0-0xFFE0)/2 = 8, so 11 22 gives 0x2211 in slot 8 and 33 44 gives 0x4433 in
// slot 9. Every other slot, reset included, must read 0xFFFF, and the file is accepted though it
// gives no reset word.
TEST(TITextConvert, VectorWordsTheFileDoesNotGiveAreErased) {
  const Converted c = Convert("@8000\n01 02\n@FFF0\n11 22 33 44\nq\n");
  ASSERT_EQ(c.result, 1);
  for (std::size_t i = 0; i < kVectorCount; ++i) {
    const std::uint32_t want = i == 8 ? 0x2211 : i == 9 ? 0x4433 : 0xFFFF;
    EXPECT_EQ(c.vectors[i], want) << i;
  }
}

TEST(TITextConvert, UnusableFilesAreRefusedAndChangeNothing) {
  // From 0xFFFC the third word would sit at 0x10000, past slot 15. A segment ending at 0xFFDF is
  // not a vector segment. A lone vector byte such as 33 at 0xFFE0 is half a word.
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
      {"segment ends where the vectors begin", "@FFDC\n11 22 33 44\nq\n"},
      {"half a vector word after an even start", "@FFDE\n11 22 33\nq\n"},
      {"half a vector word after an odd start", "@FFDF\n11 22\nq\n"},
      {"half a vector word before more vectors", "@FFDE\n11 22 33\n@FFFE\n00 80\nq\n"},
      {"crossing runs past the vectors", "@FFDE\n11 22\n" + VectorBytes(17) + "q\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageText text;
    // The buffer starts as "kep" with length 3 and the table as 0x1234. Each refusal must return
    // kErrNotTIText and leave both exactly so.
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

// For i=10 the address is 0x1014: the file gets "@1014\nA\n", eight characters, and the text gets
// "@01014FFAF", ten. The last address, 0x1F9E, stays below every area. Because the text outgrows
// the file, a buffer sized to the file cannot hold it.
TEST(TITextConvert, OutputGrowsBeyondTheFileSize) {
  // Every segment "@N\nD\n" of five file characters becomes ten characters.
  std::string file;
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    char seg[32];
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

// Allocations LimitedAllocator may still make: each success uses one, and at zero it returns
// nullptr to act as a failed allocation. Tests set it before each conversion.
int gAllocationsLeft = 0;
std::unique_ptr<char[]> LimitedAllocator(std::size_t n) {
  if (gAllocationsLeft <= 0) return nullptr;
  --gAllocationsLeft;
  return std::make_unique<char[]>(n);
}

// The 500 segments repeat one address, which is accepted. Allowing zero allocations fails the
// first buffer, and one fails its growth. Either way the result must be kErrOutOfMemory, with the
// 0x1234 table and empty text. With ten allowed it succeeds, so the failures came from the
// allocator alone.
TEST(TITextConvert, OutOfMemoryIsReportedAndChangesNothing) {
  std::string file;
  for (int i = 0; i < 500; ++i) file += "@9000\n1\n";  // converts to more than the file holds
  file += kResetOnly + "q";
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

// What the conversion tells about each segment: where its pieces went, in
// the cases of the table above where segments run across the areas. The
// conversion with a report gives the same text and vectors as without.
TEST(TITextReport, TellsWhereEachPieceOfASegmentWent) {
  using F = PieceFate;
  // A segment's line is the 1-based line of its "@", and its bytes count every byte it holds. Its
  // pieces split it at 0xFA00, 0xFE00 and 0xFFE0, each with a fate. vectorsGiven counts the slots
  // the file supplied.
  const std::string loaderBytes = Repeat("AA", 0x400);
  const std::string topBytes = Repeat("12 34", 0xF0);
  struct Case {
    const char* name;
    std::string file;
    std::vector<TITextSegment> segments;
    std::size_t vectorsGiven;
  } cases[] = {
      {"a segment of its own", "@8000\n0F 12 34\n" + kResetOnly + "q", {
           {0x8000, 1, 3, {{0x8000, 3, F::Program}}},
           {0xFFFE, 3, 2, {{0xFFFE, 2, F::Vectors}}}}, 1},
      {"even start runs into the vectors", "@FFDC\n11 22 33 44 " + VectorBytes(16) + "q\n", {
           {0xFFDC, 1, 36, {{0xFFDC, 4, F::Program}, {0xFFE0, 32, F::Vectors}}}}, 16},
      {"odd start runs into the vectors", "@FFDD\n11 22 33 " + VectorBytes(16) + "q\n", {
           {0xFFDD, 1, 35, {{0xFFDD, 3, F::Program}, {0xFFE0, 32, F::Vectors}}}}, 16},
      {"start in the loader's area, run out of it", "@FDFC\nAA BB CC DD 55 66\n" + kResetOnly + "q", {
           {0xFDFC, 1, 6, {{0xFDFC, 4, F::LoaderArea}, {0xFE00, 2, F::Program}}},
           {0xFFFE, 3, 2, {{0xFFFE, 2, F::Vectors}}}}, 1},
      {"spanning both", "@F9FE\n01 02\n" + loaderBytes + topBytes + VectorBytes(16) + "q\n", {
           {0xF9FE, 1, 2 + 0x400 + 0x1E0 + 32,
            {{0xF9FE, 2, F::Program}, {0xFA00, 0x400, F::LoaderArea}, {0xFE00, 0x1E0, F::Program},
             {0xFFE0, 32, F::Vectors}}}}, 16},
      {"two crossings in one file", "@F9FE\n01 02 AA BB\n@FFDE\n11 22\n" + VectorBytes(16) + "q\n", {
           {0xF9FE, 1, 4, {{0xF9FE, 2, F::Program}, {0xFA00, 2, F::LoaderArea}}},
           {0xFFDE, 3, 34, {{0xFFDE, 2, F::Program}, {0xFFE0, 32, F::Vectors}}}}, 16},
      {"lone byte at 0xFDFF is the loader's", "@FDFF\nAA\n" + kResetOnly + "q", {
           {0xFDFF, 1, 1, {{0xFDFF, 1, F::LoaderArea}}},
           {0xFFFE, 3, 2, {{0xFFFE, 2, F::Vectors}}}}, 1},
      {"lone digit counts as a byte", "@8000\n1\n" + kResetOnly + "q", {
           {0x8000, 1, 1, {{0x8000, 1, F::Program}}},
           {0xFFFE, 3, 2, {{0xFFFE, 2, F::Vectors}}}}, 1},
      {"CR LF lines are counted once", "@8000\r\n01 02\r\n03 04\r\n@FFFE\r\n00 80\r\nq\r\n", {
           {0x8000, 1, 4, {{0x8000, 4, F::Program}}},
           {0xFFFE, 4, 2, {{0xFFFE, 2, F::Vectors}}}}, 1},
  };
  // Each case also runs without a report, to show that asking for one changes neither the text nor
  // the vectors.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TITextReport report;
    ImageText text;
    VectorTable vectors{};
    ASSERT_EQ(ConvertTIText(c.file.data(), c.file.size(), text, vectors, &report), 1);
    // An accepted file leaves problem empty, and streaming it shows any text that appeared.
    EXPECT_TRUE(report.problem.empty()) << report.problem;
    const Converted plain = Convert(c.file);
    EXPECT_EQ(std::string(text.chars.get(), text.length), plain.text);
    EXPECT_EQ(vectors, plain.vectors);

    ASSERT_EQ(report.segments.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      const TITextSegment& got = report.segments[i];
      const TITextSegment& want = c.segments[i];
      SCOPED_TRACE("segment " + std::to_string(i));
      EXPECT_EQ(got.address, want.address);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.bytes, want.bytes);
      ASSERT_EQ(got.pieces.size(), want.pieces.size());
      for (std::size_t k = 0; k < want.pieces.size(); ++k) {
        EXPECT_EQ(got.pieces[k].address, want.pieces[k].address) << "piece " << k;
        EXPECT_EQ(got.pieces[k].bytes, want.pieces[k].bytes) << "piece " << k;
        EXPECT_EQ(got.pieces[k].fate, want.pieces[k].fate) << "piece " << k;
      }
    }
    // Counts the true entries of vectorGiven, one per slot the file gave.
    std::size_t given = 0;
    for (bool g : report.vectorGiven) given += g ? 1 : 0;
    EXPECT_EQ(given, c.vectorsGiven);
  }
}

TEST(TITextReport, VectorWordsGivenBySlot) {
  const std::string file = "@8000\n01 02\n@FFF0\n11 22 33 44\n@FFFE\n00 80\nq\n";
  TITextReport report;
  ImageText text;
  VectorTable vectors{};
  ASSERT_EQ(ConvertTIText(file.data(), file.size(), text, vectors, &report), 1);
  // Slots 8 and 9 come from 0xFFF0..0xFFF3 and slot 15 from 0xFFFE. Every other flag must be
  // false, though the table reads erased there.
  for (std::size_t i = 0; i < kVectorCount; ++i) EXPECT_EQ(report.vectorGiven[i], i == 8 || i == 9 || i == 15) << i;
}

// A refused file says why, and where, in words a person checking it can act on.
TEST(TITextReport, SaysWhyAndWhereAFileIsRefused) {
  struct Case {
    const char* name;
    std::string file;
    std::string problem;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"no leading @", " @8000\n01 02\n" + kResetOnly + "q", "the file does not begin with \"@\""},
      {"no q", "@8000\n01 02\n" + kResetOnly, "no \"q\" ends the data"},
      {"no vector segment", "@8000\n01 02\n@9000\n03 04\nq\n", "no segment gives the vectors (0xFFE0-0xFFFF)"},
      {"unreadable address", "@8000\n01 02\n@zz\n01 02\n" + kResetOnly + "q", "line 3: no hex address after the \"@\""},
      {"address beyond five digits", "@100000\n01 02\n" + kResetOnly + "q", "line 1: the address has more than five hex digits"},
      {"address line without line end", "@8000 01 02 @FFFE\n00 80\nq", "line 1: no line end after the address"},
      {"incomplete vector word", "@8000\n01 02\n\n@FFE0\n00 8\nq", "line 4: a vector word is incomplete"},
      {"more vector words than slots", "@8000\r\n01 02\r\n@FFFC\r\n00 80 00 80 00 80\r\nq",
       "line 3: more vector words than the 16 from 0xFFE0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TITextReport report;
    ImageText text;
    VectorTable vectors{};
    EXPECT_EQ(ConvertTIText(c.file.data(), c.file.size(), text, vectors, &report), kErrNotTIText);
    EXPECT_EQ(report.problem, c.problem);
  }
}

// Writes the dump to a temporary file, rewinds it and reads it all back in 4096-byte chunks.
// Closing removes the file.
std::string Dump(const std::string& text, const VectorTable& vectors) {
  std::FILE* f = std::tmpfile();
  WriteImageDump(f, text.data(), static_cast<std::uint32_t>(text.size()), vectors);
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Each address gets its own line and data follows in lines of 32 characters. A short last line is
// not ended, so the next address follows on it. Then comes "@FFE0" and the 16 vector words, four
// hex digits each, eight to a line.
TEST(ImageDump, SegmentsLinesAndVectors) {
  const std::string line32(32, 'A');
  const std::string text = "@08000" + line32 + "01234567" + "@0FE00" + "89ABCDEF";
  VectorTable vectors;
  for (std::size_t i = 0; i < kVectorCount; ++i) vectors[i] = 0x8000 + static_cast<std::uint32_t>(i);
  EXPECT_EQ(Dump(text, vectors),
            "@08000\n" + line32 + "\n" +
                "01234567@0FE00\n"  // a short last line runs into the next segment
                "89ABCDEF\n"
                "@FFE0\n"
                "80008001800280038004800580068007\n"
                "80088009800A800B800C800D800E800F\n");
}

}  // namespace
