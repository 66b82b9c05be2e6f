/*
 * Emulates the sensor's flash and handles the firmware images it is compared with. CheckRange
 * sorts each address of a range into information memory, main flash, the top segment or the
 * loader's area. Program relies on it, so a range is written whole or not at all, and each new
 * byte is ANDed with the old one. EraseSegment aligns down to the start of a segment before
 * filling it. One parser, ParseSegments, reads both TI-Text and the updater's image text into a
 * SimImage, which records which addresses are defined. CompareFlash and PutImage skip the loader's
 * area. MakeStandInImage and FillFactoryFirmware build seeded firmware whose 16-bit word sum is
 * zero.
 */
#include "SimFlash.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "HexDigits.h"
#include "WholeFile.h"

namespace zorvsim {

namespace {

// Each range is half-open: its start is inside and its end is not.
bool InInfo(std::uint32_t a) { return a >= kInfoStart && a < kInfoEnd; }
bool InMain(std::uint32_t a) { return a >= kMainStart && a < kLoaderAreaStart; }
bool InLoader(std::uint32_t a) { return a >= kLoaderAreaStart && a < kLoaderAreaEnd; }
bool InTop(std::uint32_t a) { return a >= kTopSegmentStart && a < kMemorySize; }

// Small deterministic generator: the same seed gives the same firmware on
// every platform.
struct XorShift {
  std::uint32_t s;
  // The seed 0 is replaced because a xorshift state of zero stays zero forever.
  explicit XorShift(std::uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

}  // namespace

std::uint16_t SimFlash::Word(std::uint32_t address) const {
  // Little-endian: the bytes 0F 12 at address and address+1 give the word 0x120F.
  return static_cast<std::uint16_t>(Read(address) | (Read(address + 1) << 8));
}

FlashResult SimFlash::CheckRange(std::uint32_t address, std::size_t count) const {
  // count is compared with the room left, not address+count, so a huge count cannot wrap around
  // and pass. After that, the first bad byte decides the result, and a byte in the loader's area
  // reports Protected before any gap reports OutOfRange.
  if (address >= kMemorySize || count > kMemorySize - address) return FlashResult::OutOfRange;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    if (InLoader(a)) return FlashResult::Protected;
    if (!InInfo(a) && !InMain(a) && !InTop(a)) return FlashResult::OutOfRange;
  }
  return FlashResult::Ok;
}

FlashResult SimFlash::EraseSegment(std::uint32_t address, std::uint32_t* segmentStart, std::uint32_t* segmentSize) {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  if (address >= kMemorySize) return FlashResult::OutOfRange;
  if (InLoader(address)) return FlashResult::Protected;
  if (InInfo(address)) {
    size = kInfoSegmentSize;
  } else if (InMain(address) || InTop(address)) {
    size = kMainSegmentSize;
  } else {
    return FlashResult::OutOfRange;
  }
  // The size is a power of two, so the mask aligns down: with 512, 0xC1F3 becomes 0xC000.
  start = address & ~(size - 1);
  for (std::uint32_t a = start; a < start + size; ++a) bytes_[a] = kErased;
  if (segmentStart) *segmentStart = start;
  if (segmentSize) *segmentSize = size;
  return FlashResult::Ok;
}

FlashResult SimFlash::Program(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
  const FlashResult where = CheckRange(address, count);
  if (where != FlashResult::Ok) return where;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t& cell = bytes_[address + i];
    // New and old bytes are ANDed. A cell holding 0xF0 given 0x0F ends up 0x00, which differs from
    // 0x0F, so it counts as corrupted. programmedBytes_ counts every byte, even those that end up
    // correct.
    const std::uint8_t result = static_cast<std::uint8_t>(cell & data[i]);
    if (result != data[i]) ++corruptedBytes_;
    cell = result;
  }
  programmedBytes_ += count;
  return FlashResult::Ok;
}

std::uint16_t SimFlash::ProgramSum() const {
  std::uint32_t sum = 0;
  // The vector table is left out of the sum. The sum is truncated to 16 bits, so any carry is
  // lost.
  for (std::uint32_t a = kMainStart; a < kLoaderAreaStart; a += 2) sum += Word(a);
  for (std::uint32_t a = kTopSegmentStart; a < kVectorStart; a += 2) sum += Word(a);
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void SimImage::Set(std::uint32_t address, std::uint8_t value) {
  if (address >= kMemorySize) return;
  // definedBytes counts distinct addresses: setting an address again does not count twice.
  // Addresses past the memory are ignored.
  if (!present[address]) ++definedBytes;
  present[address] = true;
  bytes[address] = value;
}

namespace {

// The two texts of segments the simulator reads: "@" and an address, then
// data, in a TI-Text file or in the updater's image text.
struct SegmentForm {
  std::size_t addressDigits;  // exactly this many; 0: one to zorv::kMaxHexDigits
  std::size_t unitDigits;     // one data unit: a byte (2) or a word written high digits first (4)
  // TI-Text: white space between, "q" at the end, the loader's area left
  // out. Otherwise the text ends at its end or at a zero.
  bool tiText;
  // The error texts for a missing or too-short address, a bad address, and bad data.
  const char* shortAddress;
  const char* badAddress;
  const char* badData;
};

// TI-Text takes an address of one to kMaxHexDigits digits and bytes as units, and reports short
// and bad addresses with the same text.
constexpr SegmentForm kTiTextForm{0, 2, true, "a segment has no address", "a segment has no address",
                                  "unexpected character in the data"};
// Image text takes exactly five address digits and four-digit words.
constexpr SegmentForm kImageTextForm{5, 4, false, "short segment address", "bad segment address",
                                     "incomplete or bad word"};

// The text is parsed into a local image, and *image is replaced only on success, so a failed parse
// leaves the caller's image as it was. Each pass of the loop does one of four things: skips white
// space (TI-Text only), stops at the end mark, reads an "@" address, or reads one data unit at the
// current address.
bool ParseSegments(std::string_view text, const SegmentForm& form, SimImage* image, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const std::uint32_t unitBytes = static_cast<std::uint32_t>(form.unitDigits / 2);
  SimImage out;
  std::size_t i = 0;
  bool haveSegment = false;
  bool sawEnd = false;
  std::uint32_t address = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (form.tiText && std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (form.tiText && (c == 'q' || c == 'Q')) {
      sawEnd = true;
      break;
    }
    if (!form.tiText && c == '\0') break;
    if (c == '@') {
      ++i;
      std::size_t digits = form.addressDigits;
      if (digits == 0) {
        while (digits < zorv::kMaxHexDigits && i + digits < text.size() && zorv::IsHexDigit(text[i + digits])) ++digits;
      }
      // digits is still 0 when TI-Text has no hex digit after "@".
      if (digits == 0 || text.size() - i < digits) return fail(form.shortAddress);
      std::uint32_t value = 0;
      if (!zorv::ParseHex(text.substr(i, digits), &value)) return fail(form.badAddress);
      if (value >= kMemorySize) return fail("a segment lies above 0xFFFF");
      address = value;
      haveSegment = true;
      i += digits;
      continue;
    }
    std::uint32_t unit = 0;
    if (text.size() - i < form.unitDigits || !zorv::ParseHex(text.substr(i, form.unitDigits), &unit)) {
      return fail(form.badData);
    }
    if (!haveSegment) return fail("data before the first address");
    // A unit must fit below the end of memory. A word at the last address would need a byte past
    // the end.
    if (address + unitBytes > kMemorySize) return fail("data run past 0xFFFF");
    // A word's low byte comes first in memory.
    for (std::uint32_t k = 0; k < unitBytes; ++k) {
      // Bytes in the loader's area are skipped, but the address still moves on, so a segment that
      // crosses the area goes on correctly after it. The unit 0x120F stores 0x0F first and then
      // 0x12.
      if (!(form.tiText && InLoader(address + k))) out.Set(address + k, static_cast<std::uint8_t>(unit >> (8 * k)));
    }
    address += unitBytes;
    i += form.unitDigits;
  }
  // Image text needs no end mark, but TI-Text is refused without its "q".
  if (form.tiText && !sawEnd) return fail("no \"q\" at the end");
  *image = std::move(out);
  return true;
}

}  // namespace

bool ParseTiText(const std::string& text, SimImage* image, std::string* error) {
  return ParseSegments(text, kTiTextForm, image, error);
}

bool LoadTiTextFile(const std::string& path, SimImage* image, std::string* error) {
  std::string text;
  if (!zorv::ReadWholeFile(path, &text)) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  return ParseTiText(text, image, error);
}

// The vectors are set after parsing, so they override any bytes the text put there. A null vectors
// keeps the parsed bytes.
bool ParseImageText(const std::string& text, const std::uint16_t* vectors, SimImage* image, std::string* error) {
  SimImage out;
  if (!ParseSegments(text, kImageTextForm, &out, error)) return false;
  if (vectors) {
    for (std::uint32_t k = 0; k < kVectorWords; ++k) {
      out.Set(kVectorStart + 2 * k, static_cast<std::uint8_t>(vectors[k] & 0xFF));
      out.Set(kVectorStart + 2 * k + 1, static_cast<std::uint8_t>(vectors[k] >> 8));
    }
  }
  *image = std::move(out);
  return true;
}

// The scan runs upward, so firstMismatch is the lowest differing address.
ImageComparison CompareFlash(const SimFlash& flash, const SimImage& image) {
  ImageComparison c;
  for (std::uint32_t a = 0; a < kMemorySize; ++a) {
    if (!image.present[a] || InLoader(a)) continue;
    ++c.compared;
    if (flash.Read(a) != image.bytes[a]) {
      if (c.firstMismatch < 0) c.firstMismatch = static_cast<std::int32_t>(a);
      ++c.mismatches;
    }
  }
  return c;
}

// Put bypasses the AND rule and the protection, so only the InLoader test keeps the loader's area
// untouched.
void PutImage(SimFlash& flash, const SimImage& image) {
  for (std::uint32_t a = 0; a < kMemorySize; ++a) {
    if (image.present[a] && !InLoader(a)) flash.Put(a, image.bytes[a]);
  }
}

SimImage MakeStandInImage(std::uint32_t seed) {
  SimImage image;
  XorShift rng(seed);
  for (std::uint32_t a = kMainStart; a < kLoaderAreaStart; ++a) image.Set(a, static_cast<std::uint8_t>(rng.Next()));
  for (std::uint32_t a = kTopSegmentStart; a < kVectorStart; ++a) image.Set(a, static_cast<std::uint8_t>(rng.Next()));
  // Vectors point into the program; the reset vector at its start.
  for (std::uint32_t k = 0; k < kVectorWords; ++k) {
    // The last vector, the reset vector, points to kMainStart. Each other vector is an even
    // address from kMainStart+2 onward: a draw of 5 from Next()%0x3000 gives kMainStart+12.
    const std::uint16_t v = k + 1 == kVectorWords ? static_cast<std::uint16_t>(kMainStart)
                                                  : static_cast<std::uint16_t>(kMainStart + 2 + 2 * (rng.Next() % 0x3000));
    image.Set(kVectorStart + 2 * k, static_cast<std::uint8_t>(v & 0xFF));
    image.Set(kVectorStart + 2 * k + 1, static_cast<std::uint8_t>(v >> 8));
  }
  // The last word before the vectors is the check word that makes the sum 0.
  const std::uint32_t checkWord = kVectorStart - 2;
  // The check word is zeroed first, so its old random bytes do not enter the sum.
  image.Set(checkWord, 0);
  image.Set(checkWord + 1, 0);
  std::uint32_t sum = 0;
  for (std::uint32_t a = kMainStart; a < kLoaderAreaStart; a += 2) sum += image.bytes[a] | (image.bytes[a + 1] << 8);
  for (std::uint32_t a = kTopSegmentStart; a < kVectorStart; a += 2) sum += image.bytes[a] | (image.bytes[a + 1] << 8);
  // The fix is the two's complement of the sum's low 16 bits. A sum of 0x1234 gives 0xEDCC, and
  // 0x1234+0xEDCC = 0x10000, which truncates to 0.
  const std::uint16_t fix = static_cast<std::uint16_t>((0x10000u - (sum & 0xFFFF)) & 0xFFFF);
  image.Set(checkWord, static_cast<std::uint8_t>(fix & 0xFF));
  image.Set(checkWord + 1, static_cast<std::uint8_t>(fix >> 8));
  return image;
}

void FillFactoryFirmware(SimFlash& flash, std::uint32_t seed) {
  PutImage(flash, MakeStandInImage(seed));
  // A second seed keeps the loader and settings bytes from repeating the program's byte stream.
  XorShift rng(seed ^ 0xA5A5A5A5u);
  for (std::uint32_t a = kLoaderAreaStart; a < kLoaderAreaEnd; ++a) flash.Put(a, static_cast<std::uint8_t>(rng.Next()));
  for (std::uint32_t a = kInfoStart; a < kInfoEnd; ++a) flash.Put(a, static_cast<std::uint8_t>(rng.Next()));
}

}  // namespace zorvsim
