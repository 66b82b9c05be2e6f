// The comm device's answers to "get -ver", "show" and "get -batt" as they
// come off the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DeviceAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  char word[zorv::kVerTypeWordMax + 1];
  std::int32_t version = 0;
  if (zorv::ScanVersionLine(text.c_str(), word, &version) >= 1) (void)zorv::LoggerTypeOfWord(word);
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
  return 0;
}
