// The port list's rules over a database whose contents each case sets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CommPortEnum.h"

using namespace zorv;

namespace {

// One row of the fake database. portName also serves as the handle that ListPorts hands out and
// that WriteFriendlyName and PortBusy match on. A nullopt friendlyName or instanceId stands for a
// value the database cannot give. busy is what PortBusy answers for this port.
struct FakeDevice {
  std::string portName;
  std::optional<std::string> friendlyName = std::nullopt;
  std::optional<std::string> instanceId = std::nullopt;
  bool busy = false;
};

// A database as the cases describe it. Legacy ports are COM1..COM16; a port
// not in `legacy` is absent, whether probing or a name the system knows
// (`known`) leads to it. A successful write-back renames the device, as the
// system would, so later lists read the new name.
class FakeDatabase : public DeviceDatabase {
 public:
  // Returned by Available(). The rows with false expect only probing to list ports, even without
  // force, and expect the names the system knows to go unused.
  bool available = true;
  // When false, ListPorts clears the output and fails, so the enumerator sees no devices at all.
  bool readable = true;
  // When false, WriteFriendlyName still records the attempt in writes before it fails, so a
  // refused rename can be counted.
  bool writable = true;
  std::vector<FakeDevice> devices;
  // Probe answers by port name. A name missing from the map probes as Absent, and PortBusy falls
  // back to it for ports outside devices.
  std::map<std::string, ProbeResult> legacy;
  // Returned unchanged by KnownPortNames. Some rows put duplicates and non-port names here, so the
  // enumerator has to do its own filtering and de-duplication.
  std::vector<std::string> known;
  std::vector<std::pair<std::string, std::string>> writes;  // port, friendly name
  // Each ProbePort call is appended here in call order, so tests can check what was probed and in
  // what sequence.
  std::vector<std::string> probed;
  // Counts KnownPortNames calls, so a test can check whether the enumerator asked for the system's
  // names at all.
  int knownAsked = 0;

  bool Available() override { return available; }
  // The output is cleared before the readable check, so a failed read also leaves an empty list.
  bool ListPorts(std::vector<PortDevice>* out) override {
    out->clear();
    if (!readable) return false;
    for (const FakeDevice& d : devices) out->push_back(PortDevice{d.portName, d.friendlyName, d.instanceId, d.portName});
    return true;
  }
  // The attempt is logged first. On success the matching device's friendlyName is replaced, so the
  // next ListPorts reads the new name, just as a rename would show after a real write-back.
  bool WriteFriendlyName(const PortDevice& device, const std::string& name) override {
    writes.emplace_back(device.handle, name);
    if (!writable) return false;
    for (FakeDevice& d : devices) {
      if (d.portName == device.handle) d.friendlyName = name;
    }
    return true;
  }
  // Devices take precedence. Otherwise the port is busy only if legacy maps it to Busy, and the
  // count check keeps operator[] from inserting entries.
  bool PortBusy(const std::string& name) override {
    for (const FakeDevice& d : devices) {
      if (d.portName == name) return d.busy;
    }
    return legacy.count(name) && legacy[name] == ProbeResult::Busy;
  }
  // Index i maps to name "COM(i+1)" with number i+1, so probing indices 0 to 15 covers COM1 to
  // COM16.
  LegacyPort LegacyPortAt(int index) override { return {"COM" + std::to_string(index + 1), index + 1}; }
  ProbeResult ProbePort(const std::string& name) override {
    probed.push_back(name);
    const auto it = legacy.find(name);
    return it == legacy.end() ? ProbeResult::Absent : it->second;
  }
  std::vector<std::string> KnownPortNames() override {
    ++knownAsked;
    return known;
  }
};

// What one listed entry should show: the port name, the full description text, and the busy flag.
struct Expected {
  std::string name;
  std::string description;
  bool busy = false;
};

// raw keeps the whole caller array, including the slots past the returned count, so the test can
// check that those slots were cleared.
struct Listing {
  ResultCode result = 0;
  std::vector<Expected> entries;
  std::vector<CommPortEntry> raw;
};

// Every slot is pre-filled with 'x' text, portNumber 99 and busy 1, so any slot the enumerator
// fails to clear still shows those values.
Listing Enumerate(FakeDatabase& db, std::int32_t capacity, bool force) {
  Listing l;
  l.raw.resize(static_cast<std::size_t>(capacity));
  // Whatever the caller's array held before must not show through.
  for (auto& e : l.raw) {
    e.name.fill('x');
    e.description.fill('x');
    e.portNumber = 99;
    e.busy = 1;
  }
  // count is in-out: it goes in as the array capacity and comes back as the number of entries
  // written.
  std::int32_t count = capacity;
  l.result = CommPortEnum(nullptr, l.raw.data(), &count, force, db);
  for (std::int32_t i = 0; i < count; ++i) {
    const CommPortEntry& e = l.raw[i];
    // name and description are read as C strings, which relies on the enumerator writing a
    // terminator inside each fixed array.
    l.entries.push_back({e.name.data(), e.description.data(), e.busy != 0});
  }
  return l;
}

// One table row. result is checked separately from entries, and some rows expect a return value
// that differs from the number of entries listed. The last three fields have defaults, so earlier
// rows can leave them out.
struct Case {
  const char* title;
  std::vector<FakeDevice> devices;
  std::map<std::string, ProbeResult> legacy;
  std::int32_t capacity;
  bool force;
  ResultCode result;
  std::vector<Expected> entries;
  bool available = true;
  bool readable = true;
  std::vector<std::string> known = {};
};

// 70 characters, longer than the 64-character description. As a friendly name, and as the tag
// inside an instance id, it makes the table expect the plain fallback text.
const std::string k70(70, 'A');

// Example from the 64-character row: "COM1 " (5) plus 55 'b' gives 60, so " (busy)" is cut to "
// (bu" to reach 64, and the busy flag still stays set. For COM2, 5 plus 64 'c' gives 69, which is
// cut to 5 plus 59 'c'.
const Case kCases[] = {
    {"capacity one keeps the first port the database reports",
     {{"COM7", "First (COM7)"}, {"COM2", "Second (COM2)"}, {"COM9", "Third (COM9)"}},
     {}, 1, false, 1, {{"COM7", "COM7 First"}}},
    {"numeric order not alphabetical",
     {{"COM10", "Ten (COM10)"}, {"COM3", "Three (COM3)"}},
     {}, 16, false, 2, {{"COM3", "COM3 Three"}, {"COM10", "COM10 Ten"}}},
    {"device paths sort by the number they end in",
     {{"/dev/ttyUSB11", "FTDI FT232R USB UART"}, {"/dev/ttyUSB2", std::nullopt}},
     {}, 16, false, 2,
     {{"/dev/ttyUSB2", "/dev/ttyUSB2 Communications Port"}, {"/dev/ttyUSB11", "/dev/ttyUSB11 FTDI FT232R USB UART"}}},
    {"ports sharing a number: the one met first goes last",
     {{"/dev/ttyS0", std::nullopt}, {"/dev/ttyUSB0", "Adapter"}},
     {}, 16, false, 2,
     {{"/dev/ttyUSB0", "/dev/ttyUSB0 Adapter"}, {"/dev/ttyS0", "/dev/ttyS0 Communications Port"}}},
    {"probing adds ports after the database's and never twice",
     {{"COM3", "Three (COM3)"}},
     {{"COM1", ProbeResult::Free}, {"COM2", ProbeResult::Free}, {"COM3", ProbeResult::Free}}, 16, true, 1,
     {{"COM3", "COM3 Three"}, {"COM1", "COM1 Communications Port"}, {"COM2", "COM2 Communications Port"}}},
    {"probing is not done unless forced",
     {{"COM3", "Three (COM3)"}},
     {{"COM1", ProbeResult::Free}}, 16, false, 1, {{"COM3", "COM3 Three"}}},
    {"probing stops when the list is full",
     {{"COM5", "Five (COM5)"}},
     {{"COM1", ProbeResult::Free}, {"COM2", ProbeResult::Free}, {"COM3", ProbeResult::Free}}, 2, true, 1,
     {{"COM5", "COM5 Five"}, {"COM1", "COM1 Communications Port"}}},
    {"forced probing that finds nothing leaves the database's count",
     {{"COM5", "Five (COM5)"}, {"COM6", "Six (COM6)"}},
     {}, 16, true, 2, {{"COM5", "COM5 Five"}, {"COM6", "COM6 Six"}}},
    {"busy ports keep their place with a mark, probed ones too",
     {{"COM4", "USB Serial Port (COM4)", std::nullopt, true}, {"COM2", "Modem (COM2)"}},
     {{"COM1", ProbeResult::Busy}, {"COM6", ProbeResult::Free}}, 16, true, 1,
     {{"COM2", "COM2 Modem"},
      {"COM4", "COM4 USB Serial Port (busy)", true},
      {"COM1", "COM1 Communications Port (busy)", true},
      {"COM6", "COM6 Communications Port"}}},
    {"names that are no serial port are left out",
     {{"LPT1", "Printer Port (LPT1)"}, {"COM", "x"}, {"COMA", "x"}, {"CO1", "x"}, {"", "x"}, {"COM8", "Eight"}},
     {}, 16, false, 1, {{"COM8", "COM8 Eight"}}},
    {"a name the entry cannot hold whole is left out rather than cut",
     {{"/dev/serial/by-id/usb-FTDI_0", "Long"}, {"COM1", "One"}},
     {}, 16, false, 1, {{"COM1", "COM1 One"}}},
    {"friendly name without the port is used whole; an unreadable one gives the plain text",
     {{"COM1", "Bluetooth Link"}, {"COM2", std::nullopt}, {"COM3", k70}},
     {}, 16, false, 3,
     {{"COM1", "COM1 Bluetooth Link"}, {"COM2", "COM2 Communications Port"}, {"COM3", "COM3 Communications Port"}}},
    {"friendly name that starts with the port",
     {{"COM1", "(COM1)"}},
     {}, 16, false, 1, {{"COM1", "COM1 "}}},
    {"description and busy mark stop at 64 characters",
     {{"COM1", std::string(55, 'b'), std::nullopt, true}, {"COM2", std::string(64, 'c')}},
     {}, 16, false, 2,
     {{"COM1", "COM1 " + std::string(55, 'b') + " (bu", true}, {"COM2", "COM2 " + std::string(59, 'c')}}},
    {"the maker's cable without a tag",
     {{"COM4", "Zorvane USB Serial (COM4)", "USB\\VID_0403&PID_5C27\\ZORVANE_LNK01"}},
     {}, 16, false, 1, {{"COM4", "COM4 Zorvane LNK"}}},
    {"another adapter of the maker keeps its name",
     {{"COM4", "Zorvane USB Serial (COM4)", "USB\\VID_0403&PID_6001\\ZORVANE_LNK[1]"},
      {"COM5", "Zorvane USB Serial (COM5)", "USB\\VID_0403&PID_5C27\\A1B2"},
      {"COM6", "Zorvane USB Serial (COM6)", std::nullopt},
      {"COM7", "Zorvane USB Serial (COM7)", "USB\\VID_0403&PID_5C27\\ZORVANE_LNK[" + k70 + "]"}},
     {}, 16, false, 4,
     {{"COM4", "COM4 Zorvane USB Serial"},
      {"COM5", "COM5 Zorvane USB Serial"},
      {"COM6", "COM6 Zorvane USB Serial"},
      {"COM7", "COM7 Zorvane USB Serial"}}},
    {"radio modem adapters are relabelled, busy mark and all",
     {{"COM3", "MaxStream PKG-U (COM3)", std::nullopt, true}, {"COM5", "Digi PKG-U USB (COM5)"}},
     {}, 16, false, 2, {{"COM3", "COM3 Zorvane USB Tz2", true}, {"COM5", "COM5 Zorvane USB Tz2"}}},
    {"without a database the ports are probed, forced or not",
     {{"COM9", "Nine"}},
     {{"COM2", ProbeResult::Free}}, 16, false, 1, {{"COM2", "COM2 Communications Port"}}, false},
    {"without a database and no port the result still says one",
     {}, {}, 16, false, 1, {}, false},
    {"an unreadable database gives nothing",
     {{"COM9", "Nine"}}, {}, 16, false, 0, {}, true, false},
    {"an unreadable database still lets probing run",
     {{"COM9", "Nine"}}, {{"COM16", ProbeResult::Free}}, 16, true, 1, {{"COM16", "COM16 Communications Port"}}, true,
     false},
    {"a database without ports: the names the system knows, in order, once each, without a name of their own",
     {},
     {{"COM5", ProbeResult::Free}, {"COM6", ProbeResult::Busy}, {"COM10", ProbeResult::Free}}, 16, false, 3,
     {{"COM5", "COM5 Communications Port"},
      {"COM6", "COM6 Communications Port (busy)", true},
      {"COM10", "COM10 Communications Port"}},
     true, true, {"COM10", "COM6", "COM5", "LPT1", "COM", "COMX", "COM5", "AUX", "COM6"}},
    {"a name the system knows with no port behind it is left out",
     {}, {{"COM4", ProbeResult::Free}}, 16, false, 1, {{"COM4", "COM4 Communications Port"}}, true, true,
     {"COM3", "COM4"}},
    {"a database whose devices are no serial ports counts as one without ports",
     {{"LPT1", "Printer Port (LPT1)"}}, {{"COM4", ProbeResult::Free}}, 16, false, 1,
     {{"COM4", "COM4 Communications Port"}}, true, true, {"COM4"}},
    {"the database's own ports keep the system's names out",
     {{"COM3", "Three (COM3)"}}, {{"COM5", ProbeResult::Free}}, 16, false, 1, {{"COM3", "COM3 Three"}}, true, true,
     {"COM5"}},
    {"an unreadable database: the names the system knows stand in",
     {{"COM9", "Nine"}}, {{"COM2", ProbeResult::Free}}, 16, false, 1, {{"COM2", "COM2 Communications Port"}}, true,
     false, {"COM2"}},
    {"the names the system knows fill the list lowest first",
     {}, {{"COM2", ProbeResult::Free}, {"COM8", ProbeResult::Free}, {"COM12", ProbeResult::Free}}, 2, false, 2,
     {{"COM2", "COM2 Communications Port"}, {"COM8", "COM8 Communications Port"}}, true, true,
     {"COM12", "COM2", "COM8"}},
    {"forced probing adds the fixed ports after the names the system knows, never twice",
     {}, {{"COM1", ProbeResult::Free}, {"COM7", ProbeResult::Free}}, 16, true, 1,
     {{"COM7", "COM7 Communications Port"}, {"COM1", "COM1 Communications Port"}}, true, true, {"COM7"}},
    {"without a database only probing lists ports, not the names the system knows",
     {}, {{"COM2", ProbeResult::Free}, {"COM5", ProbeResult::Free}}, 16, false, 1,
     {{"COM2", "COM2 Communications Port"}, {"COM5", "COM5 Communications Port"}}, false, true, {"COM5"}},
};

class PortListRules : public ::testing::TestWithParam<Case> {};

// Each row gets a fresh fake, so renames and probe logs from one row never carry over into
// another.
TEST_P(PortListRules, ListsAsTheRulesSay) {
  const Case& c = GetParam();
  FakeDatabase db;
  db.devices = c.devices;
  db.legacy = c.legacy;
  db.available = c.available;
  db.readable = c.readable;
  db.known = c.known;
  const Listing l = Enumerate(db, c.capacity, c.force);
  EXPECT_EQ(l.result, c.result);
  ASSERT_EQ(l.entries.size(), c.entries.size());
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(l.entries[i].name, c.entries[i].name);
    EXPECT_EQ(l.entries[i].description, c.entries[i].description);
    EXPECT_EQ(l.entries[i].busy, c.entries[i].busy);
  }
  // Every slot past the expected entries must come back zeroed, even though Enumerate filled it
  // with 'x', 99 and 1.
  for (std::size_t i = c.entries.size(); i < l.raw.size(); ++i) {
    SCOPED_TRACE("cleared entry " + std::to_string(i));
    EXPECT_EQ(l.raw[i].name[0], '\0');
    EXPECT_EQ(l.raw[i].description[0], '\0');
    EXPECT_EQ(l.raw[i].portNumber, 0);
    EXPECT_EQ(l.raw[i].busy, 0);
  }
}

// Test names are the row index, because the titles contain spaces, which gtest does not allow in
// parameter names.
INSTANTIATE_TEST_SUITE_P(Cases, PortListRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

// portNumber comes from the digits a name ends in, and is 0 for "/tmp/zsabcde", which has none.
// The result reads 0, 7, 12 from the sorted database ports, then 3 for the probed COM3 appended
// after them.
TEST(PortListRulesOnce, PortNumbersAreTheNumbersInTheNames) {
  FakeDatabase db;
  db.devices = {{"COM12", "Twelve"}, {"/dev/ttyACM7", "Modem"}, {"/tmp/zsabcde", std::nullopt}};
  db.legacy = {{"COM3", ProbeResult::Free}};
  const Listing l = Enumerate(db, 16, true);
  ASSERT_EQ(l.entries.size(), 4u);
  EXPECT_EQ(l.raw[0].portNumber, 0);  // a path without a number
  EXPECT_EQ(l.raw[1].portNumber, 7);
  EXPECT_EQ(l.raw[2].portNumber, 12);
  EXPECT_EQ(l.raw[3].portNumber, 3);
}

// With no legacy entries every probe answers Absent, so probing runs through all sixteen fixed
// names. It skips COM1 and COM3, which the database already listed, leaving COM2 and COM4 to
// COM16: fourteen names.
TEST(PortListRulesOnce, ProbingSkipsListedPortsAndTriesTheRestInOrder) {
  FakeDatabase db;
  db.devices = {{"COM3", "Three"}, {"COM1", "One"}};
  Enumerate(db, 16, true);
  std::vector<std::string> expected;
  for (int i = 2; i <= 16; ++i) {
    if (i != 3) expected.push_back("COM" + std::to_string(i));
  }
  EXPECT_EQ(db.probed, expected);
}

// Each name is tried once however often the system gives it, and not at
// all while the database has ports of its own.
TEST(PortListRulesOnce, TheNamesTheSystemKnowsAreTriedOnceAndOnlyWhenNeeded) {
  // First run: with no devices the known names are used. KnownPortNames is asked once, the
  // repeated COM5 is probed only once, and COM3 comes before COM5 in numeric order. Second run:
  // with a device present, neither the known names nor probing are touched.
  FakeDatabase db;
  db.known = {"COM5", "COM5", "COM3"};
  db.legacy = {{"COM5", ProbeResult::Free}};
  Enumerate(db, 16, false);
  EXPECT_EQ(db.knownAsked, 1);
  EXPECT_EQ(db.probed, (std::vector<std::string>{"COM3", "COM5"}));

  db.devices = {{"COM1", "One"}};
  db.probed.clear();
  db.knownAsked = 0;
  Enumerate(db, 16, false);
  EXPECT_EQ(db.knownAsked, 0);
  EXPECT_TRUE(db.probed.empty());
}

// A null array or count gives kErrMissingArgument. A count of zero or below gives
// kErrArgumentRange, and count and entries stay as they were. The last call uses the overload
// without a database argument and is rejected the same way.
TEST(PortListRulesOnce, BadArgumentsChangeNothing) {
  FakeDatabase db;
  db.devices = {{"COM1", "One"}};
  CommPortEntry entries[2];
  entries[0].portNumber = 42;
  std::int32_t count = 2;
  EXPECT_EQ(CommPortEnum(nullptr, nullptr, &count, false, db), kErrMissingArgument);
  EXPECT_EQ(CommPortEnum(nullptr, entries, nullptr, false, db), kErrMissingArgument);
  count = 0;
  EXPECT_EQ(CommPortEnum(nullptr, entries, &count, false, db), kErrArgumentRange);
  count = -3;
  EXPECT_EQ(CommPortEnum(nullptr, entries, &count, false, db), kErrArgumentRange);
  EXPECT_EQ(count, -3);
  EXPECT_EQ(entries[0].portNumber, 42);
  count = 0;
  EXPECT_EQ(CommPortEnum(nullptr, entries, &count, false), kErrArgumentRange);
}

// The cable is renamed once; its new name no longer calls for a rename and
// still describes it the same way.
TEST(PortListRulesOnce, MakersCableIsRenamedOnceAndKeepsItsDescription) {
  // The bracketed tag "[0042]" from the instance id appears in both the description and the
  // write-back. After the fake applies the rename, the second run needs no write and yields the
  // same description.
  FakeDatabase db;
  db.devices = {{"COM7", "Zorvane USB Serial Port (COM7)", "USB\\VID_0403&PID_5C27\\ZORVANE_LNK[0042]"}};
  const Listing first = Enumerate(db, 16, false);
  ASSERT_EQ(first.entries.size(), 1u);
  EXPECT_EQ(first.entries[0].description, "COM7 Zorvane LNK [0042]");
  ASSERT_EQ(db.writes.size(), 1u);
  EXPECT_EQ(db.writes[0].first, "COM7");
  EXPECT_EQ(db.writes[0].second, "Zorvane LNK [0042] (COM7)");

  const Listing second = Enumerate(db, 16, false);
  ASSERT_EQ(second.entries.size(), 1u);
  EXPECT_EQ(second.entries[0].description, first.entries[0].description);
  EXPECT_EQ(db.writes.size(), 1u);
}

// With the write refused the friendly name never changes, so each run tries the rename again (two
// runs, two writes). The entry still gets the relabelled description, and the result stays 1.
TEST(PortListRulesOnce, RefusedRenameStillNamesTheCableEveryTime) {
  FakeDatabase db;
  db.writable = false;
  db.devices = {{"COM7", "Zorvane USB Serial Port (COM7)", "USB\\VID_0403&PID_5C27\\ZORVANE_LNK"}};
  for (int run = 0; run < 2; ++run) {
    const Listing l = Enumerate(db, 16, false);
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.entries[0].description, "COM7 Zorvane LNK");
  }
  ASSERT_EQ(db.writes.size(), 2u);
  EXPECT_EQ(db.writes[1].second, "Zorvane LNK (COM7)");
}

// The longest identifier the database hands over, on the longest name.
TEST(PortListRulesOnce, LongCableTagIsCutToTheFields) {
  // Lengths: name 24, tag 31, id 64. The description is 24 + 13 (" Zorvane LNK ") + 31 = 68, cut
  // to 64. The write-back is 12 + 31 + 2 + 24 + 1 = 70, cut to 63.
  FakeDatabase db;
  const std::string name = "/dev/zorvane-lnk-cable12";
  const std::string tag = "[" + std::string(29, '7') + "]";
  const std::string id = "USB\\VID_0403&PID_5C27\\ZORVANE_LNK" + tag;
  ASSERT_EQ(name.size(), 24u);
  ASSERT_EQ(id.size(), 64u);
  db.devices = {{name, "Zorvane USB", id}};
  const Listing l = Enumerate(db, 16, false);
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].description, (name + " Zorvane LNK " + tag).substr(0, 64));
  ASSERT_EQ(db.writes.size(), 1u);
  EXPECT_EQ(db.writes[0].second, ("Zorvane LNK " + tag + " (" + name + ")").substr(0, 63));
}

}  // namespace
