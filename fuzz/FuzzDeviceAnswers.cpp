// The comm device's answers to "get -ver", "show", "get -batt" and
// "get -hver" as they come off the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DeviceAnswers.h"
#include "ProductTypes.h"

using namespace zorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  zorv::VersionLine line;
  if (zorv::ParseVersionLine(text.c_str(), &line) == zorv::kResultOK) (void)zorv::LoggerTypeOfWord(line.word);
  (void)zorv::LoggerTypeOfWord(text.c_str());

  // Once with the version unknown (the reading may stop early), once known.
  for (std::int32_t known : {0, 150}) {
    SettingsRecord record{};
    record.versionNumber = known;
    std::int32_t resets = 0;
    (void)zorv::ParseShowText(text.c_str(), &record, &resets);
  }

  std::int32_t percent = 0;
  (void)zorv::ReadLeadingInt(text.c_str(), &percent);
  char revision = zorv::kNoHardwareRevision;
  (void)zorv::ReadHardwareRevision(text.c_str(), &revision);
  return 0;
}
