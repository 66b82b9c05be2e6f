#include "TIText.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "HexDigits.h"

namespace zorv {

namespace {

constexpr std::uint32_t kMaxTextLength = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::size_t kWordDigits = 4;
constexpr std::size_t kHeaderChars = 1 + kImageAddressDigits;  // "@%05X"

// Output text that grows as the conversion needs, always zero-terminated: a
// segment of a few unseparated digits converts to more characters than it
// took in the file.
class TextBuilder {
 public:
  explicit TextBuilder(TextAllocator allocate) : allocate_(allocate) {}

  bool Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    std::unique_ptr<char[]> grown = allocate_(capacity);
    if (!grown) return false;
    if (length_ > 0) std::memcpy(grown.get(), chars_.get(), length_);
    grown[length_] = '\0';
    chars_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }

  bool Append(const char* s, std::size_t n) {
    if (length_ + n + 1 > capacity_) {
      if (length_ + n > kMaxTextLength) return false;
      std::size_t want = capacity_ < 64 ? 64 : capacity_;
      while (want < length_ + n + 1) want *= 2;
      if (!Reserve(want)) return false;
    }
    std::memcpy(chars_.get() + length_, s, n);
    length_ += n;
    chars_[length_] = '\0';
    return true;
  }

  std::size_t Length() const { return length_; }
  std::unique_ptr<char[]> Take() { return std::move(chars_); }

 private:
  TextAllocator allocate_;
  std::unique_ptr<char[]> chars_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

// Two file bytes, low byte first, become one word written high byte first.
void SwapWord(const char in[kWordDigits], char out[kWordDigits]) {
  out[0] = in[2];
  out[1] = in[3];
  out[2] = in[0];
  out[3] = in[1];
}

// The hex digits of a segment, grouped into words: four digits make a word,
// anything else between them is passed over. Digits left after the last
// whole word stay in Rest() for the caller to judge.
class WordReader {
 public:
  WordReader(const char* data, std::size_t size) : data_(data), size_(size) {}

  // The next whole word, high byte first, into word; false at the end.
  bool Next(char word[kWordDigits]) {
    while (pos_ < size_) {
      const char c = data_[pos_++];
      if (!IsHexDigit(c)) continue;
      group_[held_++] = c;
      if (held_ == kWordDigits) {
        SwapWord(group_, word);
        held_ = 0;
        return true;
      }
    }
    return false;
  }

  std::size_t RestCount() const { return held_; }
  // The digits left over, completed with "F" as erased flash reads.
  void PaddedRest(char word[kWordDigits]) {
    char group[kWordDigits];
    for (std::size_t i = 0; i < kWordDigits; ++i) group[i] = i < held_ ? group_[i] : 'F';
    SwapWord(group, word);
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  char group_[kWordDigits] = {};
  std::size_t held_ = 0;
};

ResultCode ConvertSegment(std::uint32_t address, const char* data, std::size_t size, TextBuilder& out) {
  char header[kHeaderChars + 1];
  std::snprintf(header, sizeof header, "@%05X", static_cast<unsigned>(address));
  if (!out.Append(header, kHeaderChars)) return kErrOutOfMemory;
  WordReader words(data, size);
  char word[kWordDigits];
  while (words.Next(word)) {
    if (!out.Append(word, kWordDigits)) return kErrOutOfMemory;
  }
  if (words.RestCount() > 0) {
    // An odd byte is completed with 0xFF, a lone digit with "F": what erased
    // flash holds.
    words.PaddedRest(word);
    if (!out.Append(word, kWordDigits)) return kErrOutOfMemory;
  }
  return kResultOK;
}

// Why a file is refused, for a person reading the report.
constexpr const char* kProblemEmpty = "the file is empty";
constexpr const char* kProblemNoAt = "the file does not begin with \"@\"";
constexpr const char* kProblemNoQ = "no \"q\" ends the data";
constexpr const char* kProblemNoAddress = "no hex address after the \"@\"";
constexpr const char* kProblemLongAddress = "the address has more than five hex digits";
constexpr const char* kProblemNoLineEnd = "no line end after the address";
constexpr const char* kProblemTooManyVectors = "more vector words than the 16 from 0xFFE0";
constexpr const char* kProblemHalfVector = "a vector word is incomplete";
constexpr const char* kProblemNoVectors = "no segment gives the vectors (0xFFE0-0xFFFF)";
constexpr const char* kProblemMemory = "memory ran out";

void Refuse(TITextReport* report, const char* problem, std::uint32_t line = 0) {
  if (!report) return;
  report->problem = line ? "line " + std::to_string(line) + ": " + problem : std::string(problem);
}

ResultCode ReadVectors(std::uint32_t address, const char* data, std::size_t size, VectorTable& vectors,
                       TITextReport* report, std::uint32_t line) {
  std::size_t slot = (address - kVectorAreaStart) / 2;
  WordReader words(data, size);
  char word[kWordDigits];
  while (words.Next(word)) {
    // More words than slots up to 0xFFFE: the file does not describe a
    // vector table this part has.
    if (slot >= kVectorCount) {
      Refuse(report, kProblemTooManyVectors, line);
      return kErrNotTIText;
    }
    std::uint32_t value = 0;
    ParseHex(std::string_view(word, kWordDigits), &value);  // the reader gave four hex digits
    if (report) report->vectorGiven[slot] = true;
    vectors[slot++] = value;
  }
  if (words.RestCount() == 0) return kResultOK;
  Refuse(report, kProblemHalfVector, line);
  return kErrNotTIText;
}

// The bytes the hex digits of data make, a lone digit counting as one.
std::uint32_t BytesIn(const char* data, std::size_t size) {
  std::uint64_t digits = 0;
  for (std::size_t i = 0; i < size; ++i) digits += IsHexDigit(data[i]) ? 1 : 0;
  return static_cast<std::uint32_t>((digits + 1) / 2);
}

std::uint32_t LineAt(const char* data, std::size_t pos) {
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < pos; ++i) line += data[i] == '\n' ? 1 : 0;
  return line;
}

// Where a piece of a segment goes, by the address it starts at. The loader's
// area runs to its last byte, so a lone byte at 0xFDFF stays out as well.
enum class Area { Program, Loader, Vectors };

Area AreaAt(std::uint32_t address) {
  if (address >= kVectorAreaStart && address <= kVectorAreaLast) return Area::Vectors;
  if (address >= kLoaderAreaStart && address < kLoaderCodeEnd) return Area::Loader;
  return Area::Program;
}

// Toolchains do not start a segment where an area starts: one pads the word
// before the vector table, so a segment ends in the vectors. Judged by its
// start alone such a segment would program the never-erased vector area (or
// the loader) and send its vector words as 0xFFFF, which leaves an erased
// sensor without firmware. So segments are cut where the areas meet.
constexpr std::uint32_t kAreaBoundaries[] = {kLoaderAreaStart, kLoaderCodeEnd, kVectorAreaStart};

// The first area boundary above address, or 0 when there is none.
std::uint32_t NextBoundary(std::uint32_t address) {
  for (std::uint32_t b : kAreaBoundaries) {
    if (b > address) return b;
  }
  return 0;
}

// Index of the first hex digit of the byte byteOffset bytes into the data, or
// size when the data end before it.
std::size_t FindByte(const char* data, std::size_t size, std::uint32_t byteOffset) {
  const std::uint64_t wanted = 2 * static_cast<std::uint64_t>(byteOffset);
  std::uint64_t digits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!IsHexDigit(data[i])) continue;
    if (digits == wanted) return i;
    ++digits;
  }
  return size;
}

}  // namespace

std::unique_ptr<char[]> AllocateText(std::size_t n) { return std::unique_ptr<char[]>(new (std::nothrow) char[n]); }

ResultCode ConvertTIText(const char* data, std::size_t size, ImageText& text, VectorTable& vectors,
                         TextAllocator allocate) {
  return ConvertTIText(data, size, text, vectors, nullptr, allocate);
}

ResultCode ConvertTIText(const char* data, std::size_t size, ImageText& text, VectorTable& vectors,
                         TITextReport* report, TextAllocator allocate) {
  if (!allocate) allocate = AllocateText;
  if (report) *report = TITextReport{};
  if (!data || size == 0 || data[0] != '@') {
    Refuse(report, !data || size == 0 ? kProblemEmpty : kProblemNoAt);
    return kErrNotTIText;
  }
  const char* q = static_cast<const char*>(std::memchr(data, 'q', size));
  if (!q) {
    Refuse(report, kProblemNoQ);
    return kErrNotTIText;
  }
  const std::size_t end = static_cast<std::size_t>(q - data);

  TextBuilder out(allocate);
  if (!out.Reserve(size + 1)) {
    Refuse(report, kProblemMemory);
    return kErrOutOfMemory;
  }
  VectorTable newVectors;
  newVectors.fill(kErasedWord);
  bool vectorsSeen = false;
  // Counted only for a report: lines up to pos.
  std::uint32_t line = 1;
  std::size_t lineCountedTo = 0;

  std::size_t pos = 0;
  while (pos < end) {
    const char* nextAt = static_cast<const char*>(std::memchr(data + pos + 1, '@', end - pos - 1));
    const std::size_t segEnd = nextAt ? static_cast<std::size_t>(nextAt - data) : end;
    TITextSegment* seg = nullptr;
    if (report) {
      line += LineAt(data + lineCountedTo, pos - lineCountedTo) - 1;
      lineCountedTo = pos;
      report->segments.push_back(TITextSegment{});
      seg = &report->segments.back();
      seg->line = line;
    }

    std::size_t p = pos + 1;
    while (p < segEnd && (data[p] == ' ' || data[p] == '\t')) ++p;
    if (p >= segEnd || !IsHexDigit(data[p])) {
      Refuse(report, kProblemNoAddress, line);
      return kErrNotTIText;
    }
    std::uint32_t address = 0;
    while (p < segEnd && IsHexDigit(data[p])) {
      address = address * 16 + static_cast<std::uint32_t>(HexDigitValue(data[p++]));
      // The image text holds five address digits.
      if (address > kLargestImageAddress) {
        Refuse(report, kProblemLongAddress, line);
        return kErrNotTIText;
      }
    }
    if (seg) seg->address = address;
    const char* lf = static_cast<const char*>(std::memchr(data + p, '\n', segEnd - p));
    if (!lf) {
      Refuse(report, kProblemNoLineEnd, line);
      return kErrNotTIText;
    }
    const std::size_t first = static_cast<std::size_t>(lf - data) + 1;
    const char* segData = data + first;
    const std::size_t segSize = segEnd - first;
    if (seg) seg->bytes = BytesIn(segData, segSize);

    // A segment that crosses no boundary is one piece, converted as it
    // always was; a piece after a cut starts on its boundary, so vector
    // words keep their slots and a lone byte at the end of the vectors is an
    // incomplete word.
    std::uint32_t pieceAddress = address;
    const char* piece = segData;
    std::size_t left = segSize;
    for (;;) {
      const std::uint32_t cut = NextBoundary(pieceAddress);
      const std::size_t take = cut ? FindByte(piece, left, cut - pieceAddress) : left;
      ResultCode r = kResultOK;
      const Area area = AreaAt(pieceAddress);
      if (seg) {
        const PieceFate fate = area == Area::Vectors  ? PieceFate::Vectors
                               : area == Area::Loader ? PieceFate::LoaderArea
                                                      : PieceFate::Program;
        seg->pieces.push_back({pieceAddress, BytesIn(piece, take), fate});
      }
      switch (area) {
        case Area::Vectors:
          vectorsSeen = true;
          r = ReadVectors(pieceAddress, piece, take, newVectors, report, line);
          break;
        case Area::Loader:
          break;  // the loader never overwrites itself
        case Area::Program:
          r = ConvertSegment(pieceAddress, piece, take, out);
          if (r == kErrOutOfMemory) Refuse(report, kProblemMemory);
          break;
      }
      if (r < 0) return r;
      if (take == left) break;
      piece += take;
      left -= take;
      pieceAddress = cut;
    }
    pos = segEnd;
  }
  if (!vectorsSeen) {
    Refuse(report, kProblemNoVectors);
    return kErrNotTIText;
  }

  text.length = static_cast<std::uint32_t>(out.Length());
  text.chars = out.Take();
  vectors = newVectors;
  return kResultOK;
}

void WriteImageDump(std::FILE* file, const char* text, std::uint32_t length, const VectorTable& vectors) {
  if (!file) return;
  std::uint32_t lineChars = 0;
  for (std::uint32_t i = 0; text && i < length; ++i) {
    if (text[i] == '@') {
      std::fputc('@', file);
      for (std::uint32_t k = 0; k < kImageAddressDigits && i + 1 < length; ++k) std::fputc(text[++i], file);
      std::fputc('\n', file);
      lineChars = 0;
      continue;
    }
    std::fputc(text[i], file);
    if (++lineChars == kDumpCharsPerLine) {
      std::fputc('\n', file);
      lineChars = 0;
    }
  }
  std::fprintf(file, "\n@%X\n", static_cast<unsigned>(kVectorAreaStart));
  for (std::size_t i = 0; i < kVectorCount; ++i) {
    std::fprintf(file, "%04X", static_cast<unsigned>(vectors[i] & kErasedWord));
    if (i % 8 == 7) std::fputc('\n', file);
  }
}

}  // namespace zorv
