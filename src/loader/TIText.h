// TI-Text firmware files and the image text the loader host programs from.
//
// Image text: segments with no separators, each "@" with the start address in
// five upper-case hex digits, then the segment's 16-bit words as four hex
// digits, most significant first (the bytes 0F 12 at 0x8000 give "120F").
// Shared by the loader host and the build tool that turns the carried image's
// TI-Text source into constant data, so both read files by the same rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LoaderConstants.h"
#include "ResultCodes.h"

namespace zorv {

// The interrupt vector words for 0xFFE0..0xFFFE, in 32-bit slots.
using VectorTable = std::array<std::uint32_t, kVectorCount>;

// Returns n characters, or none when memory ran out: an image's size comes
// from the file, so running out is a result, not a crash.
using TextAllocator = std::unique_ptr<char[]> (*)(std::size_t n);
std::unique_ptr<char[]> AllocateText(std::size_t n);

// An owned, zero-terminated image text of length characters.
struct ImageText {
  std::unique_ptr<char[]> chars;
  std::uint32_t length = 0;
};

// What became of a piece of a file's segment.
enum class PieceFate {
  Program,     // image text: sent to the loader in "W" commands
  LoaderArea,  // 0xFA00-0xFDFF: left out, the loader never overwrites itself
  Vectors,     // from 0xFFE0: vector words, sent apart from the image text
};

struct TITextPiece {
  std::uint32_t address = 0;
  std::uint32_t bytes = 0;  // a lone digit or an odd byte counts as one byte
  PieceFate fate = PieceFate::Program;
};

// One "@" of the file. A segment that runs across 0xFA00, 0xFE00 or 0xFFE0
// has more than one piece.
struct TITextSegment {
  std::uint32_t address = 0;
  std::uint32_t line = 0;  // of its "@" in the file, from 1
  std::uint32_t bytes = 0;
  std::vector<TITextPiece> pieces;
};

// What a conversion found in the file, for a person checking it before an
// update: the file's segments and where each piece went, the vector words
// the file gives, and why a file was refused. As far as the conversion got
// when it refused the file.
struct TITextReport {
  std::vector<TITextSegment> segments;
  std::array<bool, kVectorCount> vectorGiven{};
  std::string problem;  // empty when the file converted
};

// Converts the size bytes of a TI-Text file into image text and vector words.
// Returns kResultOK, kErrNotTIText when the data are not a usable TI-Text
// file, or kErrOutOfMemory when memory ran out; text and vectors change only on success. A segment is cut
// where it enters the loader's area 0xFA00-0xFDFF, leaves it at 0xFE00, or
// enters the vectors at 0xFFE0: bytes in the loader's area are left out, bytes
// from 0xFFE0 are vector words in their slots (a lone byte there makes the
// file unusable), the rest becomes image text under its own "@". A segment
// that crosses none of these is converted whole. Vector words the file does
// not give are 0xFFFF. Blanks, CR/LF line ends and lower-case digits are
// accepted (lower-case digits are kept as they are).
ResultCode ConvertTIText(const char* data, std::size_t size, ImageText& text, VectorTable& vectors,
                         TextAllocator allocate = AllocateText);
// The same conversion, telling *report (when not null) what it did.
ResultCode ConvertTIText(const char* data, std::size_t size, ImageText& text, VectorTable& vectors,
                         TITextReport* report, TextAllocator allocate = AllocateText);

// Writes image text and vectors in the dump layout: each segment's "@" and
// address on a line of its own, 32 data characters per line, then "@FFE0" and
// the 16 vector words on two lines. The dump keeps the image's word order, so
// it records the image rather than being a file ConvertTIText reads back.
void WriteImageDump(std::FILE* file, const char* text, std::uint32_t length, const VectorTable& vectors);

}  // namespace zorv
