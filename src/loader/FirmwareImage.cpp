#include "FirmwareImage.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "WholeFile.h"

namespace zorv {

namespace {

constexpr const char* kTextFileSuffix = ".txt";
constexpr const char* kProblemNoProgram = "no program bytes: every piece went to the vectors or the loader's area";
// Names of sensor firmware files that carry the sensor's model instead of an
// instrument code.
constexpr const char* kDigitalSensorWords[] = {"Q7A", "Q7B"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name without its folders, at most the header's length, cut at ".txt".
std::string HeaderOfFileName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  std::string header(base, strnlen(base, kImageHeaderMax));
  const std::size_t suffix = header.find(kTextFileSuffix);
  if (suffix != std::string::npos) header.resize(suffix);
  return header;
}

}  // namespace

ResultCode LoadCarriedImage(FirmwareImage& image, const char* header, const char* text,
                            const std::uint16_t* vectors, std::uint32_t expectedLength, std::uint32_t expectedSum,
                            TextAllocator allocate) {
  if (!allocate) allocate = AllocateText;
  image.header.fill('\0');
  if (header) std::strncpy(image.header.data(), header, kImageHeaderMax);
  image.typeRow = kInstrumentDigitalSensor;
  for (std::size_t i = 0; i < kVectorCount; ++i) image.vectors[i] = vectors ? vectors[i] : kErasedWord;

  std::unique_ptr<char[]> buffer = allocate(static_cast<std::size_t>(expectedLength) + 1);
  if (!buffer) return kErrOutOfMemory;
  std::memset(buffer.get(), 0, static_cast<std::size_t>(expectedLength) + 1);
  // Copy no more than the buffer holds, but measure and sum the whole text:
  // a longer text fails the check instead of running past the buffer.
  std::uint32_t ownLength = 0;
  std::uint32_t sum = 0;
  for (const char* p = text; p && *p; ++p) {
    if (ownLength < expectedLength) buffer[ownLength] = *p;
    sum += static_cast<unsigned char>(*p);
    if (++ownLength > expectedLength) break;
  }
  image.text.chars = std::move(buffer);
  image.text.length = expectedLength;
  image.ownsText = false;
  if (ownLength != expectedLength || sum != expectedSum) return kErrImageCorrupt;
  return kResultOK;
}

InstrumentType InstrumentOfFileName(const char* path, std::string* typeWord) {
  if (typeWord) typeWord->clear();
  if (!path) return kInstrumentNotFound;
  const std::string header = HeaderOfFileName(path);
  std::string word = header.substr(0, header.find_first_of(" -_"));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (typeWord) *typeWord = word;
  const InstrumentType row = FindInstrumentCode(word.c_str());
  if (row != kInstrumentNotFound) return row;
  for (const char* sensorWord : kDigitalSensorWords) {
    if (word == sensorWord) return kInstrumentDigitalSensor;
  }
  return kInstrumentNotFound;
}

void TakeNameFromFileName(const char* path, FirmwareImage& image) {
  if (!path) return;
  std::string header = HeaderOfFileName(path);
  const InstrumentType row = InstrumentOfFileName(path);
  if (row != kInstrumentNotFound) image.typeRow = row;

  // Every digit after the first blank or "-": "3-98" and "3.98" both give 398.
  std::int64_t version = 0;
  const std::size_t versionStart = header.find_first_of(" -");
  if (versionStart != std::string::npos) {
    std::size_t digits = 0;
    for (std::size_t i = versionStart + 1; i < header.size() && digits < kImageVersionDigitsMax; ++i) {
      if (!IsDigit(header[i])) continue;
      version = version * 10 + (header[i] - '0');
      ++digits;
    }
  }
  if (version > std::numeric_limits<std::int32_t>::max()) version = std::numeric_limits<std::int32_t>::max();
  image.version = static_cast<std::int32_t>(version);

  const std::size_t dash = header.rfind('-');
  if (dash != std::string::npos && dash > 0 && dash + 1 < header.size() && IsDigit(header[dash - 1]) &&
      IsDigit(header[dash + 1])) {
    header[dash] = '.';
  }
  image.header.fill('\0');
  std::memcpy(image.header.data(), header.data(), header.size());
}

ResultCode LoadTITextFile(const char* path, FirmwareImage& image, TITextReport* report, int* systemError) {
  if (systemError) *systemError = 0;
  if (report) *report = TITextReport{};
  if (!path) return kErrMissingArgument;
  std::string bytes;
  int readError = 0;
  if (!ReadWholeFile(path, &bytes, kAnyFileSize, &readError)) {
    if (readError == ENOMEM) return kErrOutOfMemory;
    if (systemError) *systemError = readError;
    return -readError;
  }
  ImageText text;
  VectorTable vectors{};
  const ResultCode r = ConvertTIText(bytes.data(), bytes.size(), text, vectors, report);
  if (r < 0) return r;
  // A file whose every piece went to the vectors or the loader's area would
  // have the sensor's flash erased and then nothing to put back: it is
  // refused here, before anything reaches the sensor.
  if (text.length == 0) {
    if (report) report->problem = kProblemNoProgram;
    return kErrNotTIText;
  }
  image.text = std::move(text);
  image.ownsText = true;
  image.vectors = vectors;
  TakeNameFromFileName(path, image);
  return kResultOK;
}

}  // namespace zorv
