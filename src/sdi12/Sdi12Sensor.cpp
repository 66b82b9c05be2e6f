/*
 * Holds one SDI-12 sensor's settings snapshot in held_, a SensorSettings the caller owns, and
 * moves it between the sensor and that snapshot through the bus methods Ask, AskValue and
 * SendCommand. ReadSettings fills the snapshot in a fixed order: the identification first, because
 * it sets the address that later answers are checked against, then the type, which decides whether
 * a second calibration is read and which defaults apply, then the serial number and the
 * calibration. WriteSettings and RestoreSettings write the serial number, address and calibration
 * back, and CheckSettings reads them again and reports each difference as a bit. StartLoader hands
 * the line over to the sensor's loader, and CheckFirmware asks the sensor whether its code is
 * good.
 */
#include "Sdi12Sensor.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Sdi12Answers.h"
#include "SerialPort.h"

namespace zorv {

using namespace sdi12;

namespace {

// Compares the type's value with each listed character code; an empty list gives false.
bool IsOneOf(SensorType type, std::initializer_list<int> types) {
  for (int t : types) {
    if (type == t) return true;
  }
  return false;
}

// The types whose second calibration is written back (and so read back).
bool WritesSecondCalibration(SensorType type) {
  return IsOneOf(type, {kSensorCharHX1, kSensorCharQP4, kSensorCharQ7A, kSensorCharQ7B});
}

// A family stands for the sensor's own type within it.
bool IsFamily(SensorType type) {
  // CheckSettings and WriteType take a family in place of a type and then use the held type
  // instead.
  return type == kSensorFamilyFLQ || type == kSensorFamilyHX || type == kSensorFamilyLQ3;
}

// Which default second calibration applies at this version, for the types
// that have one.
struct SecondCalRule {
  // Versions below this keep the sensor's own answer, and get the old factory table only when that
  // answer is unusable.
  std::uint32_t oldBelow;
  // Versions from oldBelow up to this one get the newer table unless the answer is the old table;
  // later versions keep whatever the sensor answered.
  std::uint32_t newUpTo;
  const char* newer;
};
}  // namespace

// held_ is a reference, so this resets the caller's own SensorSettings, not a copy of it.
void Sdi12Sensor::ClearSnapshot() {
  held_ = SensorSettings{};
  serialNumberRefused_ = false;
}

ResultCode Sdi12Sensor::ReadSettings() {
  ClearSnapshot();
  // Besides the version, this sets held_.address, which ReadSerialNumber compares every answer
  // with. A version of 0 is not a failure here; only negative codes stop the read.
  ResultCode r = ReadVersion();
  if (r < 0) return r;
  // Its result is ignored: an undetermined type leaves held_.type as ClearSnapshot set it, so none
  // of the type-specific steps below match.
  ReadType();
  // An empty serial number must mean the sensor has none: a serial number
  // that could not be read would otherwise be saved as none, and the erase
  // takes the sensor's only copy.
  const ResultCode serialNumberRead = ReadSerialNumber();
  // The calibration is read even after the serial number failed, and its error takes precedence
  // when both fail.
  r = ReadCalibration();
  if (r < 0) return r;
  if (serialNumberRead < 0) return serialNumberRead;
  // The conversion's result is ignored, because ConvertOldCalibration keeps the read calibration
  // whenever it cannot convert it.
  if (IsOneOf(held_.type, {kSensorCharZ9, kSensorCharLQ3}) && held_.version <= kSDIOldCalibrationUpTo) {
    ConvertOldCalibration();
  }
  return kResultOK;
}

ResultCode Sdi12Sensor::WriteSettings() {
  // All three writes run even if an earlier one failed. The serial number's result is kept in
  // serialNumberWrite_ rather than returned, and a calibration failure is reported before an
  // address failure.
  serialNumberWrite_ = WriteSerialNumber();
  const ResultCode addressResult = WriteAddress(held_.address);
  const ResultCode calibrationResult = WriteCalibration(nullptr);
  if (calibrationResult < 0) return calibrationResult;
  if (addressResult < 0) return addressResult;
  return kResultOK;
}

// presentAddress is the address the sensor answers at now; the move command is sent to it.
ResultCode Sdi12Sensor::RestoreSettings(char presentAddress) {
  serialNumberWrite_ = WriteSerialNumber();
  // A sensor already at its address would not answer a move to it.
  const ResultCode addressResult =
      presentAddress == held_.address ? kResultOK : WriteAddress(held_.address, presentAddress);
  const ResultCode calibrationResult = WriteCalibration(nullptr);
  if (calibrationResult < 0) return calibrationResult;
  if (addressResult < 0) return addressResult;
  return kResultOK;
}

// what selects the kSetting bits to check. For example, with what = kSettingsRestored (7) and only
// the serial number differing, wrong ends at 2 and the result is kErrNotUnderstood.
ResultCode Sdi12Sensor::CheckSettings(unsigned what, SensorType type, char* presentAddress, unsigned* wrong) {
  if (!presentAddress || !wrong) return kErrMissingArgument;
  *wrong = 0;
  char answer[kSDIAnswerBufferSize];
  ResultCode r = Ask(kSDIAttention, answer, sizeof answer, "SDICheckSensorSettings recieved error %i");
  if (r < 0) return r;
  *presentAddress = answer[0];
  if ((what & kSettingAddress) && answer[0] != held_.address) *wrong |= kSettingAddress;

  // Reads one value and compares it with the held one; false when the read failed.
  auto same = [&](const char* command, const std::string& held, unsigned bit) {
    // r is captured by reference, so the caller returns the failing transport code. A refusal
    // counts as a difference, not as a failure.
    r = Ask(command, answer, sizeof answer, "SDICheckSensorSettings recieved error %i");
    if (r < 0) return false;
    if (IsRefusal(answer) || TakeValue(answer, kSDICalibrationMax) != held) *wrong |= bit;
    return true;
  };
  // An empty held serial number was never written, so it is not compared.
  if ((what & kSettingSerialNumber) && !held_.serialNumber.empty() &&
      !same(kSDICmdReadSerialNumber, held_.serialNumber, kSettingSerialNumber)) {
    return r;
  }
  if ((what & kSettingCalibration) && !held_.calibration.empty()) {
    if (!same(kSDICmdReadCalibration, held_.calibration, kSettingCalibration)) return r;
    // A differing second calibration sets the same bit as the first calibration.
    if (WritesSecondCalibration(held_.type) &&
        !same(kSDICmdReadSecondCalibration, held_.calibration2, kSettingCalibration)) {
      return r;
    }
  }
  // A family is checked against the held type; a type outside 1 to 254 is not checked at all.
  const SensorType expected = IsFamily(type) ? held_.type : type;
  if ((what & kSettingType) && expected > 0 && expected < kSensorTypeInvalid) {
    r = Ask(kSDICmdReadType, answer, sizeof answer, "SDICheckSensorSettings recieved error %i");
    if (r < 0) return r;
    // The type character follows the address and one optional blank, as in TakeSensorType.
    const char* p = answer[0] ? answer + 1 : answer;
    if (IsBlank(*p)) ++p;
    if (IsRefusal(answer) || static_cast<unsigned char>(*p) != expected) *wrong |= kSettingType;
  }
  if (*wrong == 0) return kResultOK;
  LogMessage(log_, kLevel, kModule, "SDICheckSensorSettings found the sensor at '%c' not holding what was written (%u)",
             *presentAddress, *wrong);
  return kErrNotUnderstood;
}

// Takes the answer to "?I!". Character 0 is the address, the identity runs from index 3 up to the
// carriage return for at most 35 characters, and the version is read from indices 17 to 19,
// stopping at the first non-digit. For example, "351" gives 3, 35, 351, while "35x" gives 35. An
// answer shorter than 18 characters gives version 0.
std::int32_t Sdi12Sensor::TakeIdentification(const char* answer) {
  const std::size_t length = std::strlen(answer);
  if (length > 0) held_.address = answer[0];
  held_.identity.clear();
  if (length > kSDIIdentificationStart) {
    held_.identity = TextUpTo(answer + kSDIIdentificationStart, kSDIAnswerEnd, kSDIIdentificationMax);
  }
  std::uint32_t v = 0;
  for (std::size_t i = kSDIVersionStart; i < kSDIVersionStart + kSDIVersionDigits && i < length; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(answer[i]))) break;
    v = v * 10 + static_cast<std::uint32_t>(answer[i] - '0');
  }
  held_.version = v;
  return static_cast<std::int32_t>(v);
}

ResultCode Sdi12Sensor::ReadVersion() {
  char answer[kSDIAnswerBufferSize];
  // AskValue turns an "ERROR" answer into kErrSDIRefused, so a refusal never becomes the identity.
  const ResultCode r = AskValue(kSDICmdIdentify, answer, sizeof answer, "SDIGetSensorVersion recieved error %i");
  if (r < 0) return r;
  const std::int32_t v = TakeIdentification(answer);
  LogMessage(log_, kLevel, kModule, "SDIGetSensorVersion found sensor info: %s", held_.identity.c_str());
  // On success the result is the version number, 0 or more.
  return v;
}

ResultCode Sdi12Sensor::WriteAddress(char newAddress, char presentAddress) {
  char command[kSDIAddressCommandSize];
  // Present address first, then the new one: '0' and '3' give "0A3!".
  std::snprintf(command, sizeof command, kSDIFormatMoveAddress, presentAddress, newAddress);
  char answer[kSDIAnswerBufferSize];
  const ResultCode r = Ask(command, answer, sizeof answer, "SDISetSensorAddress recieved error %i");
  if (r < 0) return r;
  // The sensor answers from its new address, so only that first character confirms the move.
  if (answer[0] == newAddress) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorAddress successfully set sensor address to '%c'", newAddress);
    return kResultOK;
  }
  LogMessage(log_, kLevel, kModule, "SDISetSensorAddress could not set sensor address to '%c'", newAddress);
  return kErrNotUnderstood;
}

// Works in place without changing the length. Each "-1 " becomes "+0 " and the first "-1\r"
// becomes "+0\r", so "0 1.2 -1 -1\r" becomes "0 1.2 +0 +0\r".
bool Sdi12Sensor::RepairCalibrationAnswer(char* answer) const {
  // These sensors report an unset coefficient as -1, which newer firmware
  // would take as a real value.
  bool changed = false;
  for (char* p = std::strstr(answer, "-1 "); p; p = std::strstr(p + 2, "-1 ")) {
    p[0] = '+';
    p[1] = '0';
    changed = true;
  }
  if (char* p = std::strstr(answer, "-1\r")) {
    p[0] = '+';
    p[1] = '0';
    changed = true;
  }
  return changed;
}

bool Sdi12Sensor::TakeSecondCalibration(char* answer, bool failed) {
  // A failed read counts as an empty answer, which is always unusable.
  const char* text = failed ? "" : answer;
  const char* source = text;
  // Only these three types get defaults; HX1 and HX4 keep the answer as it is.
  if (IsOneOf(held_.type, {kSensorCharQ7A, kSensorCharQ7B, kSensorCharQP4})) {
    const SecondCalRule rule = held_.type == kSensorCharQP4
                                   ? SecondCalRule{kSDIWOldBelow, kSDIWNewUpTo, kSDISecondCalW}
                                   : SecondCalRule{kSDIZXOldBelow, kSDIZXNewUpTo, kSDISecondCalZX};
    // Fewer than 9 characters cannot hold the address and a table.
    const bool unusable = std::strlen(text) < kSDISecondCalMinAnswer;
    if (held_.version < rule.oldBelow) {
      if (unusable) source = kSDISecondCalOld;
    } else if (held_.version <= rule.newUpTo) {
      // Only the older factory table may stay; anything else predates the
      // table this firmware line was calibrated against.
      if (unusable || std::strncmp(text + 1, kSDISecondCalOldTail, kSDISecondCalCompared) != 0) {
        source = rule.newer;
      }
    }
  }
  // The default tables begin with "a" where an address would be, so TakeValue drops it the same
  // way it drops a real address.
  held_.calibration2 = TakeValue(source, kSDICalibrationMax);
  // True when a default replaced the answer. For example, a QP4 at version 360 lies between 353
  // and 401, so it gets the newer table unless it already answered the old one.
  return source != text;
}

ResultCode Sdi12Sensor::ReadCalibration() {
  ResultCode r = 0;
  // Up to three tries at "?!", stopping at the first positive result. A failure is only logged,
  // and the calibration read goes on anyway.
  for (std::uint32_t i = 0; i < kSDIAttentionTries; ++i) {
    r = SendCommand(kSDIAttention, nullptr, nullptr, nullptr);
    if (r > 0) break;
  }
  if (r <= 0) {
    LogMessage(log_, kLevel, kModule, "SDIGetSensorCalibration \"attention sequence\" recieved error %i", r);
  }

  char answer[kSDIAnswerBufferSize];
  r = AskValue(kSDICmdReadCalibration, answer, sizeof answer,
               "SDIGetSensorCalibration recieved error %i looking for X4");
  if (r < 0) return r;
  if (IsRefusal(answer)) {
    LogMessage(log_, kLevel, kModule, "SDIGetSensorCalibration recieved error %i looking for X4", kErrSDIRefused);
    return kErrSDIRefused;
  }
  // Only Q7A and Q7B answers get the -1 repair.
  if (IsOneOf(held_.type, {kSensorCharQ7A, kSensorCharQ7B}) && RepairCalibrationAnswer(answer)) {
    LogMessage(log_, kLevel, kModule, "SDIGetSensorCalibration updated X4 to remove '-1'");
  }
  held_.calibration = TakeValue(answer, kSDICalibrationMax);
  LogMessage(log_, kLevel, kModule, "SDIGetSensorCalibration found calibration X4 \"%s\"", held_.calibration.c_str());

  // The second calibration is read for these five types only; others finish with the first
  // calibration alone.
  if (!IsOneOf(held_.type, {kSensorCharHX1, kSensorCharHX4, kSensorCharQP4, kSensorCharQ7A, kSensorCharQ7B})) {
    return kResultOK;
  }

  r = AskValue(kSDICmdReadSecondCalibration, answer, sizeof answer,
               "SDIGetSensorCalibration recieved error %i looking for Xa");
  const bool failed = r < 0;
  // For HX1 a failed read fails the whole read; the other types fall back to their defaults or to
  // an empty value.
  if (failed && held_.type == kSensorCharHX1) return r;
  const bool defaulted = TakeSecondCalibration(answer, failed);
  const std::size_t lf = held_.calibration.find('\n');
  if (lf != std::string::npos) held_.calibration.erase(lf);
  LogMessage(log_, kLevel, kModule, "SDIGetSensorCalibration %s calibration Xa \"%s\"", defaulted ? "set" : "found",
             held_.calibration2.c_str());
  return kResultOK;
}

// Tries up to attempts_ times and stops at the first answer that contains "OK". Once a refusal is
// seen, the result stays kErrSDIRefused unless a later attempt confirms; silence alone gives
// kErrLastAttemptSilent. lastTransport keeps only the final attempt's transport code, and zero
// attempts give kResultNothing.
ResultCode Sdi12Sensor::SendSetting(const char* command, ResultCode* lastTransport, const char* okFormat,
                                  const char* value) {
  char answer[kSDIAnswerBufferSize];
  ResultCode result = kResultNothing;
  for (std::uint32_t i = 0; i < attempts_; ++i) {
    std::uint32_t size = sizeof answer;
    const ResultCode r = SendCommand(command, answer, &size, nullptr);
    *lastTransport = r;
    if (r >= 0 && Contains(answer, kSDIAnswerConfirmed)) {
      LogMessage(log_, kLevel, kModule, okFormat, value);
      result = kResultOK;
      break;
    }
    if (r >= 0 && Contains(answer, kSDIAnswerRefused)) result = kErrSDIRefused;
    if (result == kResultNothing) result = kErrLastAttemptSilent;
  }
  return result;
}

ResultCode Sdi12Sensor::WriteCalibration(const char* text) {
  // A text passed in replaces the held calibration; the held second calibration is used either
  // way.
  const char* cal = text ? text : held_.calibration.c_str();
  if (cal[0] == '\0') {
    LogMessage(log_, kLevel, kModule, "SDISetSensorCalibration doesn't have a valid X5 calibration string");
    return kResultNothing;
  }
  // Held values always fit and go out whole: a cut calibration would be
  // written into the sensor as if it were the real one.
  char command[kSDICommandBufferSize];
  // The buffer is "?X5", 256 characters, "!" and the terminator, which is 261 bytes; any longer
  // value is refused rather than cut.
  const int length = std::snprintf(command, sizeof command, kSDIFormatWriteCalibration, cal);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof command) {
    LogMessage(log_, kLevel, kModule,
               "SDISetSensorCalibration refused an X5 calibration string of %u characters (at most %u)",
               static_cast<unsigned>(std::strlen(cal)), static_cast<unsigned>(kSDICalibrationMax));
    return kErrArgumentRange;
  }

  ResultCode last = 0;
  ResultCode result =
      SendSetting(command, &last, "SDISetSensorCalibration successfully set sensor X5 calibration to \"%s\"", cal);
  // A transport error on the last X5 attempt overrides what the answers said.
  if (last < 0) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorCalibration recieved error %i for X5", last);
    result = last;
  }

  if (WritesSecondCalibration(held_.type)) {
    const char* second = held_.calibration2.c_str();
    std::snprintf(command, sizeof command, "?Xb%s!", second);
    // The second calibration is judged on its own answers: a refusal fails
    // the write, but so does a second calibration the sensor never
    // confirmed, and a refusal that a retry then confirmed does not.
    const ResultCode secondResult = SendSetting(
        command, &last, "SDISetSensorCalibration successfully set sensor Xb calibration to \"%s\"", second);
    if (last < 0) {
      LogMessage(log_, kLevel, kModule, "SDISetSensorCalibration recieved error %i for Xb", last);
      result = last;
    } else if (secondResult == kErrSDIRefused || result >= 0) {
      result = secondResult;
    }
  }

  if (result != kResultOK) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorCalibration did not set sensor calibration");
  }
  return result;
}

bool Sdi12Sensor::TakeSerialNumber(const char* answer) {
  // An empty answer, or an address followed at once by the carriage return, means no number, and
  // the held one stays empty.
  if (answer[0] == '\0' || answer[1] == kSDIAnswerEnd) return false;
  held_.serialNumber = TakeValue(answer, kSDISerialNumberMax);
  return true;
}

ResultCode Sdi12Sensor::ReadSerialNumber() {
  char answer[kSDIAnswerBufferSize];
  // Ask, not AskValue, so that a refusal can be examined here instead of being turned straight
  // into an error.
  const ResultCode r = Ask(kSDICmdReadSerialNumber, answer, sizeof answer, "SDIGetSensorSN recieved error %i looking for X#");
  if (r < 0) return r;
  if (IsRefusal(answer)) {
    // Firmware without serial-number commands refuses "?X#!" the same way
    // every time, and has no number to lose. A refusal the sensor does not
    // give again word for word came from a line or a moment that went wrong:
    // the number it hides would be lost in the erase.
    char again[kSDIAnswerBufferSize];
    const ResultCode second =
        Ask(kSDICmdReadSerialNumber, again, sizeof again, "SDIGetSensorSN recieved error %i looking for X#");
    if (second < 0) return second;
    // kResultNothing is not negative, so ReadSettings goes on with an empty serial number only in
    // this case.
    if (answer[0] == held_.address && std::strcmp(again, answer) == 0) {
      serialNumberRefused_ = true;
      LogMessage(log_, kLevel, kModule, "SDIGetSensorSN found no serial number: the sensor refuses \"?X#!\"");
      return kResultNothing;
    }
    LogMessage(log_, kLevel, kModule, "SDIGetSensorSN recieved error %i looking for X#", kErrSDIRefused);
    return kErrSDIRefused;
  }
  // An answer from no sensor, or damaged on the line, is not "no serial
  // number": every answer begins with the address the sensor gave for "?I!".
  if (answer[0] != held_.address) {
    LogMessage(log_, kLevel, kModule, "SDIGetSensorSN got a damaged answer looking for X#");
    return kErrNotUnderstood;
  }
  if (!TakeSerialNumber(answer)) return kResultNothing;
  LogMessage(log_, kLevel, kModule, "SDIGetSensorSN found SN \"%s\"", held_.serialNumber.c_str());
  return kResultOK;
}

ResultCode Sdi12Sensor::WriteSerialNumber() {
  const char* sn = held_.serialNumber.c_str();
  // An empty serial number is not sent, so a sensor that has none is left as it is.
  if (sn[0] == '\0') {
    LogMessage(log_, kLevel, kModule, "SDISetSensorSN didn't find a valid serial number");
    return kResultNothing;
  }
  // A held serial number (31 characters at most) always fits.
  char command[kSDICommandBufferSize];
  std::snprintf(command, sizeof command, kSDIFormatWriteSerialNumber, sn);
  ResultCode last = 0;
  const ResultCode result =
      SendSetting(command, &last, "SDISetSensorSN successfully set sensor serial number to \"%s\"", sn);
  // A transport error on the last attempt is returned in place of the answers' verdict.
  if (last < 0) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorSN recieved error %i setting serial number.", last);
    return last;
  }
  return result;
}

// The type is the character after the address and one optional blank, stored as its unsigned code,
// so 127 is kept as it is.
bool Sdi12Sensor::TakeSensorType(const char* answer) {
  if (answer[0] == '\0') return false;
  const char* p = answer + 1;
  if (IsBlank(*p)) ++p;
  const unsigned char c = static_cast<unsigned char>(*p);
  if (c == '\0' || c == '\r' || c == '\n') return false;  // an answer without a type
  held_.type = c;
  return true;
}

bool Sdi12Sensor::SensorTypeFromIdentification() {
  const char* id = held_.identity.c_str();
  // The model names include their trailing blanks, and the first one that matches wins.
  if (Contains(id, kSDIModelQ7A)) {
    held_.type = kSensorCharQ7A;
  } else if (Contains(id, kSDIModelQR11)) {
    held_.type = kSensorCharQR11;
  } else if (Contains(id, kSDIModelQR12)) {
    held_.type = kSensorCharQR12;
  } else {
    return false;
  }
  return true;
}

ResultCode Sdi12Sensor::ReadType() {
  char answer[kSDIAnswerBufferSize];
  const ResultCode r = Ask(kSDICmdReadType, answer, sizeof answer, "SDIGetSensorType recieved error %i");
  bool found = r >= 0 && !IsRefusal(answer) && TakeSensorType(answer);
  if (!found) {
    // Sensors older than the type command are known by their model.
    if (held_.identity.empty()) ReadVersion();
    found = SensorTypeFromIdentification();
  }
  if (!found) {
    LogMessage(log_, kLevel, kModule, "SDIGetSensorType couldn't detirmine sensor type");
    return kErrSDIUndetermined;
  }
  LogMessage(log_, kLevel, kModule, "SDIGetSensorType found sensor type as \"%c\"", static_cast<int>(held_.type));
  return kResultOK;
}

ResultCode Sdi12Sensor::WriteType(SensorType type) {
  // 0 and 255 mean that no type is known.
  if (type == 0 || type == kSensorTypeInvalid) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorType didn't get a valid sensor type (%c)", static_cast<int>(type));
    return kErrArgumentRange;
  }
  SensorType effective = type;
  if (IsFamily(type)) {
    // A family is accepted only when SensorTypeMatches accepts the held type for it, and it is the
    // held type that is sent.
    if (!SensorTypeMatches(type, held_.type)) {
      const char* format = type == kSensorFamilyFLQ  ? "SDISetSensorType didn't get a valid FLQ Sensor type (%c)"
                           : type == kSensorFamilyHX ? "SDISetSensorType didn't get a valid HX Sensor type (%c)"
                                                     : "SDISetSensorType didn't get a valid LQ3 Sensor type (%c)";
      LogMessage(log_, kLevel, kModule, format, static_cast<int>(type));
      return kErrNotUnderstood;
    }
    effective = held_.type;
  }
  // A type must travel as one character; anything wider would reach the
  // sensor as some other type.
  if (effective <= 0 || effective >= kSensorTypeInvalid) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorType didn't get a valid sensor type (%c)", static_cast<int>(type));
    return kErrArgumentRange;
  }

  char command[kSDITypeCommandSize];
  // "?X9 " followed by the character, "!" and the terminator fits the 8 bytes.
  std::snprintf(command, sizeof command, kSDIFormatWriteType, static_cast<int>(effective));
  char answer[kSDIAnswerBufferSize];
  const ResultCode r = Ask(command, answer, sizeof answer, "SDISetSensorType recieved error %i");
  if (r < 0) return r;
  // Any answer that contains "OK" confirms the write.
  if (Contains(answer, kSDIAnswerConfirmed)) {
    LogMessage(log_, kLevel, kModule, "SDISetSensorType successfully set sensor type to \"%c\"",
               static_cast<int>(effective));
    return kResultOK;
  }
  LogMessage(log_, kLevel, kModule, "SDISetSensorType could not set sensor type to \"%c\"", static_cast<int>(effective));
  return kErrNotUnderstood;
}

ResultCode Sdi12Sensor::StartLoader() {
  if (!device_) return kErrMissingArgument;
  // A sensor that starts its loader answers at once or not at all.
  const std::uint32_t savedAttempts = attempts_;
  const std::uint32_t savedTimeout = answerTimeoutMs_;
  attempts_ = kSDILoaderAttempts;
  answerTimeoutMs_ = kSDILoaderTimeoutMs;
  char answer[kSDIAnswerBufferSize];
  std::uint32_t size = sizeof answer;
  SendCommand(kSDICmdStartLoader, answer, &size, nullptr);
  attempts_ = savedAttempts;
  answerTimeoutMs_ = savedTimeout;

  // Only "No BSL" stops the hand-over; any other answer, and silence too, goes on to the switch.
  if (Contains(answer, kSDIAnswerNoLoader)) {
    LogMessage(log_, kLevel, kModule, "SDIInvokeZorvBSL: sensor reported a missing ZorvBSL");
    return kErrSDINoLoader;
  }
  // "]" makes the comm device pass bytes through to the sensor's line, and "P" then goes to the
  // loader, each followed by a 100 ms pause.
  WriteText(kSDILoaderSwitch);
  DelayMs(kSDILoaderSwitchDelayMs);
  WriteText(kSDILoaderStart);
  DelayMs(kSDILoaderSwitchDelayMs);
  return kResultOK;
}

// Returns kResultOK for "Code Good", kErrSDIFirmwareCorrupt for "Code Corrupt", and
// kErrSDIUndetermined for any other answer.
ResultCode Sdi12Sensor::CheckFirmware() {
  char answer[kSDIAnswerBufferSize];
  const ResultCode r = Ask(kSDICmdCheckFirmware, answer, sizeof answer, "SDICheckBinary recieved error %i");
  if (r < 0) return r;
  if (Contains(answer, kSDIAnswerCodeGood)) {
    LogMessage(log_, kLevel, kModule, "SDICheckBinary found good firmware");
    return kResultOK;
  }
  if (Contains(answer, kSDIAnswerCodeCorrupt)) {
    LogMessage(log_, kLevel, kModule, "SDICheckBinary found corrupt firmware");
    return kErrSDIFirmwareCorrupt;
  }
  LogMessage(log_, kLevel, kModule, "SDICheckBinary unable to check firmware");
  return kErrSDIUndetermined;
}

}  // namespace zorv
