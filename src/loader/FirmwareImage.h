// The firmware image the loader host programs: its name, the instrument type
// it is for, its version, the image text and the interrupt vector words.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "LoaderConstants.h"
#include "ProductTypes.h"
#include "TIText.h"

namespace zorv {

struct FirmwareImage {
  std::array<char, kImageHeaderMax + 1> header{};  // name and version for display
  InstrumentType typeRow = kInstrumentUnknown;
  std::int32_t version = 0;  // from a loaded file's name
  ImageText text;
  VectorTable vectors{};
  bool ownsText = false;  // came from a file rather than from the program

  const char* Header() const { return header.data(); }
  const char* Text() const { return text.chars ? text.chars.get() : ""; }
  std::uint32_t Length() const { return text.length; }
};

// Fills image from constant data carried in the program (type row 10) and
// checks it: kResultOK when the text has exactly expectedLength characters
// whose codes sum to expectedSum, kErrImageCorrupt when not, kErrOutOfMemory
// when the text's buffer could not be allocated (the text held before is kept then).
ResultCode LoadCarriedImage(FirmwareImage& image, const char* header, const char* text,
                            const std::uint16_t* vectors, std::uint32_t expectedLength, std::uint32_t expectedSum,
                            TextAllocator allocate = AllocateText);

// Takes the header text, the type row and the version from the name of a
// loaded file (its folders are ignored): "Q7A 3-98.txt" gives "Q7A 3.98",
// row 10 and version 398. A name whose first word is no known code keeps the
// type row.
void TakeNameFromFileName(const char* path, FirmwareImage& image);
// The instrument a file's name names (its first word, up to a blank, "-" or
// "_", as an instrument code or a sensor model), or kInstrumentNotFound;
// *typeWord (when given) is that word in upper case.
InstrumentType InstrumentOfFileName(const char* path, std::string* typeWord = nullptr);

// Reads a TI-Text file into image as an update takes it: the whole file
// converted (ConvertTIText), its vector words, and the name, type and version
// its name gives (TakeNameFromFileName; a name that names no instrument
// keeps image's type row). kResultOK; kErrNotTIText, kErrOutOfMemory, or the
// negated system error number when the file cannot be read, with
// *systemError (when given) set to that number. image is untouched on every
// failure. report, when given, says what the conversion found.
ResultCode LoadTITextFile(const char* path, FirmwareImage& image, TITextReport* report = nullptr,
                          int* systemError = nullptr);

}  // namespace zorv
