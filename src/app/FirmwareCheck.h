// Whether a firmware file is the right one, before it goes into a sensor:
// what an update would make of it (InspectFirmwareFile), and whether the
// update would take it or refuse it, with the same result code and the same
// message. Plain text, no toolkit: zorvbsl-cli prints it, and the window can
// show it before it opens a file.
#pragma once

#include <string>

#include "FirmwareInspection.h"
#include "ResultCodes.h"

namespace zorv {

struct FirmwareVerdict {
  bool accepted = false;
  ResultCode code = kResultNothing;
  std::string name;  // the code's name, or the system's words for a file that cannot be read
  // The message an update would show when it refuses the file; empty when
  // it takes it.
  std::string caption;
  std::string message;
  std::string line;  // the verdict on one line
};

struct FirmwareFileCheck {
  FirmwareInspection inspection;
  // What the update's messages call the instrument once the file is loaded.
  std::string productName;
  FirmwareVerdict verdict;
};

// Checks the file at path as an update would load and send it, with an
// image of heldType held (the carried image's type in zorvbsl-cli) and the
// program's caption for the messages.
FirmwareFileCheck CheckFirmwareFile(const std::string& path, InstrumentType heldType, const std::string& caption);

// The check for a person: the segments and where each piece goes, the "@"
// and "W" commands, what is left out or cut, the vector words, the
// instrument the name names, the flash the erase clears and whether the
// image covers it, and the verdict last. Lines end in "\n".
std::string FirmwareCheckText(const FirmwareFileCheck& check);

// 0x08000-style address text: "0x" and at least four upper-case hex digits.
std::string AddressText(std::uint32_t address);

}  // namespace zorv
