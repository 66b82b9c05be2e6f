// TI-Text files as the factory user may open them, and the names they carry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FirmwareImage.h"
#include "TIText.h"

using namespace zorv;

namespace {

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "wb");
  return sink;
}

constexpr std::uint32_t kUntouched = 0xDEAD0000;

bool IsImageChar(char c) {
  return c == '@' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// An image text segment that starts on a word puts no byte into the
// loader's area or the vector table: those bytes are cut off, or become
// vector words. (A segment at an odd address is refused by the loader anyway.)
bool StaysOutOfTheProtectedAreas(const char* text, std::uint32_t length) {
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text[i] != '@') continue;
    const std::string digits(text + i + 1, zorv::kImageAddressDigits);
    const auto address = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    std::uint32_t chars = 0;
    for (std::uint32_t k = i + 6; k < length && text[k] != '@'; ++k) ++chars;
    if (address % 2 != 0 || address >= zorv::kAboveSixteenBits) continue;
    const std::uint32_t end = address + chars / 2;  // one past the last byte
    const bool inLoader = address < zorv::kLoaderCodeEnd && end > zorv::kLoaderAreaStart;
    const bool inVectors = end > zorv::kVectorAreaStart;
    if (inLoader || inVectors) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  zorv::ImageText text;
  zorv::VectorTable vectors;
  // Marks that show whether a refused file changed what the caller held.
  vectors.fill(kUntouched);
  const ResultCode r = zorv::ConvertTIText(bytes, size, text, vectors);
  if (r != 1) {
    if (r != zorv::kErrNotTIText && r != zorv::kErrOutOfMemory) std::abort();
    if (text.chars || text.length != 0) std::abort();
    for (std::uint32_t v : vectors) {
      if (v != kUntouched) std::abort();
    }
  } else {
    // Whatever the file held, the result is image text the host can send.
    if (!text.chars || std::strlen(text.chars.get()) != text.length) std::abort();
    if (text.length > 0 && text.chars[0] != '@') std::abort();
    for (std::uint32_t i = 0; i < text.length; ++i) {
      if (!IsImageChar(text.chars[i])) std::abort();
      // Every segment address is five upper-case digits, as the upload reads it.
      if (text.chars[i] != '@') continue;
      if (text.length - i <= 5) std::abort();
      for (std::uint32_t k = 1; k <= 5; ++k) {
        const char c = text.chars[i + k];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) std::abort();
      }
    }
    if (!StaysOutOfTheProtectedAreas(text.chars.get(), text.length)) std::abort();
    for (std::uint32_t v : vectors) {
      if (v > 0xFFFF) std::abort();
    }
    zorv::WriteImageDump(Sink(), text.chars.get(), text.length, vectors);
  }

  // The same conversion telling what it did: the same outcome, and a report
  // whose pieces make up their segments.
  zorv::TITextReport report;
  zorv::ImageText reported;
  zorv::VectorTable reportedVectors;
  reportedVectors.fill(kUntouched);
  const ResultCode rr = zorv::ConvertTIText(bytes, size, reported, reportedVectors, &report);
  if (rr != r) std::abort();
  if ((r == zorv::kErrNotTIText) == report.problem.empty()) std::abort();
  if (r == 1) {
    if (reported.length != text.length || std::memcmp(reported.chars.get(), text.chars.get(), text.length) != 0)
      std::abort();
    if (reportedVectors != vectors) std::abort();
    for (const zorv::TITextSegment& s : report.segments) {
      if (s.pieces.empty()) std::abort();
      if (s.pieces.front().address != s.address) std::abort();
      std::uint64_t bytesInPieces = 0;
      for (std::size_t k = 0; k < s.pieces.size(); ++k) {
        bytesInPieces += s.pieces[k].bytes;
        if (k + 1 < s.pieces.size() && s.pieces[k].address + s.pieces[k].bytes != s.pieces[k + 1].address)
          std::abort();
      }
      if (bytesInPieces != s.bytes) std::abort();
    }
  }

  // The same bytes as a file name.
  const std::string name(bytes, strnlen(bytes, size));
  zorv::FirmwareImage image;
  zorv::TakeNameFromFileName(name.c_str(), image);
  if (std::strlen(image.Header()) > zorv::kImageHeaderMax) std::abort();
  if (image.typeRow < 0 || image.typeRow > zorv::kInstrumentLastRow) std::abort();
  return 0;
}
