// A settings file or a kept snapshot as it may be found on disk: ours,
// damaged, or anything.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sdi12Constants.h"
#include "SettingsFile.h"
#include "SettingsStore.h"

using namespace zorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader hands the parser the file's bytes.
  const std::string text(reinterpret_cast<const char*>(data), size);
  zorv::SensorSettings settings;
  const ResultCode r = zorv::SettingsFile::Parse(text, &settings, nullptr);
  if (r != 1 && r != zorv::kErrNotUnderstood) __builtin_trap();
  if (settings.calibration.size() > zorv::kSDICalibrationMax) __builtin_trap();
  if (settings.calibration2.size() > zorv::kSDICalibrationMax) __builtin_trap();
  if (settings.serialNumber.size() > zorv::kSDISerialNumberMax) __builtin_trap();
  if (r == 1 && settings.address == '\0') __builtin_trap();

  // A snapshot is a settings file with lines of its own after it.
  zorv::SensorSnapshot snapshot;
  const bool parsed = zorv::SettingsStore::Parse(text, &snapshot);
  if (parsed != (r == 1)) __builtin_trap();
  if (parsed && (snapshot.notHeld & ~zorv::kSettingsRestored) != 0) __builtin_trap();
  return 0;
}
