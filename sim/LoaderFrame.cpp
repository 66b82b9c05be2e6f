/*
 * Builds and checks the bootstrap loader's frames. FrameChecksum adds a seed to the byte codes of
 * the command character and payload, BuildFrame appends the dot and the checksum in four
 * upper-case hex digits, and ParseFrame checks a received line the same way and splits it back
 * into command and payload.
 */
#include "LoaderFrame.h"

#include <cstdio>

#include "HexDigits.h"
#include "SimConstants.h"

namespace zorvsim {

namespace {
// The computer writes "%04X": anything else is line damage.
int UpperHex(char c) { return c >= 'a' && c <= 'f' ? -1 : zorv::HexDigitValue(c); }
}  // namespace

bool IsLoaderCommand(char c) { return c == '@' || c == 'W' || c == 'X' || c == 'V'; }

std::uint16_t FrameChecksum(std::string_view commandAndPayload) {
  std::uint32_t sum = kChecksumSeed;
  for (unsigned char c : commandAndPayload) sum += c;
  // The remainder is below 65535, so it fits the sixteen bits returned and the four hex digits
  // written.
  return static_cast<std::uint16_t>(sum % kChecksumModulo);
}

std::string BuildFrame(char command, std::string_view payload) {
  std::string frame(1, command);
  frame.append(payload);
  char tail[16];
  std::snprintf(tail, sizeof tail, ".%04X\r", FrameChecksum(frame));
  return frame + tail;
}

FrameCheck ParseFrame(std::string_view line, Frame* frame) {
  const std::size_t tail = kChecksumDigits + 1;
  // Requiring more than the tail guarantees at least the command character before the dot, so
  // body[0] below always exists.
  bool shaped = line.size() > tail && line[line.size() - tail] == '.';
  std::uint32_t given = 0;
  for (std::size_t i = line.size() - kChecksumDigits; shaped && i < line.size(); ++i) {
    const int v = UpperHex(line[i]);
    if (v < 0) shaped = false;
    given = given * 16 + static_cast<std::uint32_t>(v < 0 ? 0 : v);
  }
  // A broken ending on a line that starts like a loader command counts as a damaged frame, not
  // stray text.
  if (!shaped) return !line.empty() && IsLoaderCommand(line[0]) ? FrameCheck::Malformed : FrameCheck::NotAFrame;
  const std::string_view body = line.substr(0, line.size() - tail);
  if (FrameChecksum(body) != given) return FrameCheck::BadChecksum;
  if (frame) {
    frame->command = body[0];
    frame->payload.assign(body.substr(1));
  }
  return FrameCheck::Ok;
}

}  // namespace zorvsim
