// A firmware file looked at before it goes into a sensor: read exactly as an
// update reads it, then laid against what the update would do with it (the
// "@" and "W" commands of the upload, the flash the erase clears, the vector
// words it writes). Nothing is sent anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "LoaderHost.h"
#include "ProductTypes.h"
#include "TIText.h"

namespace zorv {

// From first to last, both included.
struct AddressRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t Bytes() const { return last - first + 1; }
  bool operator==(const AddressRange&) const = default;
};

struct FirmwareInspection {
  std::string path;
  // What loading the file gave: kResultOK, kErrNotTIText, kErrOutOfMemory,
  // or a negated system error number (systemError then set).
  ResultCode load = kResultNothing;
  int systemError = 0;
  std::uint64_t fileBytes = 0;
  TITextReport conversion;
  // The image an update would hold: valid when load is kResultOK.
  FirmwareImage image;
  UploadPlan upload;
  // The instrument the file's name names (kInstrumentNotFound: none, and
  // the image keeps the instrument of the image held before), and its word.
  InstrumentType namedInstrument = kInstrumentNotFound;
  std::string typeWord;
  // The row the image is programmed as, and the flash layout it gives.
  InstrumentInfo product{};
  // What the flash erase clears, what the upload writes, what it clears but
  // nothing writes (it stays erased), and what is written beyond it.
  std::vector<AddressRange> erased;
  std::vector<AddressRange> programmed;
  std::vector<AddressRange> gaps;
  std::vector<AddressRange> outside;

  bool Loaded() const { return load == kResultOK; }
  // Vector slot i (0xFFE0 + 2 i) came from the file.
  bool VectorGiven(std::size_t slot) const { return slot < kVectorCount && conversion.vectorGiven[slot]; }
};

// Reads the file at path as an update would with an image of heldType held
// (the type a file whose name names no instrument keeps), and lays it
// against the flash layout of the row it is programmed as, filled for
// layoutVersion.
FirmwareInspection InspectFirmwareFile(const std::string& path, InstrumentType heldType, std::int32_t layoutVersion);

// The segments the flash erase from start while below end clears, merged
// into ranges; empty when the erase refuses these bounds.
std::vector<AddressRange> ErasedRanges(std::uint32_t start, std::uint32_t end);

// Ranges in a that b does not cover. Both sorted and without overlaps.
std::vector<AddressRange> RangesWithout(const std::vector<AddressRange>& a, const std::vector<AddressRange>& b);

// Sorts and merges overlapping or touching ranges.
std::vector<AddressRange> MergedRanges(std::vector<AddressRange> ranges);

}  // namespace zorv
