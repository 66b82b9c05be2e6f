// What the benchmarks of a whole paced update share: their command line
// ("[--baud N] [MS ...]", the loader's programming time per "W" frame) and
// the paced simulator carrying the image they update with.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ZorvSim.h"

namespace zorvbench {

inline constexpr std::uint32_t kLowestBaud = 300;

// False for a command line that is not "[--baud N>=300] [MS ...]"; settings
// stays empty when no MS is given.
inline bool ParsePacedArguments(int argc, char** argv, std::uint32_t* baud, std::vector<std::uint32_t>* settings) {
  *baud = zorvsim::kDefaultBaud;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
      *baud = static_cast<std::uint32_t>(std::strtoul(argv[++i], &end, 10));
      if (*end || *baud < kLowestBaud) return false;
    } else {
      const unsigned long ms = std::strtoul(argv[i], &end, 10);
      if (*end || argv[i][0] == '-' || ms > zorvsim::kProgramMsPerFrameMax) return false;
      settings->push_back(static_cast<std::uint32_t>(ms));
    }
  }
  return true;
}

// A started simulator at baud with programMs per frame and the carried
// image, or null with *why set.
inline std::unique_ptr<zorvsim::Simulator> StartPacedSimulator(std::uint32_t programMs, std::uint32_t baud,
                                                              std::string* why) {
  zorvsim::SimOptions o;
  if (!zorvsim::UseCarriedImage(&o)) {
    *why = "the simulator was built without the carried image";
    return nullptr;
  }
  o.paced = true;
  o.baud = baud;
  o.programMsPerFrame = programMs;
  auto sim = std::make_unique<zorvsim::Simulator>(o);
  if (!sim->Start()) {
    *why = sim->Error();
    return nullptr;
  }
  return sim;
}

}  // namespace zorvbench
