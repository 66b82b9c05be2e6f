#include "SimFlash.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace zorvsim {

namespace {

bool InInfo(std::uint32_t a) { return a >= kInfoStart && a < kInfoEnd; }
bool InMain(std::uint32_t a) { return a >= kMainStart && a < kLoaderAreaStart; }
bool InLoader(std::uint32_t a) { return a >= kLoaderAreaStart && a < kLoaderAreaEnd; }
bool InTop(std::uint32_t a) { return a >= kTopSegmentStart && a < kMemorySize; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Small deterministic generator: the same seed gives the same firmware on
// every platform.
struct XorShift {
  std::uint32_t s;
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
  return static_cast<std::uint16_t>(Read(address) | (Read(address + 1) << 8));
}

FlashResult SimFlash::CheckRange(std::uint32_t address, std::size_t count) const {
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
    const std::uint8_t result = static_cast<std::uint8_t>(cell & data[i]);
    if (result != data[i]) ++corruptedBytes_;
    cell = result;
  }
  programmedBytes_ += count;
  return FlashResult::Ok;
}

std::uint16_t SimFlash::ProgramSum() const {
  std::uint32_t sum = 0;
  for (std::uint32_t a = kMainStart; a < kLoaderAreaStart; a += 2) sum += Word(a);
  for (std::uint32_t a = kTopSegmentStart; a < kVectorStart; a += 2) sum += Word(a);
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

void SimImage::Set(std::uint32_t address, std::uint8_t value) {
  if (address >= kMemorySize) return;
  if (!present[address]) ++definedBytes;
  present[address] = true;
  bytes[address] = value;
}

bool ParseTiText(const std::string& text, SimImage* image, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  SimImage out;
  std::size_t i = 0;
  bool haveSegment = false;
  bool sawEnd = false;
  std::uint32_t address = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == 'q' || c == 'Q') {
      sawEnd = true;
      break;
    }
    if (c == '@') {
      ++i;
      std::uint32_t value = 0;
      std::size_t digits = 0;
      while (i < text.size() && HexValue(text[i]) >= 0 && digits < 8) {
        value = value * 16 + static_cast<std::uint32_t>(HexValue(text[i]));
        ++i;
        ++digits;
      }
      if (digits == 0) return fail("a segment has no address");
      if (value >= kMemorySize) return fail("a segment lies above 0xFFFF");
      address = value;
      haveSegment = true;
      continue;
    }
    const int hi = HexValue(c);
    const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) return fail("unexpected character in the data");
    if (!haveSegment) return fail("data before the first address");
    if (address >= kMemorySize) return fail("data run past 0xFFFF");
    if (!InLoader(address)) out.Set(address, static_cast<std::uint8_t>(hi * 16 + lo));
    ++address;
    i += 2;
  }
  if (!sawEnd) return fail("no \"q\" at the end");
  *image = std::move(out);
  return true;
}

bool LoadTiTextFile(const std::string& path, SimImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  return ParseTiText(all.str(), image, error);
}

bool ParseImageText(const std::string& text, const std::uint16_t* vectors, SimImage* image, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  SimImage out;
  std::size_t i = 0;
  bool haveSegment = false;
  std::uint32_t address = 0;
  while (i < text.size() && text[i] != '\0') {
    if (text[i] == '@') {
      if (i + 6 > text.size()) return fail("short segment address");
      std::uint32_t value = 0;
      for (std::size_t k = 1; k <= 5; ++k) {
        const int v = HexValue(text[i + k]);
        if (v < 0) return fail("bad segment address");
        value = value * 16 + static_cast<std::uint32_t>(v);
      }
      if (value >= kMemorySize) return fail("a segment lies above 0xFFFF");
      address = value;
      haveSegment = true;
      i += 6;
      continue;
    }
    if (!haveSegment) return fail("data before the first address");
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int v = i + k < text.size() ? HexValue(text[i + k]) : -1;
      if (v < 0) return fail("incomplete or bad word");
      word = word * 16 + static_cast<std::uint32_t>(v);
    }
    if (address + 1 >= kMemorySize) return fail("data run past 0xFFFF");
    out.Set(address, static_cast<std::uint8_t>(word & 0xFF));
    out.Set(address + 1, static_cast<std::uint8_t>(word >> 8));
    address += 2;
    i += 4;
  }
  if (vectors) {
    for (std::uint32_t k = 0; k < kVectorWords; ++k) {
      out.Set(kVectorStart + 2 * k, static_cast<std::uint8_t>(vectors[k] & 0xFF));
      out.Set(kVectorStart + 2 * k + 1, static_cast<std::uint8_t>(vectors[k] >> 8));
    }
  }
  *image = std::move(out);
  return true;
}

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
    const std::uint16_t v = k + 1 == kVectorWords ? static_cast<std::uint16_t>(kMainStart)
                                                  : static_cast<std::uint16_t>(kMainStart + 2 + 2 * (rng.Next() % 0x3000));
    image.Set(kVectorStart + 2 * k, static_cast<std::uint8_t>(v & 0xFF));
    image.Set(kVectorStart + 2 * k + 1, static_cast<std::uint8_t>(v >> 8));
  }
  // The last word before the vectors is the check word that makes the sum 0.
  const std::uint32_t checkWord = kVectorStart - 2;
  image.Set(checkWord, 0);
  image.Set(checkWord + 1, 0);
  std::uint32_t sum = 0;
  for (std::uint32_t a = kMainStart; a < kLoaderAreaStart; a += 2) sum += image.bytes[a] | (image.bytes[a + 1] << 8);
  for (std::uint32_t a = kTopSegmentStart; a < kVectorStart; a += 2) sum += image.bytes[a] | (image.bytes[a + 1] << 8);
  const std::uint16_t fix = static_cast<std::uint16_t>((0x10000u - (sum & 0xFFFF)) & 0xFFFF);
  image.Set(checkWord, static_cast<std::uint8_t>(fix & 0xFF));
  image.Set(checkWord + 1, static_cast<std::uint8_t>(fix >> 8));
  return image;
}

void FillFactoryFirmware(SimFlash& flash, std::uint32_t seed) {
  PutImage(flash, MakeStandInImage(seed));
  XorShift rng(seed ^ 0xA5A5A5A5u);
  for (std::uint32_t a = kLoaderAreaStart; a < kLoaderAreaEnd; ++a) flash.Put(a, static_cast<std::uint8_t>(rng.Next()));
  for (std::uint32_t a = kInfoStart; a < kInfoEnd; ++a) flash.Put(a, static_cast<std::uint8_t>(rng.Next()));
}

}  // namespace zorvsim
