// Limits, time spans and sizes of the comm device command layer, and of the
// instrument connection built on it.
#pragma once

#include <cstdint>

#include "SerialConstants.h"
#include "ResultCodes.h"

namespace zorv {

// The result codes of this layer and of the settings file are in the
// catalogue, ResultCodes.h.

// The comm device's commands, each ended by its carriage return, and the
// words of its answers.
inline constexpr const char* kCmdGetVersion = "get -ver\r";
inline constexpr const char* kCmdShow = "show\r";
inline constexpr const char* kCmdGetBattery = "get -batt\r";
inline constexpr const char* kCmdGetHardwareRevision = "get -hver\r";
inline constexpr const char* kAnswerRefused = "ERROR";
inline constexpr const char* kAnswerUnsupported = "Unsupported";
inline constexpr char kAnswerUnknownCommand = '?';
inline constexpr const char* kAnswerEmpty = "\r\r>";  // a line end and the prompt, nothing else

// Buffers owned by the command layer.
inline constexpr std::uint32_t kAnswerBufferSize = 2049;     // answer text and its terminator
inline constexpr std::uint32_t kExchangeReadCapacity = 2048; // what one exchange reads at most
inline constexpr std::uint32_t kVerAnswerSize = 32;
inline constexpr std::uint32_t kShowAnswerSize = 180;
inline constexpr std::uint32_t kBatteryAnswerSize = 32;
inline constexpr std::uint32_t kHardwareRevisionAnswerSize = 32;  // characters of "get -hver"'s answer read at most, terminator included

// Field sizes of the records, terminator included.
inline constexpr std::uint32_t kLinkPortNameField = kSerialPortNameKept + 1;  // as long as the serial port keeps
inline constexpr std::uint32_t kLinkDeviceNameField = 9;
inline constexpr std::uint32_t kSettingsDeviceNameField = 9;
inline constexpr std::uint32_t kSettingsSerialNumberField = 16;
inline constexpr std::uint32_t kSettingsVersionTextField = 21;

// Link options.
inline constexpr std::uint32_t kDefaultSerialTries = 3;
inline constexpr std::uint32_t kDefaultRadioTries = 5;
inline constexpr std::uint32_t kMaxTries = 12;
inline constexpr int kMaxTraceMode = 3;
inline constexpr std::uint32_t kMaxExtraWaitMs = 30000;

// The kinds of link a LinkRecord can name. Only the direct serial link is
// this updater's; the others belong to the maker's other products and are
// refused (a radio link by a code of its own, LinkKind::kRadio).
enum class LinkKind : std::uint8_t {
  kNone = 0,  // in the link's own copy: not connected
  kSerial = 10,
  kOther20 = 20,
  kRadio = 30,
  kOther40 = 40,
  kOther100 = 100,
  kOther110 = 110,
  kOther120 = 120,
};

// What ConfigureLink does with the options it is given.
enum class LinkOptionsAccess {
  kRead = 0,   // copies the options in force into them
  kStore = 1,  // checks and stores them
};

// Whether ReadVersion, finding an old TR7, goes on to read its "show" answer.
enum class OldTr7Show {
  kRead = 0,
  kSkip = 1,
};

// Baud indexes.
inline constexpr std::int8_t kBaudIndexDefault = 0;
inline constexpr std::int8_t kBaudIndex9600 = 2;
inline constexpr std::uint32_t kLinkBaud = 9600;

// The DeviceSettings mode (it only reads) and the bits of the present set /
// mask.
enum class SettingsAccess {
  kGet = 0,
};
inline constexpr std::uint32_t kSetDeviceName = 1u << 0;
inline constexpr std::uint32_t kSetBit1 = 1u << 1;
inline constexpr std::uint32_t kSetTypeVersion = 1u << 2;
inline constexpr std::uint32_t kSetWakeInterval = 1u << 4;
inline constexpr std::uint32_t kSetRadioMode = 1u << 9;
inline constexpr std::uint32_t kShowRemoves =
    kSetDeviceName | kSetBit1 | kSetTypeVersion | kSetWakeInterval | kSetRadioMode;
inline constexpr std::uint32_t kShowObtains = kSetDeviceName | kSetTypeVersion | kSetWakeInterval | kSetRadioMode;

// Time spans, milliseconds.
inline constexpr std::uint32_t kSilentAttemptPauseMs = 50;
inline constexpr std::uint32_t kVerTimeLimitMs = 360;
inline constexpr std::uint32_t kVerRetryPauseMs = 360;
inline constexpr std::uint32_t kLoaderWaitingPauseMs = 3000;
inline constexpr std::uint32_t kShowTimeLimitMs = 1100;
inline constexpr std::uint32_t kSettingsRetryPauseMs = 100;
inline constexpr std::uint32_t kBatteryTimeLimitMs = 2000;
inline constexpr std::uint32_t kDisconnectPauseMs = 100;
inline constexpr std::uint32_t kHardwareRevisionTimeLimitMs = 1100;

// ReadVersion passes beyond the tries in force, and blank answers it puts up with.
inline constexpr std::uint32_t kVerExtraPasses = 3;
inline constexpr std::uint32_t kVerMaxBlankAnswers = 3;
inline constexpr std::int32_t kMinShowVersion = 110;   // "show" identification needs firmware 1.10

inline constexpr char kPrompt = '>';
// The hardware revision of a device whose answer names none.
inline constexpr char kNoHardwareRevision = ' ';

// Single control bytes: the comm device switches on them without an answer.
inline constexpr char kControlSdiMode = '[';       // SDI-12 commands to the sensor
inline constexpr char kControlTransparent = ']';   // bytes pass through to the sensor's loader
inline constexpr char kControlCommandMode = '`';   // the device's own commands again
// After a command-mode byte sent at connection: the time the device takes to
// leave pass-through before it reads a command line.
inline constexpr std::uint32_t kCommandModeSettleMs = 50;

}  // namespace zorv
