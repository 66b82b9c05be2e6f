/*
 * Works out, for a TI-Text firmware file, which flash an update erases and which addresses its
 * program writes. InspectFirmwareFile loads the file and plans the upload. It then compares the
 * merged erase segments with the merged written ranges, giving the gaps that are erased but not
 * written and the writes that fall outside the erase.
 */
#include "FirmwareInspection.h"

#include <algorithm>
#include <cstdint>

#include "Files.h"

namespace zorv {

std::vector<AddressRange> MergedRanges(std::vector<AddressRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.first < b.first; });
  std::vector<AddressRange> merged;
  for (const AddressRange& r : ranges) {
    // Ranges that overlap or touch are joined, so {0,9} and {10,19} give {0,19}. The 64-bit + 1
    // keeps a range ending at the top address from wrapping.
    if (!merged.empty() && r.first <= static_cast<std::uint64_t>(merged.back().last) + 1) {
      merged.back().last = std::max(merged.back().last, r.last);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

// b must be sorted and non-overlapping, as MergedRanges returns it, because from only moves
// forward through b.
std::vector<AddressRange> RangesWithout(const std::vector<AddressRange>& a, const std::vector<AddressRange>& b) {
  std::vector<AddressRange> left;
  for (const AddressRange& r : a) {
    std::uint64_t from = r.first;  // 64 bits: a range may end at the top of the address space
    for (const AddressRange& cut : b) {
      if (cut.last < from || cut.first > r.last) continue;
      if (cut.first > from) left.push_back({static_cast<std::uint32_t>(from), cut.first - 1});
      from = static_cast<std::uint64_t>(cut.last) + 1;
      if (from > r.last) break;
    }
    if (from <= r.last) left.push_back({static_cast<std::uint32_t>(from), r.last});
  }
  return left;
}

std::vector<AddressRange> ErasedRanges(std::uint32_t start, std::uint32_t end) {
  std::vector<AddressRange> segments;
  if (!EraseBoundsAccepted(start, end)) return segments;
  for (std::uint32_t address = start; address < end; address = NextEraseSegment(address)) {
    segments.push_back({address, address + kFlashSegmentSize - 1});
  }
  return MergedRanges(segments);
}

FirmwareInspection InspectFirmwareFile(const std::string& path, InstrumentType heldType, std::int32_t layoutVersion) {
  FirmwareInspection in;
  in.path = path;
  std::uintmax_t size = 0;
  if (!files::SizeOf(path, &size)) in.fileBytes = size;

  // Set before loading, so a file whose name names no instrument keeps heldType.
  in.image.typeRow = heldType;
  in.load = LoadTITextFile(path.c_str(), in.image, &in.conversion, &in.systemError);
  in.namedInstrument = InstrumentOfFileName(path.c_str(), &in.typeWord);
  if (!in.Loaded()) return in;

  in.upload = PlanUpload(in.image.text.chars.get(), in.image.Length());
  FillInstrumentInfo(in.image.typeRow, layoutVersion, in.product);
  in.erased = ErasedRanges(in.product.flashStart, in.product.flashEnd);
  std::vector<AddressRange> written;
  for (const UploadSegment& s : in.upload.segments) {
    // Zero-byte segments are skipped, since address + bytes - 1 would fall below their start.
    if (s.bytes > 0) written.push_back({s.address, s.address + s.bytes - 1});
  }
  in.programmed = MergedRanges(written);
  in.gaps = RangesWithout(in.erased, in.programmed);
  in.outside = RangesWithout(in.programmed, in.erased);
  return in;
}

}  // namespace zorv
