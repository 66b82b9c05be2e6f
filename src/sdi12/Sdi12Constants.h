// Codes, limits, time spans and sizes of the SDI-12 sensor link.
#pragma once

#include <cstdint>

#include "ResultCodes.h"

namespace zorv {

// This layer's result codes are in the catalogue, ResultCodes.h.

// Transport.
inline constexpr std::uint32_t kSDIAnswerBufferSize = 256;
// One less than the buffer, so an answer always keeps room for its terminator.
inline constexpr std::uint32_t kSDIAnswerReadMax = kSDIAnswerBufferSize - 1;
inline constexpr std::uint32_t kSDIAnswerTimeoutMs = 2000;
inline constexpr std::uint32_t kSDIAttempts = 5;
inline constexpr std::uint32_t kSDIWakeDelayMs = 175;
inline constexpr std::uint32_t kSDIRecoveryWakes = 3;
inline constexpr std::uint32_t kSDIRecoveryWakeDelayMs = 30;
inline constexpr std::uint32_t kSDIRecoveryWaitMs = 500;
// The attempt whose silence turns the result into "the last attempt stayed silent".
inline constexpr std::uint32_t kSDISilentMarkAttempt = 1;

inline constexpr char kSDIWakeChar = '|';
inline constexpr char kSDIAnswerEnd = '\r';

// What this layer sends: the bus's wake-up, the sensor's commands ("?" is
// whichever sensor is on the bus; the formats fill in held values) and the
// bytes that take the comm device over to the sensor's loader. And the words
// of the sensor's answers.
inline constexpr const char* kSDIWake = "|";
inline constexpr const char* kSDIAttention = "?!";
inline constexpr const char* kSDICmdIdentify = "?I!";
inline constexpr const char* kSDICmdReadCalibration = "?X4!";
inline constexpr const char* kSDICmdReadSecondCalibration = "?Xa!";
inline constexpr const char* kSDICmdReadSerialNumber = "?X#!";
inline constexpr const char* kSDICmdReadType = "?X8!";
inline constexpr const char* kSDICmdStartLoader = "?B!";
inline constexpr const char* kSDICmdCheckFirmware = "?post!";
inline constexpr const char* kSDIFormatWriteCalibration = "?X5%s!";
inline constexpr const char* kSDIFormatWriteSecondCalibration = "?Xb%s!";
inline constexpr const char* kSDIFormatWriteSerialNumber = "?X#%s!";
inline constexpr const char* kSDIFormatWriteType = "?X9 %c!";
inline constexpr const char* kSDIFormatMoveAddress = "%cA%c!";  // present address, new address
inline constexpr const char* kSDILoaderSwitch = "]";   // comm device: transparent to the sensor's line
inline constexpr const char* kSDILoaderStart = "P";
inline constexpr const char* kSDIAnswerConfirmed = "OK";
inline constexpr const char* kSDIAnswerRefused = "ERROR";
inline constexpr const char* kSDIAnswerNoLoader = "No BSL";
inline constexpr const char* kSDIAnswerCodeGood = "Code Good";
inline constexpr const char* kSDIAnswerCodeCorrupt = "Code Corrupt";

// Sensor operations.
inline constexpr char kSDIDefaultAddress = '0';
inline constexpr std::uint32_t kSDIAddressCommandSize = 8;  // "aAb!" and its terminator
inline constexpr std::uint32_t kSDITypeCommandSize = 8;     // "?X9 t!" and its terminator
inline constexpr std::uint32_t kSDIAttentionTries = 3;
inline constexpr std::uint32_t kSDILoaderAttempts = 1;
inline constexpr std::uint32_t kSDILoaderTimeoutMs = 1000;
inline constexpr std::uint32_t kSDILoaderSwitchDelayMs = 100;

// What CheckSettings reads back and found differing, as bits.
inline constexpr unsigned kSettingAddress = 1u;
inline constexpr unsigned kSettingSerialNumber = 2u;
inline constexpr unsigned kSettingCalibration = 4u;
inline constexpr unsigned kSettingType = 8u;
inline constexpr unsigned kSettingsRestored = kSettingAddress | kSettingSerialNumber | kSettingCalibration;

// Snapshot fields, characters without the terminator. The calibrations hold
// 256 so a value read back from the settings file (cut at 256) fits whole.
inline constexpr std::uint32_t kSDIIdentificationMax = 35;
inline constexpr std::uint32_t kSDICalibrationMax = 256;
inline constexpr std::uint32_t kSDISerialNumberMax = 31;

// Identification answer: address, two-digit SDI-12 version, then vendor,
// model and the three-digit sensor version at characters 18 to 20.
inline constexpr std::uint32_t kSDIIdentificationStart = 3;
inline constexpr std::uint32_t kSDIVersionStart = 17;
inline constexpr std::uint32_t kSDIVersionDigits = 3;

// Commands built from held values: "?X5" / "?Xb" / "?X#", the value and "!".
inline constexpr std::uint32_t kSDICommandOverhead = 4;
inline constexpr std::uint32_t kSDICommandBufferSize = kSDICalibrationMax + kSDICommandOverhead + 1;

// Second-calibration defaults. The leading "a" stands where the sensor's
// address would be in an answer.
inline constexpr std::uint32_t kSDISecondCalMinAnswer = 9;
inline constexpr std::uint32_t kSDISecondCalCompared = 32;
inline constexpr const char* kSDISecondCalOld = "a 1 1.44832 1.91683 2.35961 2.991";
inline constexpr const char* kSDISecondCalOldTail = " 1 1.44832 1.91683 2.35961 2.991";
inline constexpr const char* kSDISecondCalZX = "a 1 1.39619 2.03054 2.54573 2.9907";
inline constexpr const char* kSDISecondCalW = "a 1 1.4724 2.03944 2.5652 2.9907";
inline constexpr std::uint32_t kSDIZXOldBelow = 356;
inline constexpr std::uint32_t kSDIZXNewUpTo = 399;
inline constexpr std::uint32_t kSDIWOldBelow = 353;
inline constexpr std::uint32_t kSDIWNewUpTo = 401;

// Old "t"/"u" calibrations are converted up to this sensor version.
inline constexpr std::uint32_t kSDIOldCalibrationUpTo = 339;
inline constexpr int kSDIOldCalibrationNumbers = 9;

// Sensor type characters the operations treat specially.
inline constexpr int kSensorCharQ7A = 'z';
inline constexpr int kSensorCharQ7B = 'x';
inline constexpr int kSensorCharQP4 = 'w';
inline constexpr int kSensorCharHX1 = 'y';
inline constexpr int kSensorCharHX4 = 'l';
inline constexpr int kSensorCharLQ3 = 't';
inline constexpr int kSensorCharZ9 = 'u';
inline constexpr int kSensorCharQR11 = '}';
inline constexpr int kSensorCharQR12 = 127;
inline constexpr int kSensorTypeInvalid = 255;

// Models recognised in the identification when the sensor cannot report its type.
inline constexpr const char* kSDIModelQ7A = "Q7A   ";
inline constexpr const char* kSDIModelQR11 = "QR-11 ";
inline constexpr const char* kSDIModelQR12 = "QR-12 ";

}  // namespace zorv
