// Sizes, time limits and codes of the serial port layer.
#pragma once

#include <cstdint>

namespace zorv {

inline constexpr std::uint32_t kSerialReadBufferSize = 2048;    // the text a wait gathers, zero-terminated
// Device paths on Linux (/dev/serial/by-id/...) run far past the short COM
// names of Windows, so the name field holds a whole path.
inline constexpr std::uint32_t kSerialPortNameKept = 255;       // characters of the name kept
inline constexpr std::uint32_t kSerialPortNameField = kSerialPortNameKept + 4;
inline constexpr std::uint32_t kSerialQueueSize = 2048;
inline constexpr std::uint32_t kSerialDefaultBaud = 9600;

inline constexpr std::uint32_t kSerialReadFirstByteMs = 100;    // a read waits this long for a first byte
inline constexpr std::uint32_t kSerialWriteMsPerByte = 10;
inline constexpr std::uint32_t kSerialWriteConstantMs = 100;
inline constexpr std::uint32_t kSerialReopenPauseMs = 100;      // after closing a port found open
inline constexpr std::uint32_t kSerialIdleReadsBeforeNap = 5;   // empty reads before a long wait naps
inline constexpr std::uint32_t kSerialLongWaitMs = 400;         // waits above this may nap
inline constexpr std::uint32_t kSerialNapMs = 200;              // ends early when bytes arrive
// Where the system cannot wait for input with a time limit (Windows without
// overlapped I/O), a nap looks at the input queue this often.
inline constexpr std::uint32_t kSerialReadablePollMs = 2;

// What SerialPort::Purge empties: the text a wait gathered, always, and the
// system's receive queue as well when asked.
enum class PurgeScope {
  kGatheredText = 0,
  kReceiveQueue = 1,
};

// The port list: fields of CommPortEntry and the limits of what the device
// database hands over. A longer text than these is read as no text at all.
inline constexpr std::uint32_t kCommPortNameChars = 24;
inline constexpr std::uint32_t kCommPortDescriptionChars = 64;
inline constexpr std::uint32_t kCommPortFriendlyNameChars = 64;    // read into 65 bytes
inline constexpr std::uint32_t kCommPortFriendlyNameWrite = 63;    // written from a 64-byte field
inline constexpr std::uint32_t kCommPortInstanceIdChars = 64;      // read into 65 bytes
inline constexpr std::uint32_t kCommPortPortNameReadChars = 31;    // read into 32 bytes
inline constexpr std::int32_t kCommPortListCapacity = 16;          // what the window keeps
inline constexpr int kCommPortLegacyCount = 16;                    // ports tried by probing

// The character a wait looks for is 7-bit and never the zero that ends the text.
inline constexpr unsigned char kSerialAwaitedMin = 1;
inline constexpr unsigned char kSerialAwaitedMax = 127;

}  // namespace zorv
