// Sizes, time limits and codes of the serial port layer.
#pragma once

#include <cstdint>

namespace zorv {

inline constexpr std::uint32_t kSerialReadBufferSize = 2048;    // gReadBuffer, zero-terminated
inline constexpr std::uint32_t kSerialPortNameKept = 64;        // characters of the name kept
inline constexpr std::uint32_t kSerialPortNameField = 68;
inline constexpr std::uint32_t kSerialQueueSize = 2048;
inline constexpr std::uint32_t kSerialDefaultBaud = 9600;

inline constexpr std::uint32_t kSerialReadFirstByteMs = 100;    // a read waits this long for a first byte
inline constexpr std::uint32_t kSerialWriteMsPerByte = 10;
inline constexpr std::uint32_t kSerialWriteConstantMs = 100;
inline constexpr std::uint32_t kSerialReopenPauseMs = 100;      // after closing a port found open
inline constexpr std::uint32_t kSerialIdleReadsBeforeNap = 5;   // empty reads before a long wait naps
inline constexpr std::uint32_t kSerialLongWaitMs = 400;         // waits above this may nap
inline constexpr std::uint32_t kSerialNapMs = 200;

inline constexpr std::uint32_t kDelayPumpThresholdMs = 170;     // from here on DelayMs pumps messages

inline constexpr int kPurgeReceiveQueue = 1;

}  // namespace zorv
