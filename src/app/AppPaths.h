// Where the updater keeps its files, and which serial ports the machine has.
#pragma once

#include <string>
#include <vector>

#include "CommPortEnum.h"

namespace zorv {

// The user's data folder + "Zorvane/ZorvBSL" (created when missing); the
// program's own folder when there is none or it cannot be made. The window
// and zorvbsl-cli both keep their files here.
std::string DefaultDataFolder();

// The serial ports as the window lists them (CommPortEnum), with room for
// more than the window keeps.
std::vector<CommPortEntry> ListSerialPorts(bool findAllComms = false);

// What a port's description says beside its name (the name it starts with
// left out); empty when it says nothing more.
std::string PortDescription(const CommPortEntry& entry);

// One line per port for scripts and people: the name first, as a word of its
// own, then the description without the name it starts with.
std::string PortListLine(const CommPortEntry& entry);

}  // namespace zorv
