// What a sensor keeps of its own that a firmware update erases, and what the
// updater reads from it before and writes back after: one value, whether it
// was read from the sensor, from a settings file or from a kept snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ProductTypes.h"
#include "Sdi12Constants.h"

namespace zorv {

struct SensorSettings {
  // Vendor, model and version as the sensor gave them ("?I!"), and the
  // firmware version they name (398 is 3.98). The settings file keeps the
  // identity for a person to read; a restore never writes either back.
  std::string identity{};
  std::uint32_t version = 0;
  char address = kSDIDefaultAddress;
  SensorType type = 0;  // the type character; 0 until read
  std::string calibration{};
  std::string calibration2{};  // only some types keep a second calibration
  std::string serialNumber{};  // empty: the sensor has none

  // The same settings with each text cut where its field ends (at a zero
  // byte, or at its most characters), so that every value goes out whole.
  SensorSettings Fitted() const {
    SensorSettings s = *this;
    s.identity = FittedText(identity, kSDIIdentificationMax);
    s.calibration = FittedText(calibration, kSDICalibrationMax);
    s.calibration2 = FittedText(calibration2, kSDICalibrationMax);
    s.serialNumber = FittedText(serialNumber, kSDISerialNumberMax);
    return s;
  }

  // The values a settings file keeps (address, calibrations and serial
  // number) taken from saved; what the sensor said of itself stays.
  void TakeSaved(const SensorSettings& saved) {
    address = saved.address;
    calibration = saved.calibration;
    calibration2 = saved.calibration2;
    serialNumber = saved.serialNumber;
  }
  // The same values as a settings file keeps them: the identity, the
  // address, the calibrations and the serial number.
  bool SavesAs(const SensorSettings& other) const {
    return identity == other.identity && address == other.address && calibration == other.calibration &&
           calibration2 == other.calibration2 && serialNumber == other.serialNumber;
  }

 private:
  static std::string FittedText(const std::string& text, std::size_t max) {
    const std::string_view whole(text.c_str());  // up to a zero byte
    return std::string(whole.substr(0, max));
  }
};

}  // namespace zorv
