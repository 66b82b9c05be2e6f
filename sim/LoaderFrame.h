// Frames of the sensor's bootstrap loader: a command character, its payload,
// "." and four upper-case hex digits of checksum, a carriage return. The
// checksum is 46 (the code of ".") plus the codes of the command character and
// the payload, modulo 65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvsim {

std::uint16_t FrameChecksum(std::string_view commandAndPayload);

// The whole frame as the computer sends it, carriage return included.
std::string BuildFrame(char command, std::string_view payload);

enum class FrameCheck {
  Ok,
  NotAFrame,    // no frame shape and no loader command character: a stray line
  Malformed,    // a loader command character but no ".XXXX" ending
  BadChecksum,
};

struct Frame {
  char command = 0;
  std::string payload;
};

// line is what came before the carriage return.
FrameCheck ParseFrame(std::string_view line, Frame* frame);

bool IsLoaderCommand(char c);

}  // namespace zorvsim
