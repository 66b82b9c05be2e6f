#include "CommPortEnum.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "SerialBackend.h"
#include "LogFile.h"
#include "SerialPort.h"

namespace zorv {

namespace {

constexpr const char* kEnumTag = "CommPortEnum";
constexpr std::string_view kBusyMark = " (busy)";
constexpr std::string_view kPlainDescription = "Communications Port";
constexpr std::string_view kWindowsPortPrefix = "COM";
constexpr std::string_view kPortInFriendlyName = "(COM";
constexpr std::string_view kMakerAdapter = "Zorvane USB";
constexpr std::string_view kLnkProductTail = "PID_5C27\\";
constexpr std::string_view kLnkSerialMark = "ZORVANE_LNK";
constexpr std::string_view kLnkName = "Zorvane LNK";
constexpr std::string_view kRadioModemMarks[] = {"MaxStream PKG-U", "Digi PKG-U"};
constexpr std::string_view kRadioModemName = "Zorvane USB Tz2";

template <std::size_t N>
void CopyField(std::array<char, N>& field, std::string_view text) {
  field.fill('\0');
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field.data(), text.data(), n);
}

std::string Cut(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The decimal number at text[from], saturated rather than overflowing.
std::int32_t NumberAt(std::string_view text, std::size_t from) {
  std::int64_t n = 0;
  for (std::size_t i = from; i < text.size() && IsDigit(text[i]); ++i) {
    n = std::min<std::int64_t>(n * 10 + (text[i] - '0'), INT32_MAX);
  }
  return static_cast<std::int32_t>(n);
}

// A port the list can hold: "COMn..." as the Windows database names ports, or
// a device path, numbered by the digits it ends in (ttyUSB3 is 3). A name
// that does not fit the entry is refused: cut short it would open another
// device.
bool TakePortName(const std::string& name, std::int32_t* number) {
  if (name.size() > kCommPortPortNameReadChars || name.size() > kCommPortNameChars) return false;
  if (name.size() > kWindowsPortPrefix.size() && name.compare(0, kWindowsPortPrefix.size(), kWindowsPortPrefix) == 0 &&
      IsDigit(name[kWindowsPortPrefix.size()])) {
    *number = NumberAt(name, kWindowsPortPrefix.size());
    return true;
  }
  if (name.size() > 1 && name[0] == '/') {
    std::size_t first = name.size();
    while (first > 0 && IsDigit(name[first - 1])) --first;
    *number = NumberAt(name, first);
    return true;
  }
  return false;
}

// A text longer than its buffer does not come back at all.
std::optional<std::string> Fitting(const std::optional<std::string>& text, std::size_t limit) {
  if (!text || text->size() > limit) return std::nullopt;
  return text;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The maker's LNK cable gets a name of its own, in our list and in the
// system's, so that the user can tell it from any other USB adapter.
void NameLnkCable(DeviceDatabase& db, const PortDevice& device, const std::string& name, std::string* description,
                  LogFile* log) {
  const auto id = Fitting(device.instanceId, kCommPortInstanceIdChars);
  if (!id) return;
  const std::size_t product = id->find(kLnkProductTail);
  if (product == std::string::npos) return;
  const std::string tail = id->substr(product + kLnkProductTail.size());
  if (!Contains(tail, kLnkSerialMark)) return;
  std::string friendly;
  const std::size_t bracket = tail.find('[');
  if (bracket != std::string::npos) {
    const std::string tag = tail.substr(bracket);
    *description = name + " " + std::string(kLnkName) + " " + tag;
    friendly = std::string(kLnkName) + " " + tag + " (" + name + ")";
  } else {
    *description = name + " " + std::string(kLnkName);
    friendly = std::string(kLnkName) + " (" + name + ")";
  }
  // Without the rights to rename the device it keeps its old name there;
  // our own list shows the cable by its name either way.
  if (!db.WriteFriendlyName(device, Cut(friendly, kCommPortFriendlyNameWrite))) {
    LogMessage(log, kLogDetail, kEnumTag, "could not rename %s in the device database", name.c_str());
  }
}

std::int32_t QueryDatabase(DeviceDatabase& db, CommPortEntry* work, std::int32_t capacity, LogFile* log) {
  std::vector<PortDevice> devices;
  if (!db.ListPorts(&devices)) {
    LogMessage(log, kLogDetail, kEnumTag, "the device database could not be read");
    return 0;
  }
  std::int32_t found = 0;
  for (const PortDevice& device : devices) {
    if (found >= capacity) break;
    std::int32_t number = 0;
    if (!TakePortName(device.portName, &number)) continue;
    const std::string& name = device.portName;
    std::string description;
    const auto friendlyName = Fitting(device.friendlyName, kCommPortFriendlyNameChars);
    if (!friendlyName) {
      description = name + " " + std::string(kPlainDescription);
    } else {
      // "USB Serial Port (COM5)" would say the port twice after its name.
      std::string cut = *friendlyName;
      const std::size_t at = cut.find(kPortInFriendlyName);
      if (at != std::string::npos) cut.resize(at > 0 ? at - 1 : 0);
      description = name + " " + cut;
      if (Contains(cut, kMakerAdapter)) NameLnkCable(db, device, name, &description, log);
    }
    CommPortEntry& e = work[found++];
    CopyField(e.name, name);
    CopyField(e.description, Cut(description, kCommPortDescriptionChars));
    e.portNumber = number;
  }
  return found;
}

// Ascending port numbers; of entries sharing a number, the one the database
// gave first ends up last.
void SortInto(const CommPortEntry* work, std::int32_t found, CommPortEntry* entries) {
  std::vector<bool> taken(static_cast<std::size_t>(found), false);
  for (std::int32_t place = found - 1; place >= 0; --place) {
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < found; ++i) {
      if (!taken[i] && (best < 0 || work[i].portNumber > work[best].portNumber)) best = i;
    }
    taken[best] = true;
    entries[place].name = work[best].name;
    entries[place].description = work[best].description;
    entries[place].portNumber = work[best].portNumber;
  }
}

void MarkBusy(CommPortEntry& e) {
  std::string description(e.description.data());
  description += kBusyMark;
  CopyField(e.description, Cut(description, kCommPortDescriptionChars));
  e.busy = 1;
}

bool Listed(const CommPortEntry* entries, std::int32_t n, const std::string& name) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (name == entries[i].name.data()) return true;
  }
  return false;
}

// Stands in for a database that lists no port: wine's mapped ports, and
// those of some virtual port drivers, are never entered there, yet the
// system opens them by name. Nothing more than the name is known of them.
// Absent names are left out, so a stale name does not read as a held port.
std::int32_t ListKnownPorts(DeviceDatabase& db, CommPortEntry* entries, std::int32_t capacity, LogFile* log) {
  struct Known {
    std::string name;
    std::int32_t number;
  };
  std::vector<Known> known;
  for (const std::string& name : db.KnownPortNames()) {
    std::int32_t number = 0;
    if (!TakePortName(name, &number)) continue;
    if (std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.name == name; })) continue;
    known.push_back({name, number});
  }
  // A system with no register of names besides its database says nothing.
  if (known.empty()) return 0;
  std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.number < b.number; });
  std::int32_t n = 0;
  for (const Known& k : known) {
    if (n >= capacity) break;
    const ProbeResult found = db.ProbePort(k.name);
    if (found == ProbeResult::Absent) continue;
    CommPortEntry& e = entries[n++];
    CopyField(e.name, k.name);
    CopyField(e.description, k.name + " " + std::string(kPlainDescription));
    e.portNumber = k.number;
    if (found == ProbeResult::Busy) MarkBusy(e);
  }
  LogMessage(log, kLogDetail, kEnumTag,
             "the device database lists no port: %d of the %d port names the system knows lead to a port",
             static_cast<int>(n), static_cast<int>(known.size()));
  return n;
}

}  // namespace

bool CommPortHeldElsewhere(const std::string& name) { return port::TryExclusive(name.c_str()) != 0; }

ResultCode CommPortEnum(SerialPort* port, CommPortEntry* entries, std::int32_t* count, bool forceProbe,
                        DeviceDatabase& db) {
  if (!entries || !count) return kErrMissingArgument;
  if (*count < 1) return kErrArgumentRange;
  const std::int32_t capacity = *count;
  LogFile* log = port ? port->Log() : nullptr;
  std::unique_ptr<CommPortEntry[]> work(new (std::nothrow) CommPortEntry[static_cast<std::size_t>(capacity)]());
  if (!work) return kErrOutOfMemory;
  std::fill(entries, entries + capacity, CommPortEntry{});
  *count = 0;

  ResultCode result = kResultOK;
  bool probe = true;
  std::int32_t n = 0;
  const bool askedDatabase = db.Available();
  if (askedDatabase) {
    n = QueryDatabase(db, work.get(), capacity, log);
    result = n;
    probe = forceProbe;
  } else {
    LogMessage(log, kLogDetail, kEnumTag, "no device database: probing the ports");
  }
  SortInto(work.get(), n, entries);

  for (std::int32_t i = 0; i < n; ++i) {
    if (db.PortBusy(entries[i].name.data())) MarkBusy(entries[i]);
  }
  if (askedDatabase && n == 0) {
    n = ListKnownPorts(db, entries, capacity, log);
    result = n;
  }

  for (int index = 0; probe && index < kCommPortLegacyCount && n < capacity; ++index) {
    const LegacyPort legacy = db.LegacyPortAt(index);
    if (legacy.name.empty() || legacy.name.size() > kCommPortNameChars || Listed(entries, n, legacy.name)) continue;
    const ProbeResult found = db.ProbePort(legacy.name);
    if (found == ProbeResult::Absent) continue;
    CommPortEntry& e = entries[n++];
    CopyField(e.name, legacy.name);
    CopyField(e.description, legacy.name + " " + std::string(kPlainDescription));
    e.portNumber = legacy.portNumber;
    if (found == ProbeResult::Busy) MarkBusy(e);
    result = kResultOK;
  }

  // The radio modem's USB adapter shows under the name our users know it by.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::string_view description(entries[i].description.data());
    for (std::string_view mark : kRadioModemMarks) {
      if (!Contains(description, mark)) continue;
      CopyField(entries[i].description,
                Cut(std::string(entries[i].name.data()) + " " + std::string(kRadioModemName), kCommPortDescriptionChars));
      break;
    }
  }

  for (std::int32_t i = 0; i < n; ++i) {
    LogMessage(log, kLogDetail, kEnumTag, "%s: %s", entries[i].name.data(), entries[i].description.data());
  }
  LogMessage(log, kLogDetail, kEnumTag, "%d ports listed", static_cast<int>(n));
  *count = n;
  return result;
}

ResultCode CommPortEnum(SerialPort* port, CommPortEntry* entries, std::int32_t* count, bool forceProbe) {
  // Checked before the database is opened, so that a bad call costs nothing.
  if (!entries || !count) return kErrMissingArgument;
  if (*count < 1) return kErrArgumentRange;
  auto db = MakeSystemDeviceDatabase();
  return CommPortEnum(port, entries, count, forceProbe, *db);
}

}  // namespace zorv
