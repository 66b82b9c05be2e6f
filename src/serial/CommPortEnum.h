// The list of serial ports the user picks from: names for Open, descriptions
// for the user, busy marks. The system's device database is reached through
// DeviceDatabase, so that the list's rules can be exercised with any database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SerialConstants.h"
#include "ResultCodes.h"

namespace zorv {

class SerialPort;

struct CommPortEntry {
  std::array<char, zorv::kCommPortNameChars + 1> name{};                // what Open receives
  std::array<char, zorv::kCommPortDescriptionChars + 1> description{};  // what the user sees
  std::int32_t portNumber = 0;
  std::uint8_t busy = 0;  // could not be opened for exclusive use while the list was built
};

// One device of the ports class as the database holds it. A field the
// database cannot give is empty (optional) or, for the port name, "".
struct PortDevice {
  std::string portName;                     // "COM5", or a device path
  std::optional<std::string> friendlyName;  // e.g. "USB Serial Port (COM5)"
  std::optional<std::string> instanceId;    // e.g. USB\VID_0403&PID_5C27\ZORVANE_LNK[07]
  std::string handle;                       // the database's own key for write-back
};

enum class ProbeResult { Absent, Free, Busy };

struct LegacyPort {
  std::string name;
  std::int32_t portNumber = 0;
};

class DeviceDatabase {
 public:
  virtual ~DeviceDatabase() = default;
  // False when there is no database on this system: the list then comes from
  // probing alone.
  virtual bool Available() = 0;
  // The present devices of the ports class in the database's own order;
  // false when the database cannot be read.
  virtual bool ListPorts(std::vector<PortDevice>* devices) = 0;
  // Gives the device a new friendly name in the system's own lists; false
  // when the system refuses.
  virtual bool WriteFriendlyName(const PortDevice& device, const std::string& friendlyName) = 0;
  // True when another program holds the port.
  virtual bool PortBusy(const std::string& name) = 0;
  // The index-th (0 .. kCommPortLegacyCount-1) of the fixed ports probing tries.
  virtual LegacyPort LegacyPortAt(int index) = 0;
  // Whether a port of this name is there, and free or held.
  virtual ProbeResult ProbePort(const std::string& name) = 0;
  // The serial ports the system itself knows by name, found outside the
  // database: a port whose driver never entered it there (a virtual or
  // mapped port) still has its name. In any order, possibly twice.
  virtual std::vector<std::string> KnownPortNames() = 0;
};

// This system's database. extraPorts are device paths listed after the
// database's own ports (for example a simulator's pseudo-terminal, which the
// database does not know); each gets the same busy test as the others.
std::unique_ptr<DeviceDatabase> MakeSystemDeviceDatabase(std::vector<std::string> extraPorts = {});

// The busy test every database built on the serial backend uses: the port
// cannot be opened for exclusive use right now. It is let go at once and its
// line settings are left alone.
bool CommPortHeldElsewhere(const std::string& name);

// Fills entries[0 .. *count-1] (capacity on entry, ports found on return) and
// clears the rest of the capacity. port is used only for its log and may be
// null or closed. forceProbe adds the fixed legacy ports the database missed.
// When the database lists no port, the ports the system knows by name stand
// in for it, described as ports without a name of their own.
// Returns kErrMissingArgument, kErrArgumentRange (capacity below 1) or
// kErrOutOfMemory; otherwise the number of ports the database (or the
// system's names in its place) gave, or 1 when the database was not asked or
// probing added a port.
ResultCode CommPortEnum(SerialPort* port, CommPortEntry* entries, std::int32_t* count, bool forceProbe,
                        zorv::DeviceDatabase& database);
// The same over this system's database.
ResultCode CommPortEnum(SerialPort* port, CommPortEntry* entries, std::int32_t* count, bool forceProbe);

}  // namespace zorv
