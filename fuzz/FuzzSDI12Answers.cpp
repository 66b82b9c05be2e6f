// A sensor's answers as they come through the comm device, fed to every
// interpreter of the SDI-12 layer. The first two bytes choose the sensor type
// and version the answers are read for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ZorvSDI12.h"

namespace {
template <std::size_t N>
void CheckEnds(const std::array<char, N>& field) {
  if (strnlen(field.data(), N) >= N) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  ZorvSDI12 sdi(nullptr, nullptr);  // without a link every command fails at once
  sdi.sensorType = data[0];
  sdi.version = 300u + data[1] % 120u;  // around every version bound
  const bool failed = data[1] >= 240;

  // What the transport hands over: at most 255 characters and a terminator.
  char answer[zorv::kSDIAnswerBufferSize] = {};
  const std::size_t n = std::min<std::size_t>(size - 2, zorv::kSDIAnswerReadMax);
  std::memcpy(answer, data + 2, n);

  (void)sdi.TakeIdentification(answer);
  CheckEnds(sdi.identification);
  (void)sdi.TakeSensorType(answer);
  (void)sdi.TakeSerialNumber(answer);
  CheckEnds(sdi.serialNumber);

  char repaired[sizeof answer];
  std::memcpy(repaired, answer, sizeof answer);
  (void)sdi.RepairCalibrationAnswer(repaired);
  if (std::strlen(repaired) != std::strlen(answer)) __builtin_trap();
  (void)sdi.TakeSecondCalibration(repaired, failed);
  CheckEnds(sdi.calibration2);

  // The calibration value itself, converted as an old one.
  std::memset(sdi.calibration.data(), 0, sdi.calibration.size());
  std::memcpy(sdi.calibration.data(), answer, std::min(n, sdi.calibration.size() - 1));
  if (sdi.SDIConvertOldCalibration() == 1) {
    const char* converted = sdi.calibration.data();
    if (std::strstr(converted, "inf") || std::strstr(converted, "nan")) __builtin_trap();
  }
  CheckEnds(sdi.calibration);

  // Commands built from the held values and from a caller's text.
  (void)sdi.SDISetSensorCalibration(answer);
  (void)sdi.SDISetSensorCalibration(nullptr);
  (void)sdi.SDISetSensorSN();
  (void)sdi.SDISetSensorType(static_cast<zorv::SensorType>(data[0]) + (data[1] & 1 ? 260 - 'a' : 0));
  return 0;
}
