// What zorv-pty-relay and a scripted peer in a Windows test say to each other
// over their TCP connection. Every message is a frame: one byte naming it, the
// length of what follows as four bytes (least significant first), then that
// many bytes.
//
//   relay -> peer  kFrameName  the port the code under test opens ("COM23")
//   peer -> relay  kFrameData  bytes for the code under test
//   relay -> peer  kFrameDone  the bytes of the last kFrameData are on the
//                              terminal's input, as a write to the master
//                              side would have put them
//   relay -> peer  kFrameData  bytes the code under test wrote
//
// Closing the connection hangs the terminal up: the relay closes its master
// side, and whoever holds the port sees its reads and writes fail.
#pragma once

#include <cstdint>

namespace zorvrelay {

inline constexpr char kFrameName = 'N';
inline constexpr char kFrameData = 'D';
inline constexpr char kFrameDone = 'A';
inline constexpr std::uint32_t kFrameHeaderSize = 5;
// Larger data frames are refused: nothing in the tests sends near this much.
inline constexpr std::uint32_t kFrameMaxPayload = 1u << 20;
// Where the relay's ports start: above COM16, so that the port list's probe
// of COM1..COM16 never meets them.
inline constexpr int kFirstRelayCom = 21;
inline constexpr int kRelayComCount = 40;
// The environment variable naming the relay, as HOST:PORT.
inline constexpr const char* kRelayEnv = "ZORV_PTY_RELAY";

inline void PutFrameHeader(char type, std::uint32_t length, unsigned char out[kFrameHeaderSize]) {
  out[0] = static_cast<unsigned char>(type);
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<unsigned char>(length >> (8 * i));
}

inline std::uint32_t FrameLength(const unsigned char header[kFrameHeaderSize]) {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(header[1 + i]) << (8 * i);
  return n;
}

}  // namespace zorvrelay
