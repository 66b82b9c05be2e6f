// Identification texts as a comm device sends them ("VCD 1.05").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProductTypes.h"

using namespace zorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zorv::InstrumentInfo info;
  const ResultCode r = zorv::ParseVersionText(text.c_str(), &info);
  // A refused text may give only these two codes, and anything else stops the run.
  if (r != 1 && r != zorv::kErrMissingArgument && r != zorv::kErrNotUnderstood) std::abort();
  if (info.typeRow < 0 || info.typeRow > zorv::kInstrumentLastRow) std::abort();
  // Whatever the outcome, versionText and displayName must keep a terminator inside their arrays.
  if (strnlen(info.versionText, sizeof info.versionText) >= sizeof info.versionText) std::abort();
  if (strnlen(info.displayName, sizeof info.displayName) >= sizeof info.displayName) std::abort();

  (void)zorv::FindInstrumentCode(text.c_str());
  std::int32_t type = 0;
  // Up to the first four bytes become the sensor type, and the rest stays zero. For example, the
  // single byte 0x05 gives type 5 on a little-endian host.
  std::memcpy(&type, data, size < sizeof type ? size : sizeof type);
  char name[zorv::kSensorNameBufferSize];
  zorv::GetSensorName(type, name, sizeof name);
  // The name must be cut to fit the buffer for any type, known or not.
  if (std::strlen(name) >= sizeof name) std::abort();
  (void)zorv::GetSensorVersionFinderPath(type);
  (void)zorv::SensorTypeMatches(type, size > 0 ? data[0] : 0);
  return 0;
}
