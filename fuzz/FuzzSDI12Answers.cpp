// A sensor's answers as they come through the comm device, fed to every
// interpreter of the SDI-12 layer. The first two bytes choose the sensor type
// and version the answers are read for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Sdi12Sensor.h"

using namespace zorv;

namespace {
void CheckFits(const std::string& value, std::size_t max) {
  if (value.size() > max) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // around every version bound
  zorv::SensorSettings settings = zorv::SensorSettings{.version = 300u + data[1] % 120u, .type = data[0]}.Fitted();
  Sdi12Sensor sdi(nullptr, settings);  // without a link every command fails at once
  const bool failed = data[1] >= 240;

  // What the transport hands over: at most 255 characters and a terminator.
  char answer[zorv::kSDIAnswerBufferSize] = {};
  const std::size_t n = std::min<std::size_t>(size - 2, zorv::kSDIAnswerReadMax);
  std::memcpy(answer, data + 2, n);

  (void)sdi.TakeIdentification(answer);
  CheckFits(sdi.Settings().identity, zorv::kSDIIdentificationMax);
  (void)sdi.TakeSensorType(answer);
  (void)sdi.TakeSerialNumber(answer);
  CheckFits(sdi.Settings().serialNumber, zorv::kSDISerialNumberMax);

  char repaired[sizeof answer];
  std::memcpy(repaired, answer, sizeof answer);
  (void)sdi.RepairCalibrationAnswer(repaired);
  if (std::strlen(repaired) != std::strlen(answer)) __builtin_trap();
  (void)sdi.TakeSecondCalibration(repaired, failed);
  CheckFits(sdi.Settings().calibration2, zorv::kSDICalibrationMax);

  // The calibration value itself, converted as an old one.
  zorv::SensorSettings held = sdi.Settings();
  held.calibration.assign(answer, std::min<std::size_t>(n, zorv::kSDICalibrationMax));
  settings = held.Fitted();
  if (sdi.ConvertOldCalibration() == 1) {
    const std::string& converted = sdi.Settings().calibration;
    if (converted.find("inf") != std::string::npos || converted.find("nan") != std::string::npos) __builtin_trap();
  }
  CheckFits(sdi.Settings().calibration, zorv::kSDICalibrationMax);

  // Commands built from the held values and from a caller's text.
  (void)sdi.WriteCalibration(answer);
  (void)sdi.WriteCalibration(nullptr);
  (void)sdi.WriteSerialNumber();
  (void)sdi.WriteType(static_cast<zorv::SensorType>(data[0]) + (data[1] & 1 ? 260 - 'a' : 0));
  return 0;
}
