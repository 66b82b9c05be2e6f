// Where the updater keeps its files, and which serial ports the machine has.
#pragma once

#include <string>
#include <vector>

namespace zorv {

// The user's data folder + "Zorvane/ZorvBSL" (created when missing); the
// program's own folder when there is none.
std::string DefaultDataFolder();

// Serial device paths present on this machine, USB adapters first.
std::vector<std::string> ListSerialPorts();

}  // namespace zorv
