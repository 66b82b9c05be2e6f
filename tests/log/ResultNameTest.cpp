// The catalogue of result codes: the name a log line or a result line gets for
// a code, as seen from the layer that was called.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ResultCodes.h"
#include "TextPattern.h"
#include "TestPaths.h"

using namespace zorv;

namespace {

struct NameCase {
  ResultCode code;
  ResultLayer layer;
  const char* name;
};

const NameCase kNameCases[] = {
    // A value with a meaning in several layers: the called layer's own name.
    {-1, ResultLayer::Device, "kErrNoSettings"},
    {-1, ResultLayer::SDI12, "kErrSDIUndetermined"},
    {-1, ResultLayer::Loader, "kBSLRefused"},
    {-13, ResultLayer::Device, "kErrLinkNotSupported"},
    {-13, ResultLayer::Connection, "kErrNoSnapshotForType"},
    {-20, ResultLayer::Device, "kErrNotListening"},
    {-20, ResultLayer::App, "kRunConnectFailed"},
    {-110, ResultLayer::Loader, "kErrLoaderNoAttach"},
    {-110, ResultLayer::App, "kRunLoaderUnreachable"},
    {-102, ResultLayer::Connection, "kErrFileNotFound"},
    {-102, ResultLayer::App, "kRunSettingsFileUnreadable"},
    // A code passed on from a layer below the called one.
    {-2, ResultLayer::App, "kErrPortAbsent"},
    {-82, ResultLayer::App, "kErrSDINoLoader"},
    {-66, ResultLayer::App, "kErrSDIFirmwareCorrupt"},
    {-120, ResultLayer::App, "kErrNotSupported"},
    {-80, ResultLayer::Loader, "kErrLoaderActive"},
    {-104, ResultLayer::App, "kErrImageInUse"},
    {-21, ResultLayer::SDI12, "kErrNoAnswer"},
    // A layer never sees the codes of the layers above it.
    {-1, ResultLayer::SDI12, "kErrSDIUndetermined"},
    {-13, ResultLayer::SDI12, "kErrLinkNotSupported"},
    {-34, ResultLayer::Device, "kErrRefused"},
    // Still ambiguous: every name the value can have from there.
    {-1, ResultLayer::App, "kErrNoSettings/kErrSDIUndetermined/kBSLRefused"},
    {-34, ResultLayer::Any, "kErrRefused/kErrSDIRefused"},
    {-81, ResultLayer::Any, "kErrLoaderWaiting/kRunLoaderWaitingNoSettings"},
    // Success, counts, and codes nobody names.
    {1, ResultLayer::Any, "kResultOK"},
    {37, ResultLayer::Device, "kResultOK"},
    {0, ResultLayer::Loader, "kResultNothing"},
    // The port's own faults: one name each, from every layer above it.
    {-1011, ResultLayer::App, "kErrPortSetUp"},
    {-1012, ResultLayer::App, "kErrPortGone"},
    {-1012, ResultLayer::Loader, "kErrPortGone"},
    {-5, ResultLayer::App, "kErrPortBusy"},
    {-1013, ResultLayer::Any, "kErrPortNoPermission"},
    // A file of the data folder that could not be written: the run's own
    // code, whatever the system's reason (that travels beside it).
    {-1101, ResultLayer::App, "kRunSettingsNotSaved"},
    {-1101, ResultLayer::Any, "kRunSettingsNotSaved"},
    // Nothing the catalogue holds: a system's number let through is named
    // as one, never left without a name.
    {-9, ResultLayer::App, "system error 9"},
    {-999, ResultLayer::Any, "system error 999"},
};

TEST(ResultName, NamesACodeAsTheCalledLayerMeansIt) {
  for (const NameCase& c : kNameCases) {
    EXPECT_EQ(ResultName(c.code, c.layer), c.name)
        << "code " << c.code << ", layer " << static_cast<int>(c.layer);
  }
}

// Every code the catalogue header defines with a value of its own is named in
// its group's layer, so a code added to the header cannot be missing from the
// names. The run's aliases of lower codes are spelled by name, not by value,
// and are left out.
TEST(ResultName, EveryCodeOfTheCatalogueHasItsName) {
  const std::map<std::string, ResultLayer> groups = {
      {"Any layer", ResultLayer::Any},
      {"Serial port", ResultLayer::Serial},
      {"Comm device command layer", ResultLayer::Device},
      {"SDI-12 sensor link", ResultLayer::SDI12},
      {"Instrument connection and settings file", ResultLayer::Connection},
      {"Loader host and firmware image", ResultLayer::Loader},
      {"The update run", ResultLayer::App},
  };
  std::ifstream in(zorvtest::CheckoutPath("src/log/ResultCodes.h"));
  ASSERT_TRUE(in) << "the catalogue header";
  const std::string group = R"(^// ---- (.+?)(?: \(src/\w+\))? ----)";
  const std::string code = R"(^inline constexpr ResultCode (k\w+) = (-?\d+);)";
  bool inGroup = false;
  ResultLayer layer = ResultLayer::Any;
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    zorvtest::PatternGroups m;
    if (zorvtest::ContainsMatch(line, group, &m)) {
      const auto it = groups.find(m[1]);
      ASSERT_NE(it, groups.end()) << "a group the test does not know: " << line;
      layer = it->second;
      inGroup = true;
    } else if (zorvtest::ContainsMatch(line, code, &m)) {
      ASSERT_TRUE(inGroup) << "a code outside every group: " << line;
      EXPECT_EQ(ResultName(std::stoi(m[2]), layer), m[1]) << line;
      ++seen;
    }
  }
  EXPECT_GE(seen, 40) << "the header was not read as a catalogue";
}

}  // namespace
