/*
 * Checks a firmware file before any update and tells what an update would do with it.
 * CheckFirmwareFile runs InspectFirmwareFile and turns the inspection into a verdict: refused when
 * the file did not load or no upload could be planned, accepted otherwise with the header,
 * version, product and byte count. FirmwareCheckText writes the same inspection out line by line
 * (segments and their fate, the upload's commands, pieces left out or cut, the vector table, the
 * instrument and flash coverage) and ends with the verdict line. The helpers above give addresses,
 * ranges and pieces one format.
 */
#include "FirmwareCheck.h"

#include <cstdio>
#include <cstring>

#include "AppConstants.h"

namespace zorv {

namespace {

// Vector words a row of the check shows.
constexpr std::size_t kVectorsPerLine = 8;
// The last vector slot holds the reset vector; FirmwareCheckText warns when it is not given or
// erased.
constexpr std::size_t kResetSlot = kVectorCount - 1;  // 0xFFFE

// Upper-case hex padded with zeros to digits, e.g. Hex(0x1A, 4) is "001A"; a wider value keeps all
// its digits, and 16 characters hold any 32-bit value.
std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// Gives e.g. "0x8000-0x80FF (N bytes)", N taken from the range's Bytes().
std::string RangeText(const AddressRange& r) {
  std::string text = AddressText(r.first);
  text += '-';
  text += AddressText(r.last);
  text += " (" + std::to_string(r.Bytes()) + " bytes)";
  return text;
}

std::string RangesText(const std::vector<AddressRange>& ranges) {
  std::string text;
  for (const AddressRange& r : ranges) {
    if (!text.empty()) text += ", ";
    text += RangeText(r);
  }
  return text;
}

// Turns each newline into one space, never two in a row and none at the start: "a\nb" and "a \nb"
// both give "a b"; every other character passes unchanged.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

const char* FateText(PieceFate fate) {
  switch (fate) {
    case PieceFate::Program: return "program data";
    case PieceFate::LoaderArea: return "left out: the loader's own area";
    case PieceFate::Vectors: return "vector words";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::string PieceText(const TITextPiece& p) {
  std::string text = AddressText(p.address);
  // A zero-byte piece shows its start address alone; otherwise the end is address + bytes - 1,
  // e.g. 0xF000 with 16 bytes ends at 0xF00F.
  if (p.bytes) {
    text += '-';
    text += AddressText(p.address + p.bytes - 1);
  }
  text += ' ';
  text += FateText(p.fate);
  text += " (" + std::to_string(p.bytes) + " bytes)";
  return text;
}

// What became of a file's segment, on one line.
std::string SegmentText(const TITextSegment& s) {
  char head[64];
  // Address, line and byte count are padded to fixed widths so the segment lines line up.
  std::snprintf(head, sizeof head, "  @%-6s line %-6u %7u bytes: ", Hex(s.address, 4).c_str(), s.line, s.bytes);
  std::string text = head;
  // One piece is the whole segment, so only its fate is named; no pieces means the segment was
  // never read; several are listed after "cut into", split by "; ".
  if (s.pieces.size() == 1) return text + FateText(s.pieces[0].fate);
  if (s.pieces.empty()) return text + "not read";
  text += "cut into";
  for (std::size_t i = 0; i < s.pieces.size(); ++i) text += (i ? "; " : " ") + PieceText(s.pieces[i]);
  return text;
}

std::string SystemErrorName(int error) {
  const char* words = std::strerror(error);
  // strerror's words are added in parentheses when it gives any.
  return std::string("system error ") + std::to_string(error) + (words ? std::string(" (") + words + ")" : "");
}

}  // namespace

std::string AddressText(std::uint32_t address) {
  std::string text = "0x";
  text += Hex(address, 4);
  return text;
}

FirmwareFileCheck CheckFirmwareFile(const std::string& path, InstrumentType heldType, const std::string& caption) {
  FirmwareFileCheck check;
  // The inspection is made once, against the held type and kImageVersionForPrep; everything after
  // only reads it.
  check.inspection = InspectFirmwareFile(path, heldType, static_cast<std::int32_t>(kImageVersionForPrep));
  const FirmwareInspection& in = check.inspection;
  FirmwareVerdict& v = check.verdict;
  // Loading a file names the runs after the image's instrument.
  check.productName = GetInstrumentName(in.Loaded() ? in.image.typeRow : heldType);

  if (!in.Loaded()) {
    v.code = in.load;
    // A system error while reading names that error; otherwise the load result is named in the
    // loader's layer.
    v.name = in.systemError ? SystemErrorName(in.systemError) : ResultName(in.load, ResultLayer::Loader);
    v.caption = text::kCapFileError;
    v.message = FirmwareFileErrorText(in.load, path, caption);
    // The message is folded onto one line so the verdict stays a single log line.
    v.line = "refused: " + std::to_string(v.code) + " " + v.name + ": " + OneLine(v.message);
    return check;
  }
  if (in.upload.result < 0) {
    // The load already refuses a file with no program bytes; an upload that
    // could still not be planned would stop only after the erase, so the
    // check refuses it here with the upload's own error.
    v.code = in.upload.result;
    v.name = ResultName(v.code, ResultLayer::Loader);
    // The file is at fault, not the sensor, which nothing touched.
    v.caption = text::kCapFileError;
    v.message = FirmwareFileErrorText(kErrNotTIText, path, caption);
    v.line = "refused: " + std::to_string(v.code) + " " + v.name +
             ": the file holds no program bytes the loader would take; an update would erase the sensor and then "
             "stop: " + OneLine(v.message);
    return check;
  }
  v.accepted = true;
  v.code = kResultOK;
  v.name = ResultName(kResultOK);
  // A version of zero or less means the file's name gave none.
  const std::string version = in.image.version > 0
                                  ? "version " + VersionText(static_cast<std::uint32_t>(in.image.version))
                                  : "no version in its name";
  v.line = "accepted: an update would program \"" + std::string(in.image.Header()) + "\" (" + version + ") into a " +
           check.productName + ", " + std::to_string(in.upload.bytes) + " bytes";
  return check;
}

std::string FirmwareCheckText(const FirmwareFileCheck& check) {
  const FirmwareInspection& in = check.inspection;
  std::string t;
  t += "File: " + in.path;
  // The byte count, like the segment list below, is shown only when the file could be read.
  if (in.systemError == 0) t += " (" + std::to_string(in.fileBytes) + " bytes)";
  t += "\n";

  if (in.systemError == 0) {
    t += "Segments:" + std::string(in.conversion.segments.empty() ? " none" : "") + "\n";
    for (const TITextSegment& s : in.conversion.segments) t += SegmentText(s) + "\n";
  }
  if (!in.conversion.problem.empty()) t += "Not a usable TI-Text file: " + in.conversion.problem + "\n";

  if (in.Loaded()) {
    const UploadPlan& u = in.upload;
    t += "Upload: " + std::to_string(u.addressCommands) + " \"@\" and " + std::to_string(u.writeCommands) +
         " \"W\" commands, " + std::to_string(u.bytes) + " bytes\n";
    for (const UploadSegment& s : u.segments) {
      t += "  @";
      t += Hex(s.address, kImageAddressDigits) + ": " + std::to_string(s.bytes) + " bytes in " +
           std::to_string(s.writes) + " \"W\"\n";
    }

    std::string cuts;
    for (const TITextSegment& s : in.conversion.segments) {
      for (const TITextPiece& p : s.pieces) {
        // A piece in the loader's own area is always listed; other pieces only when their segment
        // was cut into several.
        if (p.fate == PieceFate::LoaderArea) {
          cuts += "  ";
          cuts += PieceText(p) + ", from the segment @" + Hex(s.address, 4) + "\n";
        } else if (s.pieces.size() > 1) {
          cuts += "  ";
          cuts += PieceText(p) + ", cut from the segment @" + Hex(s.address, 4) + "\n";
        }
      }
    }
    t += "Left out or cut:" + std::string(cuts.empty() ? " nothing\n" : "\n" + cuts);

    std::string missing;
    std::size_t given = 0;
    for (std::size_t i = 0; i < kVectorCount; ++i) {
      if (in.VectorGiven(i)) {
        ++given;
      } else {
        if (!missing.empty()) missing += ", ";
        // Slot i sits at kVectorAreaStart + 2 * i, one word per vector; slots not given are sent
        // as FFFF.
        missing += AddressText(kVectorAreaStart + 2 * static_cast<std::uint32_t>(i));
        if (i == kResetSlot) missing += " (reset)";
      }
    }
    t += "Vectors: " + std::to_string(given) + " of " + std::to_string(kVectorCount) + " from the file";
    t += missing.empty() ? "\n" : "; not given, sent as FFFF: " + missing + "\n";
    for (std::size_t i = 0; i < kVectorCount; ++i) {
      // Rows of kVectorsPerLine words, each indented two spaces: one at the row's start and one
      // before each word.
      if (i % kVectorsPerLine == 0) t += " ";
      t += ' ';
      t += Hex(kVectorAreaStart + 2 * static_cast<std::uint32_t>(i), 4);
      t += ':';
      // Masked with kErasedWord so only the word's own bits show.
      t += Hex(in.image.vectors[i] & kErasedWord, 4);
      if (i % kVectorsPerLine == kVectorsPerLine - 1) t += "\n";
    }
    // A reset vector that is missing or holds the erased value both leave the new firmware with
    // nowhere to start.
    if (!in.VectorGiven(kResetSlot) || (in.image.vectors[kResetSlot] & kErasedWord) == kErasedWord) {
      t += "  Warning: no reset vector; the sensor would not start its new firmware\n";
    }
  }

  if (in.namedInstrument == kInstrumentNotFound) {
    t += "Instrument: the name names none (\"" + in.typeWord + "\")";
    if (in.Loaded()) {
      t += "; the image keeps the instrument of the image held: row " + std::to_string(in.image.typeRow) + " " +
           check.productName;
    }
    t += "\n";
  } else {
    t += "Instrument: the name names \"" + in.typeWord + "\": row " + std::to_string(in.namedInstrument) + " " +
         GetInstrumentName(in.namedInstrument) + "\n";
  }

  if (in.Loaded()) {
    const InstrumentInfo& p = in.product;
    t += "Product row " + std::to_string(p.typeRow) + " " + p.displayName + ": flash " + AddressText(p.flashStart) +
         " up to " + AddressText(p.flashEnd) + " erased in " + std::to_string(kFlashSegmentSize) +
         "-byte segments, information memory " + AddressText(p.infoStart) + " " + std::to_string(p.infoSegments) +
         " x " + std::to_string(p.infoSegmentSize) + " bytes, " + (p.longAddresses ? "five" : "four") +
         "-digit addresses\n";
    for (const AddressRange& e : in.erased) {
      // Each erased range less every programmed range: what an update would leave erased.
      const std::vector<AddressRange> gaps = RangesWithout({e}, in.programmed);
      t += "Flash " + AddressText(e.first) + "-" + AddressText(e.last) + ": " +
           (gaps.empty() ? "covered" : "not covered; left erased: " + RangesText(gaps)) + "\n";
    }
    // Programmed ranges lying outside every erased range.
    if (!in.outside.empty()) t += "Written outside the erased flash: " + RangesText(in.outside) + "\n";
  }

  // The verdict line comes from CheckFirmwareFile, so the text ends with the check's own result.
  t += "Verdict: " + check.verdict.line + "\n";
  return t;
}

}  // namespace zorv
