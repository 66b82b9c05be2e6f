/*
 * Finds the folder the updater keeps its files in and lists the machine's serial ports for
 * display. DefaultDataFolder tries the user's data base joined with the maker and program names,
 * then the program's own folder, then the current folder. ListSerialPorts fills a buffer through
 * CommPortEnum and shrinks it to the count reported.
 */
#include "AppPaths.h"

#include "AppConstants.h"
#include "Files.h"
#include "Platform.h"

namespace zorv {

namespace {
// Joined one by one, so each platform writes its own separator between them.
constexpr const char* kDataMaker = "Zorvane";
constexpr const char* kDataProgram = "ZorvBSL";
}  // namespace

std::string DefaultDataFolder() {
  const std::string base = platform::UserDataBase();
  if (!base.empty()) {
    const std::string folder = files::Join(files::Join(base, kDataMaker), kDataProgram);
    if (!files::MakeFolders(folder)) return folder;
  }
  // Next comes the program's own folder, and the current folder only when that is empty too.
  const std::string self = platform::ProgramFolder();
  return self.empty() ? files::CurrentFolder() : self;
}

std::vector<CommPortEntry> ListSerialPorts(bool findAllComms) {
  std::vector<CommPortEntry> ports(static_cast<std::size_t>(kPortListingCapacity));
  std::int32_t count = kPortListingCapacity;
  // A negative result from CommPortEnum gives an empty list, not an error.
  if (CommPortEnum(nullptr, ports.data(), &count, findAllComms) < 0) count = 0;
  ports.resize(static_cast<std::size_t>(count));
  return ports;
}

std::string PortDescription(const CommPortEntry& entry) {
  const std::string name = entry.name.data();
  std::string description = entry.description.data();
  if (description == name) description.clear();
  // With name "COM3", "COM3 USB Serial" gives "USB Serial" and a bare "COM3" gives "".
  if (description.rfind(name + " ", 0) == 0) description.erase(0, name.size() + 1);
  return description;
}

std::string PortListLine(const CommPortEntry& entry) {
  const std::string description = PortDescription(entry);
  return description.empty() ? std::string(entry.name.data()) : std::string(entry.name.data()) + " " + description;
}

}  // namespace zorv
