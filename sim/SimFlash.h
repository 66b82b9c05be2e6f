// The sensor's flash as the simulated loader sees it, and firmware images to
// compare it with.
//
// Flash follows the rules of real NOR flash: erasing a segment sets it to 0xFF,
// programming can only clear bits (a byte becomes old AND new), so programming
// over data that was not erased leaves a mix of both. The loader's own area is
// never erased or programmed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SimConstants.h"

namespace zorvsim {

enum class FlashResult { Ok, Protected, OutOfRange, Misaligned };

class SimFlash {
 public:
  SimFlash() { bytes_.fill(kErased); }

  std::uint8_t Read(std::uint32_t address) const { return bytes_[address & (kMemorySize - 1)]; }
  std::uint16_t Word(std::uint32_t address) const;

  // Erases the segment holding address: 64 bytes in information memory, 512 in
  // main flash and in the top segment. segmentStart/segmentSize may be null.
  FlashResult EraseSegment(std::uint32_t address, std::uint32_t* segmentStart = nullptr,
                           std::uint32_t* segmentSize = nullptr);
  // Programs count bytes from address; nothing is written unless the whole
  // range may be programmed.
  FlashResult Program(std::uint32_t address, const std::uint8_t* data, std::size_t count);
  // Where a range lies, without touching anything.
  FlashResult CheckRange(std::uint32_t address, std::size_t count) const;

  // Puts bytes in place as a factory programmer would (no flash rules).
  void Put(std::uint32_t address, std::uint8_t value) { bytes_[address & (kMemorySize - 1)] = value; }

  // The firmware's self-check: the 16-bit little-endian words of the two
  // program areas sum to 0 and the reset vector is programmed.
  std::uint16_t ProgramSum() const;
  bool SelfCheckGood() const { return ProgramSum() == 0 && Word(kResetVector) != kErasedWord; }

  // Bytes whose programming asked for a 1 over a 0 (each leaves a wrong value).
  std::uint64_t CorruptedBytes() const { return corruptedBytes_; }
  std::uint64_t ProgrammedBytes() const { return programmedBytes_; }

  const std::array<std::uint8_t, kMemorySize>& Bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kMemorySize> bytes_{};
  std::uint64_t corruptedBytes_ = 0;
  std::uint64_t programmedBytes_ = 0;
};

// Program memory of a firmware image: which addresses it defines and their bytes.
struct SimImage {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kMemorySize, kErased);
  std::vector<bool> present = std::vector<bool>(kMemorySize, false);
  std::uint32_t definedBytes = 0;

  void Set(std::uint32_t address, std::uint8_t value);
  bool Empty() const { return definedBytes == 0; }
};

// TI-Text: "@ADDR" lines, hex bytes separated by blanks, "q" at the end.
// Bytes in the loader's area are dropped, as the updater drops them, also
// where a segment runs into or out of that area.
bool ParseTiText(const std::string& text, SimImage* image, std::string* error);
bool LoadTiTextFile(const std::string& path, SimImage* image, std::string* error);

// The updater's image text: "@%05X" segments of four-digit words (the word
// 120F stands for the bytes 0F 12), plus the 16 vector words.
bool ParseImageText(const std::string& text, const std::uint16_t* vectors, SimImage* image, std::string* error);

struct ImageComparison {
  std::uint32_t compared = 0;
  std::uint32_t mismatches = 0;
  std::int32_t firstMismatch = -1;  // address, or -1
};
// Compares every byte the image defines, except in the loader's area.
ImageComparison CompareFlash(const SimFlash& flash, const SimImage& image);

// Writes an image into flash without flash rules (a sensor that left the
// factory with it).
void PutImage(SimFlash& flash, const SimImage& image);

// Fills the program areas and vectors with a firmware that passes the
// self-check (the sensor's firmware before the update), the loader's area with
// the loader, and information memory with settings bytes.
void FillFactoryFirmware(SimFlash& flash, std::uint32_t seed);

// Builds a random image in the stand-in layout that passes the self-check: for
// tests that program a sensor without the carried image at hand.
SimImage MakeStandInImage(std::uint32_t seed);

}  // namespace zorvsim
