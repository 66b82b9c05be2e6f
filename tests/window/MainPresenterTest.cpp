// The window's logic without a toolkit, against a recording window: start-up
// and the stored settings, what each control shows in each mode and state of
// a run, the quit guard, Enter and Esc, the port list and the menu commands.
// Nothing here opens a serial port; the runs against the simulated chain are
// in PresenterOnSimTest.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataHome.h"
#include "FeedbackPresenter.h"
#include "Files.h"
#include "LogFile.h"
#include "MainPresenter.h"
#include "MemoryStore.h"
#include "RecordingFeedbackView.h"
#include "RecordingMainView.h"
#include "ScriptedHttpClient.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UpdateHistory.h"
#include "WebConstants.h"
#include "WindowConstants.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using zorv::MessageKind;
using zorv::window::Control;
using zorv::window::kSensorTypeItemCount;
using zorv::window::MainPresenter;
using zorv::window::SensorTypeItem;
using zorv::window::Timer;
using zorvtest::MemoryStore;
using zorvtest::RecordingFeedbackView;
using zorvtest::RecordingMainView;
using zorvtest::ScriptedHttpClient;

// The caption expected at every start with the default product. The error file's name and the
// feedback form's application name are both built from it, so one change here moves several
// expectations.
const std::string kCaption = "Z9 Zazad Eravo Firmware Updater";
// The machine's ports that Open hands to the port source unless a test gives others. Their order
// matters: the first entry is what the presenter falls back to when nothing stored matches.
const std::vector<std::string> kTwoPorts = {"/dev/ttyFAKE1", "/dev/ttyFAKE4"};
// Index 6 of the sensor-type menu. The ControlTable test pins SensorTypeChoices()[6].type to 262,
// and the factory tests compare productName and the version finder path against it.
constexpr int kLq3Item = 6;  // "LQ3 Family" in the sensor-type menu

// Each test gets a fresh temporary home folder and a data home pointed at it. It also gets
// recording views, a scripted HTTP client and an in-memory settings store. The presenter under
// test is built later by Open, so a test can first seed the store or the files it should find.
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MakeTempFolder hands back an empty path when it fails. The assertion stops the test there,
    // before a data home is made on that empty path.
    home_ = zorvtest::MakeTempFolder("zorvpresenter");
    ASSERT_FALSE(home_.empty());
    // The data folder and its error file go with the test.
    dataHome_.emplace(home_);
  }
  void TearDown() override {
    // The presenter goes first, while the data home it started under still stands. The data home
    // goes next, and only then is the folder removed.
    presenter_.reset();
    dataHome_.reset();
    // The error_code overload of remove_all reports failure instead of throwing, so a leftover
    // file cannot turn teardown into a second failure.
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // The settings group that start-up reads and closing writes. Each entry is a pair of text and a
  // flag for "stored as a number". Seeding it before Open sets what the presenter reads; reading
  // it after OnCloseRequest shows what the presenter wrote.
  MemoryStore::Group& Stored() { return store_.Of(zorv::window::kSettingsOrganization, zorv::window::kSettingsApplication); }

  // The window shown the first time, with these arguments and machine ports.
  MainPresenter& Open(std::vector<std::string> args, std::vector<std::string> machinePorts = kTwoPorts) {
    // The port source below captures this and reads machinePorts_ at each call, not a copy. A test
    // can therefore change machinePorts_ later, and the next OnPortListOpening sees the new list.
    machinePorts_ = std::move(machinePorts);
    presenter_ = std::make_unique<MainPresenter>(view_, form_, store_.Opener(), std::move(args));
    // The source must be set before OnFirstShow, because start-up already fills the port list from
    // it.
    presenter_->SetPortSource([this] { return machinePorts_; });
    // Start-up happens here: settings, data folder, log, texts and timers. A presenter only
    // constructed, as in AWindowNeverShownWritesNothing, has none of it.
    presenter_->OnFirstShow();
    return *presenter_;
  }

  fs::path home_;
  // Optional so SetUp can create it after the temporary folder exists and TearDown can end it
  // before the folder is removed.
  std::optional<zorvtest::ScopedDataHome> dataHome_;
  RecordingMainView view_;
  RecordingFeedbackView formView_;
  ScriptedHttpClient client_;
  MemoryStore store_;
  std::vector<std::string> browsed_;
  // The form takes formView_, client_ and store_, and its browser callback records each address in
  // browsed_ and reports success. All four are declared above form_, so they are constructed
  // before it.
  zorv::web::FeedbackPresenter form_{formView_, client_, store_.Opener(), [this](const std::string& a) {
                                       browsed_.push_back(a);
                                       return true;
                                     }};
  std::vector<std::string> machinePorts_;
  // Declared last, so among the members it is destroyed first, before the view and the form it was
  // given references to.
  std::unique_ptr<MainPresenter> presenter_;
};

// The control table must be indexed by the enum's own value. Each sensor-type item must match its
// choice's caption and map back to its index.
TEST(ControlTable, OneRowPerControlInTheEnumsOrderAndTheSensorTypesOfThePresenter) {
  const auto& table = zorv::window::ControlTable();
  // One row per control, so table[i] is the row of the control whose value is i.
  ASSERT_EQ(table.size(), static_cast<std::size_t>(zorv::window::kControlCount));
  // Row i holds control i. A reordered enum or table would break every lookup by control.
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(table[i].control), i);
  const auto& choices = zorv::window::SensorTypeChoices();
  // Each sensor-type item is checkable, carries its choice's caption and maps back to its own
  // index through SensorTypeIndex.
  for (int i = 0; i < kSensorTypeItemCount; ++i) {
    const auto& info = zorv::window::InfoOf(SensorTypeItem(i));
    EXPECT_STREQ(info.text, choices[static_cast<std::size_t>(i)].caption);
    EXPECT_TRUE(info.checkable);
    EXPECT_EQ(zorv::window::SensorTypeIndex(SensorTypeItem(i)), i);
  }
  // Controls outside the sensor-type items, including the heading above them, map to -1.
  EXPECT_EQ(zorv::window::SensorTypeIndex(Control::HelpItem), -1);
  EXPECT_EQ(zorv::window::SensorTypeIndex(Control::SensorTypeHeading), -1);
  // Choice 5's type is the type selected at every start. That is why item 5 is the one checked in
  // the mode and run tests.
  EXPECT_EQ(choices[5].type, 117);
  EXPECT_EQ(choices[kLq3Item].type, 262);
  // The keyboard shortcuts the menu items must carry, compared as the exact strings the table
  // holds.
  const std::pair<Control, const char*> shortcuts[] = {{Control::OpenFirmwareItem, "Ctrl+O"},
                                                       {Control::UpdateFirmwareItem, "Ctrl+F"},
                                                       {Control::DumpImageItem, "Ctrl+Alt+D"},
                                                       {Control::ExitItem, "Ctrl+Q"},
                                                       {Control::HelpItem, "F1"}};
  for (const auto& [control, keys] : shortcuts) EXPECT_STREQ(zorv::window::InfoOf(control).shortcut, keys);
}

// The first show sets every text, the sensor type, the data folder, the error file and its log
// level. It starts exactly one timer and is not repeated by a second show.
TEST_F(PresenterTest, StartUpSetsTextsTimersDataFolderAndLog) {
  MainPresenter& p = Open({});
  EXPECT_EQ(view_.text[Control::Window], kCaption);
  EXPECT_EQ(p.Caption(), kCaption);
  EXPECT_EQ(view_.text[Control::PurposeLabel], "This utility updates Z9 Zazad Eravo firmware to");
  EXPECT_EQ(view_.text[Control::ImageTitleLabel], "DGZ9 3.98");
  EXPECT_EQ(view_.text[Control::PortLabel], "Connect to VCD and Digital Sensor with Comm Port");
  EXPECT_EQ(view_.text[Control::InstructionLabel], "Connect VCD to computer comm port.");
  EXPECT_EQ(view_.text[Control::AboutItem], "About Z9 Zazad Eravo Firmware Updater");
  // The start-up type is choice 5's, the same value the ControlTable test pins.
  EXPECT_EQ(p.State().selectedSensorType, 117);
  EXPECT_EQ(p.State().versionFinderPath, "/versionfinder/Z9DG-Firmware.txt");
  // The status line stays hidden until something is said in it.
  EXPECT_FALSE(view_.visible[Control::StatusText]);
  EXPECT_TRUE(view_.checked[Control::VerboseLogItem]);
  EXPECT_FALSE(view_.checked[Control::FindAllPortsItem]);
  // Only the version check follows, half a second later.
  EXPECT_EQ(view_.timers, std::set<Timer>{Timer::VersionCheck});
  // Start is the default button while idle. Enter presses it, as the key tests show.
  EXPECT_EQ(view_.defaultButton, Control::StartButton);
  EXPECT_EQ(p.DefaultButton(), Control::StartButton);
  // The window is fitted at least once during start-up. The count is kept below to show that a
  // second show does not fit again.
  EXPECT_GE(view_.fits, 1);
  // The default data folder lies two levels below the temporary home the data home was pointed at,
  // and start-up creates it.
  const fs::path folder = home_ / "Zorvane" / "ZorvBSL";
  EXPECT_EQ(p.State().dataFolder, folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  // The error file is named after the caption and sits in the data folder. The log writes to that
  // same path.
  EXPECT_EQ(p.State().errorFilePath, (folder / (kCaption + ".errors.txt")).string());
  ASSERT_NE(p.Log(), nullptr);
  EXPECT_EQ(p.Log()->FileName(), p.State().errorFilePath);
  // With nothing stored, the log records at the detail level.
  EXPECT_EQ(p.Log()->Level(), zorv::kLogDetail);
  // A second show is no second start-up.
  const int fits = view_.fits;
  p.OnFirstShow();
  EXPECT_EQ(view_.fits, fits);
}

// What each control of the window offers in each mode, idle, with a run
// armed, during it and after it.
struct ModeCase {
  // Used as the suffix of the generated test name, so it must be a valid identifier.
  const char* name;
  std::vector<std::string> args;
  bool rep;
  bool factory;
};

// Combines the presenter fixture with gtest's parameter interface, so each ModeCase runs with a
// fresh presenter.
class ModeTest : public PresenterTest, public ::testing::WithParamInterface<ModeCase> {};

// The order Normal, Rep, Factory matches the index 0, 1, 2 used into idle and shown below.
enum class Mode { Normal, Rep, Factory };
// One control's expected enabling and visibility, for each mode and for the busy state.
struct ControlRow {
  Control control;
  bool idle[3];  // enabled when idle, by mode
  // A single value for busy: during an armed or running run, a control is on or off the same way
  // in every mode.
  bool busy;     // enabled with a run armed or under way, in every mode
  bool shown[3]; // visible, by mode
};

// The expected state of every control. The items with busy true only read or leave the window;
// everything else is off once a run is armed. Open Firmware is off when idle in normal mode only.
// The verbose log item and the sensor-type heading are never enabled, and Dump Image is enabled
// but never shown.
std::vector<ControlRow> EnablingTable() {
  std::vector<ControlRow> rows = {
      {Control::StartButton, {true, true, true}, false, {true, true, true}},
      {Control::CloseButton, {true, true, true}, false, {true, true, true}},
      {Control::PortList, {true, true, true}, false, {true, true, true}},
      {Control::UpdateFirmwareItem, {true, true, true}, false, {true, true, true}},
      {Control::OpenFirmwareItem, {false, true, true}, false, {true, true, true}},
      {Control::RestoreSettingsItem, {true, true, true}, false, {false, true, true}},
      {Control::HistoryItem, {true, true, true}, true, {true, true, true}},
      {Control::DataFolderItem, {true, true, true}, false, {true, true, true}},
      {Control::DontEraseDataItem, {true, true, true}, false, {false, false, true}},
      {Control::ReplaceSerialNumberItem, {true, true, true}, false, {false, false, true}},
      {Control::FactorySeparator, {true, true, true}, true, {false, false, true}},
      {Control::SensorTypeHeading, {false, false, false}, false, {false, false, true}},
      {Control::DumpImageItem, {true, true, true}, true, {false, false, false}},
      {Control::ExitItem, {true, true, true}, true, {true, true, true}},
      {Control::VerboseLogItem, {false, false, false}, false, {true, true, true}},
      {Control::FindAllPortsItem, {true, true, true}, true, {true, true, true}},
      {Control::HelpItem, {true, true, true}, true, {true, true, true}},
      {Control::FeedbackItem, {true, true, true}, true, {true, true, true}},
      {Control::CheckVersionItem, {true, true, true}, true, {true, true, true}},
      {Control::AboutItem, {true, true, true}, true, {true, true, true}},
  };
  // Every sensor-type item is enabled when idle, off when busy, and shown only in factory mode.
  for (int i = 0; i < kSensorTypeItemCount; ++i)
    rows.push_back({SensorTypeItem(i), {true, true, true}, false, {false, false, true}});
  return rows;
}

// Checks every control in four states: idle, with a run armed, with a run going, and after the
// run.
TEST_P(ModeTest, EveryControlIsOnOffShownAndHiddenAsTheModeAndTheRunSay) {
  const ModeCase& c = GetParam();
  MainPresenter& p = Open(c.args);
  // The flags start-up derived from the arguments, compared with what the case expects.
  EXPECT_EQ(p.State().repMode, c.rep);
  EXPECT_EQ(p.State().factoryMode, c.factory);
  // Factory wins over rep: both flags set gives index 2, as the rep_factory case shows, and
  // factory alone also sets repMode.
  const int mode = c.factory ? 2 : c.rep ? 1 : 0;
  // Checks every row against the view and against the presenter's own Enabled, so the two cannot
  // drift apart. It also checks the sensor-type checks and the busy indicator.
  auto expectState = [&](const char* when, bool busy) {
    for (const ControlRow& row : EnablingTable()) {
      const std::string what = std::string(when) + ", " + zorv::window::InfoOf(row.control).text;
      // Busy picks the single busy column; idle picks the column of the current mode.
      EXPECT_EQ(view_.enabled[row.control], busy ? row.busy : row.idle[mode]) << what;
      EXPECT_EQ(p.Enabled(row.control), view_.enabled[row.control]) << what;
      EXPECT_EQ(view_.visible[row.control], row.shown[mode]) << what;
    }
    // Only item 5, the start-up type, stays checked through all four states.
    for (int i = 0; i < kSensorTypeItemCount; ++i)
      EXPECT_EQ(view_.checked[SensorTypeItem(i)], i == 5) << when << ", sensor type item " << i;
    // The busy indicator is on only while a run is actually going, not while one is merely armed.
    EXPECT_EQ(view_.busy, busy && p.State().updateRunning) << when;
  };
  expectState("idle", false);

  // Start arms the run timer instead of running at once. The controls already turn off, but
  // updateRunning stays false until the timer fires.
  p.OnCommand(Control::StartButton);
  EXPECT_TRUE(view_.TimerActive(Timer::RunStart));
  EXPECT_FALSE(p.State().updateRunning);
  expectState("armed", true);

  // As the run does when its timer fires.
  view_.StopTimer(Timer::RunStart);
  p.SetRunning(true);
  expectState("running", true);

  p.SetRunning(false);
  // After the run, everything returns to the idle state of the mode.
  expectState("after a run", false);
  // After a run, the default button moves to Close, so Enter closes the window from then on.
  EXPECT_EQ(view_.defaultButton, Control::CloseButton);
}

// Only the exact dash forms -rep and -factory count: other case and a slash prefix are ignored. An
// unknown switch, or the add-port pair, before -rep does not stop -rep being read.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(ModeCase{"none", {}, false, false}, ModeCase{"rep", {"-rep"}, true, false},
                                           ModeCase{"factory", {"-factory"}, true, true},
                                           ModeCase{"rep_factory", {"-rep", "-factory"}, true, true},
                                           ModeCase{"other_case", {"-Factory", "-REP"}, false, false},
                                           ModeCase{"slash", {"/factory"}, false, false},
                                           ModeCase{"unknown_around_rep", {"--add-port", "/dev/ttyX", "-x", "-rep"},
                                                    true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The port list at start: what is stored, what is added on the command line
// and what the machine has.
struct PortCase {
  const char* name;
  std::optional<std::string> stored;
  std::vector<std::string> args;
  std::vector<std::string> machine;
  // The list items the view should hold, in order.
  std::vector<std::string> items;
  // The index selected in the view's list.
  int selected;
  // The port the presenter holds as chosen. It is empty when there is none.
  std::string chosen;
  // Whether Start is on, which needs a real port.
  bool startOn;
};

class StoredPortTest : public PresenterTest, public ::testing::WithParamInterface<PortCase> {};

// Checks the list, the selection and the chosen port at start, and that closing stores the chosen
// port as text.
TEST_P(StoredPortTest, ListChoiceAndWhatClosingRemembers) {
  const PortCase& c = GetParam();
  // The stored port is seeded as text, not as a number, the way closing writes it back.
  if (c.stored) Stored()[zorv::window::kKeyCommPort] = {*c.stored, false};
  MainPresenter& p = Open(c.args, c.machine);
  EXPECT_EQ(view_.portItems, c.items);
  EXPECT_EQ(view_.portSelected, c.selected);
  EXPECT_EQ(p.State().commPortName, c.chosen);
  EXPECT_EQ(view_.enabled[Control::StartButton], c.startOn);
  // With no run going, the close request is granted and the settings are written.
  ASSERT_TRUE(p.OnCloseRequest());
  EXPECT_EQ(Stored()[zorv::window::kKeyCommPort].text, c.chosen);
  EXPECT_FALSE(Stored()[zorv::window::kKeyCommPort].number);
}

// A stored port counts only on an exact, case-sensitive match; otherwise the first listed port is
// chosen. With no ports, one placeholder item is shown, the chosen name is empty and Start is off.
// An added port goes first: in added_port_first the list becomes the added port, then FAKE1 and
// FAKE4, and the stored FAKE1 sits at index 1. An added port the machine also has is listed once.
INSTANTIATE_TEST_SUITE_P(
    Ports, StoredPortTest,
    ::testing::Values(
        PortCase{"stored_port", "/dev/ttyFAKE4", {}, kTwoPorts, kTwoPorts, 1, "/dev/ttyFAKE4", true},
        PortCase{"other_case_first_port", "/dev/ttyfake4", {}, kTwoPorts, kTwoPorts, 0, "/dev/ttyFAKE1", true},
        PortCase{"gone_first_port", "/dev/ttyUSB9", {}, kTwoPorts, kTwoPorts, 0, "/dev/ttyFAKE1", true},
        PortCase{"nothing_stored", std::nullopt, {}, kTwoPorts, kTwoPorts, 0, "/dev/ttyFAKE1", true},
        PortCase{"stored_empty_text", "", {}, kTwoPorts, kTwoPorts, 0, "/dev/ttyFAKE1", true},
        PortCase{"no_ports", "/dev/ttyFAKE4", {}, {}, {"No Comm Ports Found"}, 0, "", false},
        PortCase{"added_port_first",
                 "/dev/ttyFAKE1",
                 {"--add-port", "/tmp/sim"},
                 kTwoPorts,
                 {"/tmp/sim", "/dev/ttyFAKE1", "/dev/ttyFAKE4"},
                 1,
                 "/dev/ttyFAKE1",
                 true},
        PortCase{"added_port_listed_once",
                 std::nullopt,
                 {"--add-port", "/dev/ttyFAKE4"},
                 kTwoPorts,
                 {"/dev/ttyFAKE4", "/dev/ttyFAKE1"},
                 0,
                 "/dev/ttyFAKE4",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty machine ports give a list of kPortEntriesMax entries.
TEST_F(PresenterTest, TheListHoldsAtMostSixteenPorts) {
  std::vector<std::string> many;
  // The ports are named ttyS0 to ttyS19, in this order.
  for (int i = 0; i < 20; ++i) many.push_back("/dev/ttyS" + std::to_string(i));
  Open({}, many);
  ASSERT_EQ(view_.portItems.size(), zorv::window::kPortEntriesMax);
  // The last item kept is ttyS15, so the first sixteen are kept in the source's order and the rest
  // dropped.
  EXPECT_EQ(view_.portItems.back(), "/dev/ttyS15");
}

// Opening the list asks the source again. Start turns on only when a real port is chosen, not when
// the list is merely refilled.
TEST_F(PresenterTest, OpeningTheListLooksAgainAndOnlyAChoiceTurnsStartOn) {
  MainPresenter& p = Open({}, {});
  ASSERT_EQ(view_.portItems, std::vector<std::string>{"No Comm Ports Found"});
  // Choosing the placeholder item sets no port and leaves Start off.
  p.OnPortChosen(0);
  EXPECT_FALSE(view_.enabled[Control::StartButton]);
  EXPECT_TRUE(p.State().commPortName.empty());

  machinePorts_ = kTwoPorts;
  // The refilled list shows both ports, but nothing is chosen yet, so Start stays off.
  p.OnPortListOpening();
  EXPECT_EQ(view_.portItems, kTwoPorts);
  EXPECT_FALSE(view_.enabled[Control::StartButton]);
  // Choosing index 1 takes the second port and turns Start on.
  p.OnPortChosen(1);
  EXPECT_EQ(p.State().commPortName, kTwoPorts[1]);
  EXPECT_TRUE(view_.enabled[Control::StartButton]);

  // The chosen index beyond a shorter list: its first item is shown, the
  // chosen port stays.
  machinePorts_ = {kTwoPorts[0]};
  // The list shrinks to one port, so the view shows index 0. The chosen port and SelectedPort
  // still say index 1.
  p.OnPortListOpening();
  EXPECT_EQ(view_.portSelected, 0);
  EXPECT_EQ(p.State().commPortName, kTwoPorts[1]);
  EXPECT_EQ(p.SelectedPort(), 1);
}

// Stored switches are read from number entries. Closing writes them back as numbers, and the
// verbose log is on whatever is stored.
TEST_F(PresenterTest, StoredSwitchesAreReadAsNumbersAndWrittenBackAsNumbers) {
  // Seeded as numbers, matching the form closing uses to write them back.
  Stored()[zorv::window::kKeyFindAllComms] = {"1", true};
  Stored()[zorv::window::kKeyVerboseLog] = {"0", true};
  MainPresenter& p = Open({});
  EXPECT_TRUE(p.State().findAllComms);
  EXPECT_TRUE(view_.checked[Control::FindAllPortsItem]);
  // The error file records in detail whatever was stored.
  EXPECT_TRUE(p.State().verboseLog);
  EXPECT_EQ(p.Log()->Level(), zorv::kLogDetail);
  // The Find All Ports command toggles both the state and the check mark.
  p.OnCommand(Control::FindAllPortsItem);
  EXPECT_FALSE(p.State().findAllComms);
  EXPECT_FALSE(view_.checked[Control::FindAllPortsItem]);
  ASSERT_TRUE(p.OnCloseRequest());
  EXPECT_EQ(Stored()[zorv::window::kKeyFindAllComms].text, "0");
  EXPECT_TRUE(Stored()[zorv::window::kKeyFindAllComms].number);
  EXPECT_EQ(Stored()[zorv::window::kKeyVerboseLog].text, "1");
  EXPECT_TRUE(Stored()[zorv::window::kKeyVerboseLog].number);
  // Closing flushes the store at least once, so the written values are not left pending.
  EXPECT_GE(store_.flushes, 1);
}

// The folder chosen is where everything of the data folder goes from then
// on: the log, the restore dialog, the history and its folder button, the
// feedback form's attachment; it is stored at once and read at the next
// start.
TEST_F(PresenterTest, AChosenDataFolderTakesTheLogTheRecordAndTheDialogsAndIsStored) {
  // A name with a space and a non-ASCII letter, to test that the path survives the conversion to
  // the program's UTF-8 names.
  const fs::path chosen = home_ / "Stick Ł";
  fs::create_directories(chosen);
  // The name as the program holds it, UTF-8 on every system.
  const std::string chosenName = zorv::files::NameOf(chosen);
  // Rep mode, so the Restore Settings item is shown and enabled for the dialog check below.
  MainPresenter& p = Open({"-rep"});
  const std::string defaultFolder = p.State().dataFolder;
  ASSERT_NE(defaultFolder, chosenName);
  // The item sits in the File menu. The ampersand marks its mnemonic letter.
  EXPECT_EQ(zorv::window::InfoOf(Control::DataFolderItem).menu, zorv::window::Menu::File);
  EXPECT_STREQ(zorv::window::InfoOf(Control::DataFolderItem).text, "Choose Data &Folder...");

  // Cancelled: nothing changes, nothing is stored.
  p.OnCommand(Control::DataFolderItem);
  ASSERT_EQ(view_.dialogs.size(), 1u);
  // The dialog asks for a folder, opens at the current data folder, has no filters and is no save
  // dialog.
  EXPECT_EQ(view_.dialogs[0].purpose, zorv::web::FileDialogPurpose::ChooseDataFolder);
  EXPECT_EQ(view_.dialogs[0].title, "Choose Data Folder");
  EXPECT_EQ(view_.dialogs[0].folder, defaultFolder);
  EXPECT_TRUE(view_.dialogs[0].filters.empty());
  EXPECT_FALSE(view_.dialogs[0].save);
  EXPECT_EQ(p.State().dataFolder, defaultFolder);
  // A cancelled choice stores nothing at all, not even the default folder.
  EXPECT_EQ(Stored().count(zorv::window::kKeyDataFolder), 0u);

  view_.chosenFiles = {chosenName};
  // The queued answer is taken as the chosen folder.
  p.OnCommand(Control::DataFolderItem);
  EXPECT_EQ(p.State().dataFolder, chosenName);
  // The error file moves into the chosen folder under the same name, and the log follows it.
  const std::string logPath = zorv::files::Join(chosenName, kCaption + ".errors.txt");
  EXPECT_EQ(p.State().errorFilePath, logPath);
  EXPECT_EQ(p.Log()->FileName(), logPath);
  // The choice is stored at once, as text, not only when the window closes.
  EXPECT_EQ(Stored()[zorv::window::kKeyDataFolder].text, chosenName);
  EXPECT_FALSE(Stored()[zorv::window::kKeyDataFolder].number);
  // The status line names the new folder, and it is made visible.
  EXPECT_EQ(view_.text[Control::StatusText],
            "The settings files, the log and the update record now go in \"" + chosenName + "\".");
  EXPECT_TRUE(view_.visible[Control::StatusText]);
  // The first line in the new log names both the new folder and the one it replaced.
  EXPECT_NE(zorvtest::ReadFile(zorv::files::PathOf(logPath)).find("Data folder chosen: " + chosenName + " (was " +
                                                       defaultFolder + ")"),
            std::string::npos);

  // The history dialog reads its record from the chosen folder, where nothing is recorded yet.
  p.OnCommand(Control::HistoryItem);
  ASSERT_EQ(view_.histories.size(), 1u);
  EXPECT_EQ(view_.histories[0].folder, chosenName);
  EXPECT_EQ(view_.histories[0].note,
            "No updates recorded yet in " + zorv::files::Join(chosenName, "Z9 Zazad Eravo updates.csv") + ".");
  // The restore dialog is the third request: the cancelled choice, the accepted one, then this
  // one. It opens in the chosen folder.
  p.OnCommand(Control::RestoreSettingsItem);
  ASSERT_EQ(view_.dialogs.size(), 3u);
  EXPECT_EQ(view_.dialogs[2].folder, chosenName);

  // The next start uses it, and it is written back on close.
  presenter_.reset();
  view_.dialogs.clear();
  // The next start reads the stored folder and puts the log there again.
  MainPresenter& again = Open({});
  EXPECT_EQ(again.State().dataFolder, chosenName);
  EXPECT_EQ(again.Log()->FileName(), logPath);
  // The folder exists, so no fallback note is shown.
  EXPECT_FALSE(view_.text[Control::StatusText].starts_with("The data folder"));
  ASSERT_TRUE(again.OnCloseRequest());
  // Closing writes the same folder back.
  EXPECT_EQ(Stored()[zorv::window::kKeyDataFolder].text, chosenName);
}

// A chosen folder that is gone at start (its stick not plugged in): the
// default folder serves, the status line says so once, and the choice stays
// stored for a start with the stick back.
TEST_F(PresenterTest, AChosenDataFolderGoneAtStartFallsBackToTheDefaultAndSaysSo) {
  // A folder path that the test never creates.
  const std::string gone = (home_ / "unplugged" / "data").string();
  Stored()[zorv::window::kKeyDataFolder] = {gone, false};
  MainPresenter& p = Open({});
  const std::string defaultFolder = (home_ / "Zorvane" / "ZorvBSL").string();
  EXPECT_EQ(p.State().dataFolder, defaultFolder);
  EXPECT_EQ(p.Log()->FileName(), (fs::path(defaultFolder) / (kCaption + ".errors.txt")).string());
  // Exactly one status message, naming the missing folder and the default folder used in its
  // place.
  EXPECT_EQ(view_.statuses, std::vector<std::string>{"The data folder \"" + gone +
                                                     "\" is not there; the updater uses \"" + defaultFolder +
                                                     "\" instead."});
  EXPECT_TRUE(view_.visible[Control::StatusText]);
  // Falling back does not create the missing folder.
  EXPECT_FALSE(fs::exists(gone));
  ASSERT_TRUE(p.OnCloseRequest());
  // The stored choice survives closing unchanged, ready for a start when the folder is back.
  EXPECT_EQ(Stored()[zorv::window::kKeyDataFolder].text, gone);

  // Back again: used, and nothing said.
  fs::create_directories(gone);
  presenter_.reset();
  view_.statuses.clear();
  EXPECT_EQ(Open({}).State().dataFolder, gone);
  EXPECT_TRUE(view_.statuses.empty());
}

// Without a first show, closing is granted but writes nothing: the stored port keeps its value and
// no switch key is created.
TEST_F(PresenterTest, AWindowNeverShownWritesNothing) {
  Stored()[zorv::window::kKeyCommPort] = {"/dev/ttyKEEP", false};
  // Built directly, without Open, so OnFirstShow never runs and no port source is set.
  MainPresenter p(view_, form_, store_.Opener(), {});
  EXPECT_TRUE(p.OnCloseRequest());
  EXPECT_EQ(Stored()[zorv::window::kKeyCommPort].text, "/dev/ttyKEEP");
  EXPECT_EQ(Stored().count(zorv::window::kKeyFindAllComms), 0u);
}

// While a run is going, both ways of quitting show the guard and are refused. Once the run ends,
// Exit asks the window to close.
TEST_F(PresenterTest, QuittingDuringARunMeetsTheGuardAndTheRunGoesOn) {
  MainPresenter& p = Open({});
  p.SetRunning(true);
  // The guard's exact text, compared whole.
  const std::string guard =
      "The Z9 Zazad Eravo Firmware Updater is updating your Z9 Zazad Eravo!\nThis process should NOT be "
      "interrupted.\n\nYour Z9 Zazad Eravo may be unusable or have missing settings\nuntil you complete the "
      "firmware update process.\n\nClick OK to continue updating yourZ9 Zazad Eravo.\n";
  // The window's own Close command, then Exit (Ctrl+Q).
  EXPECT_FALSE(p.OnCloseRequest());
  // Exit during the run shows the guard as well, and asks the view for no close.
  p.OnCommand(Control::ExitItem);
  // Two guards, one for the close request and one for Exit.
  ASSERT_EQ(view_.quitGuards.size(), 2u);
  for (const auto& shown : view_.quitGuards) {
    EXPECT_EQ(shown.caption, "Don't Quit Now!");
    EXPECT_EQ(shown.text, guard);
  }
  // Each guard sounds a warning before it is shown.
  EXPECT_EQ(view_.beeps, (std::vector<MessageKind>{MessageKind::Warning, MessageKind::Warning}));
  EXPECT_EQ(view_.closeRequests, 0);
  // The guard is its own box and never counts among the recorded messages.
  EXPECT_TRUE(view_.messages.empty());
  // The guard wrote nothing: the settings are written when the window closes.
  EXPECT_EQ(Stored().count(zorv::window::kKeyCommPort), 0u);
  // The run is still marked as going after both refusals.
  EXPECT_TRUE(p.State().updateRunning);

  p.SetRunning(false);
  // With the run over, Exit asks the view to close once and shows no further guard.
  p.OnCommand(Control::ExitItem);
  EXPECT_EQ(view_.closeRequests, 1);
  EXPECT_EQ(view_.quitGuards.size(), 2u);
  // The close is now granted, and the settings are written; the port stored is the first one,
  // chosen at start.
  EXPECT_TRUE(p.OnCloseRequest());
  EXPECT_EQ(Stored()[zorv::window::kKeyCommPort].text, kTwoPorts[0]);
}

// Enter presses the default button and Esc the Close button, each only when
// it is on.
enum class Before { Idle, Armed, Running, AfterRun, NoPorts };
// The key pressed after the presenter has been put into the Before state.
enum class Key { Enter, Escape };
// What the key should lead to: a newly armed run, a close request, or neither.
enum class Outcome { RunArmed, WindowClosed, Nothing };
struct KeyCase {
  const char* name;
  Before before;
  Key key;
  Outcome outcome;
};

// Combines the presenter fixture with gtest's parameter interface for the key cases.
class KeyTest : public PresenterTest, public ::testing::WithParamInterface<KeyCase> {};

// Enter and Esc each press their button only when it is on, and neither ever shows the quit guard.
TEST_P(KeyTest, EnterAndEscPressOnlyButtonsThatAreOn) {
  const KeyCase& c = GetParam();
  // The NoPorts case opens with an empty machine list, so Start has no port and stays off.
  MainPresenter& p = Open({}, c.before == Before::NoPorts ? std::vector<std::string>{} : kTwoPorts);
  switch (c.before) {
    case Before::Armed: p.OnCommand(Control::StartButton); break;
    case Before::Running: p.SetRunning(true); break;
    // Running and then stopping gives the after-run state, where Close is the default button.
    case Before::AfterRun:
      p.SetRunning(true);
      p.SetRunning(false);
      break;
    default: break;
  }
  // Only a new arming counts.
  view_.StopTimer(Timer::RunStart);
  if (c.key == Key::Enter) {
    p.OnEnter();
  } else {
    p.OnEscape();
  }
  // An active run timer means the key pressed Start.
  const bool armed = view_.TimerActive(Timer::RunStart);
  EXPECT_EQ(armed, c.outcome == Outcome::RunArmed);
  EXPECT_EQ(view_.closeRequests, c.outcome == Outcome::WindowClosed ? 1 : 0);
  EXPECT_TRUE(view_.quitGuards.empty());
}

// Idle: Enter arms the run and Esc closes. Armed or running: both are ignored, since Start and
// Close are off. After a run, Close is the default, so both keys close. With no ports, Start is
// off, so Enter does nothing while Esc still closes.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(KeyCase{"idle_enter_starts", Before::Idle, Key::Enter, Outcome::RunArmed},
                      KeyCase{"idle_esc_closes", Before::Idle, Key::Escape, Outcome::WindowClosed},
                      KeyCase{"armed_enter_nothing", Before::Armed, Key::Enter, Outcome::Nothing},
                      KeyCase{"armed_esc_nothing", Before::Armed, Key::Escape, Outcome::Nothing},
                      KeyCase{"running_enter_nothing", Before::Running, Key::Enter, Outcome::Nothing},
                      KeyCase{"running_esc_nothing", Before::Running, Key::Escape, Outcome::Nothing},
                      KeyCase{"after_run_enter_closes", Before::AfterRun, Key::Enter, Outcome::WindowClosed},
                      KeyCase{"after_run_esc_closes", Before::AfterRun, Key::Escape, Outcome::WindowClosed},
                      KeyCase{"no_ports_enter_nothing", Before::NoPorts, Key::Enter, Outcome::Nothing},
                      KeyCase{"no_ports_esc_closes", Before::NoPorts, Key::Escape, Outcome::WindowClosed}),
    [](const auto& info) { return std::string(info.param.name); });

// During a run, every command that would change what the run reads is refused and undone. Commands
// that only read still work.
TEST_F(PresenterTest, CommandsThatChangeWhatARunReadsDoNothingDuringOne) {
  MainPresenter& p = Open({"-factory"});
  p.SetRunning(true);
  // Queued answers that any dialog would take. None may be used, since every dialog must be
  // refused.
  view_.chosenFiles = {"/tmp/never-opened.txt", "/tmp/never-restored.txt"};
  const std::string folderBefore = p.State().dataFolder;
  // A folder answer for the data folder dialog, should it open.
  view_.chosenFiles.push_back(home_.string());
  // The commands that change what a run reads, including Start and Update Firmware, which would
  // begin another run.
  const Control commands[] = {Control::OpenFirmwareItem,        Control::RestoreSettingsItem, Control::DataFolderItem,
                              Control::DontEraseDataItem,       Control::ReplaceSerialNumberItem,
                              SensorTypeItem(kLq3Item),         Control::StartButton,
                              Control::UpdateFirmwareItem};
  for (Control c : commands) {
    // A menu that toggles its own check mark has done so already.
    view_.checked[c] = !view_.checked[c];
    p.OnCommand(c);
  }
  // No dialog opened, and none of the state the run reads changed.
  EXPECT_TRUE(view_.dialogs.empty());
  EXPECT_EQ(p.State().dataFolder, folderBefore);
  EXPECT_FALSE(p.State().dontEraseData);
  EXPECT_FALSE(p.State().replaceSerialNumber);
  EXPECT_EQ(p.State().selectedSensorType, 117);
  EXPECT_EQ(p.State().productName, "Z9 Zazad Eravo");
  EXPECT_FALSE(view_.visible[Control::SerialNumberEdit]);
  // Start during the run did not arm a second one.
  EXPECT_FALSE(view_.TimerActive(Timer::RunStart));
  // Every check mark is back where the state has it.
  EXPECT_FALSE(view_.checked[Control::DontEraseDataItem]);
  EXPECT_FALSE(view_.checked[Control::ReplaceSerialNumberItem]);
  for (int i = 0; i < kSensorTypeItemCount; ++i) EXPECT_EQ(view_.checked[SensorTypeItem(i)], i == 5) << i;

  // What only reads goes on.
  p.OnCommand(Control::HelpItem);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, "Help");
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Custom);
  // With no answer queued, the save dialog for the image counts as cancelled and writes nothing.
  view_.chosenFiles.clear();
  p.OnCommand(Control::DumpImageItem);
  // The dump dialog opens during the run, since it only reads the image.
  ASSERT_EQ(view_.dialogs.size(), 1u);
  EXPECT_EQ(view_.dialogs[0].purpose, zorv::web::FileDialogPurpose::SaveFirmwareImage);
}

// In factory mode, the two switches toggle their state and the serial number field. Choosing a
// sensor type updates the product, the version finder path and the purpose label.
TEST_F(PresenterTest, FactorySwitchesAndSensorTypes) {
  MainPresenter& p = Open({"-factory"});
  // The first Don't Erase Data command sets the state and the check mark.
  p.OnCommand(Control::DontEraseDataItem);
  EXPECT_TRUE(p.State().dontEraseData);
  EXPECT_TRUE(view_.checked[Control::DontEraseDataItem]);
  // Replacing the serial number shows the field and its label and focuses the field once.
  p.OnCommand(Control::ReplaceSerialNumberItem);
  EXPECT_TRUE(p.State().replaceSerialNumber);
  EXPECT_TRUE(view_.visible[Control::SerialNumberEdit]);
  EXPECT_TRUE(view_.visible[Control::SerialNumberLabel]);
  EXPECT_EQ(view_.focused, std::vector<Control>{Control::SerialNumberEdit});
  // The second command hides the field again and focuses nothing new.
  p.OnCommand(Control::ReplaceSerialNumberItem);
  EXPECT_FALSE(view_.visible[Control::SerialNumberEdit]);
  EXPECT_EQ(view_.focused.size(), 1u);

  p.OnCommand(SensorTypeItem(kLq3Item));
  // The items behave as a radio group: only the chosen one is checked.
  for (int i = 0; i < kSensorTypeItemCount; ++i) EXPECT_EQ(view_.checked[SensorTypeItem(i)], i == kLq3Item) << i;
  EXPECT_EQ(p.State().selectedSensorType, 262);
  EXPECT_EQ(p.State().productName, "LQ3 Family");
  EXPECT_EQ(p.State().versionFinderPath, "/versionfinder/LQ3-Firmware.txt");
  EXPECT_EQ(view_.text[Control::PurposeLabel], "This utility updates LQ3 Family firmware to");
  // The caption and the About item keep the product of the start.
  EXPECT_EQ(view_.text[Control::Window], kCaption);
  EXPECT_EQ(view_.text[Control::AboutItem], "About Z9 Zazad Eravo Firmware Updater");
  // Choosing the checked item again keeps it checked.
  view_.checked[SensorTypeItem(kLq3Item)] = false;
  p.OnCommand(SensorTypeItem(kLq3Item));
  EXPECT_TRUE(view_.checked[SensorTypeItem(kLq3Item)]);
  p.OnCommand(SensorTypeItem(4));
  // Item 4 sets its own product name.
  EXPECT_EQ(p.State().productName, "HX-1 or HX-4");
}

// A file that is not firmware is refused with an error. A real image is loaded, reported in a
// summary box and changes the product and labels.
TEST_F(PresenterTest, OpeningAFirmwareFile) {
  const fs::path bad = home_ / "garbage.txt";
  zorvtest::WriteFile(bad, "this is no firmware\n");
  const fs::path good = home_ / "image.txt";
  // A real firmware image from the checkout, copied so the test works on its own copy.
  fs::copy_file(fs::path(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt")), good);
  // Rep mode enables Open Firmware. With no ports, Start is off at the outset.
  MainPresenter& p = Open({"-rep"}, {});
  ASSERT_FALSE(view_.enabled[Control::StartButton]);

  view_.chosenFiles = {bad.string()};
  // The open dialog starts in the working directory, offers a firmware filter and an any-file
  // filter, and appends "txt" to a name without a suffix.
  p.OnCommand(Control::OpenFirmwareItem);
  ASSERT_EQ(view_.dialogs.size(), 1u);
  const zorv::web::FileDialogRequest& d = view_.dialogs[0];
  EXPECT_EQ(d.purpose, zorv::web::FileDialogPurpose::OpenFirmware);
  EXPECT_EQ(d.title, "Please select a firmware file");
  EXPECT_EQ(d.folder, fs::current_path().string());
  ASSERT_EQ(d.filters.size(), 2u);
  EXPECT_EQ(d.filters[0].label + "|" + d.filters[0].pattern, "Firmware File|*.txt");
  EXPECT_EQ(d.filters[1].label + "|" + d.filters[1].pattern, "Any File|*");
  EXPECT_EQ(d.defaultSuffix, "txt");
  EXPECT_FALSE(d.save);
  // The refusal names the file by its name alone, and changes neither Start nor the image title.
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, "File Error");
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(view_.messages[0].text,
            "The file \"garbage.txt\" is not a valid firmware file.\nPlease choose a new firmware file to open.");
  EXPECT_FALSE(view_.enabled[Control::StartButton]);
  EXPECT_EQ(view_.text[Control::ImageTitleLabel], "DGZ9 3.98");

  view_.chosenFiles = {good.string()};
  // The earlier beep is cleared so that only the beep of this load is checked.
  view_.beeps.clear();
  p.OnCommand(Control::OpenFirmwareItem);
  // What was loaded, in short: the lines of the check without its lists.
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_EQ(view_.messages[1].caption, "Firmware File Loaded");
  EXPECT_EQ(view_.messages[1].kind, MessageKind::Information);
  EXPECT_EQ(view_.messages[1].text,
            "File: " + good.string() + " (95252 bytes)\n"
            "Upload: 2 \"@\" and 124 \"W\" commands, 31712 bytes\n"
            "Left out or cut: nothing\n"
            "Vectors: 16 of 16 from the file\n"
            "Instrument: the name names none (\"IMAGE\"); the image keeps the instrument of the image held: row 10 "
            "Digital Sensor\n"
            "Product row 10 Digital Sensor: flash 0x8000 up to 0xF9FF erased in 512-byte segments, information memory "
            "0x1000 3 x 64 bytes, four-digit addresses\n"
            "Flash 0x8000-0xF9FF: covered\n"
            "Written outside the erased flash: 0xFE00-0xFFDF (480 bytes)\n"
            "Verdict: accepted: an update would program \"image\" (no version in its name) into a Digital Sensor, "
            "31712 bytes\n");
  // A name that names no instrument keeps the type of the image held.
  EXPECT_EQ(p.State().productName, "Digital Sensor");
  EXPECT_EQ(view_.text[Control::PurposeLabel], "This utility updates Digital Sensor firmware to");
  EXPECT_EQ(view_.text[Control::PortLabel], "Connect to Digital Sensor with Comm Port");
  EXPECT_EQ(view_.text[Control::InstructionLabel], "Connect Digital Sensor to computer comm port.");
  EXPECT_EQ(view_.text[Control::Window], kCaption);
  // A single information beep goes with the summary.
  EXPECT_EQ(view_.beeps, std::vector<MessageKind>{MessageKind::Information});
  // After the load, Start and Update Firmware are on, though the machine has no ports.
  EXPECT_TRUE(view_.enabled[Control::StartButton]);
  EXPECT_TRUE(view_.enabled[Control::UpdateFirmwareItem]);
}

// The restore and dump dialogs ask what each needs. A dump is written to the chosen file, and a
// failed save shows the system's reason.
TEST_F(PresenterTest, DialogsOfRestoreAndDump) {
  MainPresenter& p = Open({"-rep"});
  // Both dialogs are cancelled, since no answer is queued.
  p.OnCommand(Control::RestoreSettingsItem);
  p.OnCommand(Control::DumpImageItem);
  ASSERT_EQ(view_.dialogs.size(), 2u);
  // Restore opens in the data folder, with the settings-file filter first of two.
  EXPECT_EQ(view_.dialogs[0].purpose, zorv::web::FileDialogPurpose::RestoreSettings);
  EXPECT_EQ(view_.dialogs[0].title, "Restore Settings from File");
  EXPECT_EQ(view_.dialogs[0].folder, p.State().dataFolder);
  ASSERT_EQ(view_.dialogs[0].filters.size(), 2u);
  EXPECT_EQ(view_.dialogs[0].filters[0].pattern, "*.settings.txt");
  // Dump is a save dialog without filters that appends "txt" to a name without a suffix.
  EXPECT_EQ(view_.dialogs[1].purpose, zorv::web::FileDialogPurpose::SaveFirmwareImage);
  EXPECT_EQ(view_.dialogs[1].title, "Save Firmware Image");
  EXPECT_EQ(view_.dialogs[1].defaultSuffix, "txt");
  EXPECT_TRUE(view_.dialogs[1].filters.empty());
  EXPECT_TRUE(view_.dialogs[1].save);
  // Both cancelled: no run, no file.
  EXPECT_TRUE(view_.statuses.empty());

  const fs::path dump = home_ / "dump.txt";
  view_.chosenFiles = {dump.string()};
  // With a file chosen, the image is written there, and success shows no message.
  p.OnCommand(Control::DumpImageItem);
  const std::string written = zorvtest::ReadFile(dump);
  // The written image starts with '@' and runs to more than a thousand bytes.
  EXPECT_EQ(written.substr(0, 1), "@");
  EXPECT_GT(written.size(), 1000u);
  EXPECT_TRUE(view_.messages.empty());

  // A file in a folder that does not exist, so the save must fail.
  view_.chosenFiles = {(home_ / "no-such-folder" / "dump.txt").string()};
  p.OnCommand(Control::DumpImageItem);
  ASSERT_EQ(view_.messages.size(), 1u);
  // The failure is shown as a warning box.
  EXPECT_EQ(view_.messages[0].caption, "Error");
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Warning);
  // The system's number, and beside it the file, the system's reason and
  // what to do.
  EXPECT_EQ(view_.messages[0].text, "Error saving firmware image: -2\n\n\"" +
                                        (home_ / "no-such-folder" / "dump.txt").string() +
                                        "\":\nNo such file or directory.\n\nChoose another file or folder, then save "
                                        "the image again.");
}

// Help and About are each logged, shown in a box of their own kind, and preceded by a beep of that
// kind.
TEST_F(PresenterTest, HelpAndAboutAreLoggedMessagesOfTheirKinds) {
  MainPresenter& p = Open({});
  p.OnCommand(Control::HelpItem);
  p.OnCommand(Control::AboutItem);
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_EQ(view_.messages[0].caption, "Help");
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Custom);
  // rfind with a start of 0 is a starts-with check.
  EXPECT_EQ(view_.messages[0].text.rfind("The Z9 Zazad Eravo Firmware Updater replaces the firmware", 0), 0u);
  // In normal mode, the Help text leaves out the sentence about erasing stored data.
  EXPECT_EQ(view_.messages[0].text.find("erase any stored measurement data"), std::string::npos);
  EXPECT_EQ(view_.messages[1].caption, "About Z9 Zazad Eravo Firmware Updater");
  EXPECT_EQ(view_.messages[1].kind, MessageKind::Information);
  // The version macro is spliced in by string-literal concatenation when compiling, so the
  // expected text follows the build.
  EXPECT_EQ(view_.messages[1].text.rfind("Zorvane Universal Firmware Updater for Windows\n\nZorvBSL Engine version " ZORV_VERSION_TEXT
                                         "\nCommunication Protocol version 1.7.9\n\n",
                                         0),
            0u);
  // Each box sounds its kind first and goes to the error file.
  EXPECT_EQ(view_.beeps, (std::vector<MessageKind>{MessageKind::Custom, MessageKind::Information}));
  const std::string log = zorvtest::ReadFile(p.State().errorFilePath);
  // The Help text reaches the error file as a line about what the user was told.
  EXPECT_NE(log.find("ErrorOK Told User:: The Z9 Zazad Eravo Firmware Updater replaces"), std::string::npos);
}

// The version check asks the stored server for the current sensor's file. The automatic check is
// quiet about failures; the menu command is not.
TEST_F(PresenterTest, TheVersionCheckAsksTheStoredServerForTheChosenSensor) {
  // A stored server address replaces whatever the presenter would use otherwise.
  Stored()[zorv::web::kKeyVersionFinderServer] = {"http://127.0.0.1:9", false};
  MainPresenter& p = Open({"-factory"});
  // The scripted client fails every request until told otherwise.
  client_.ok = false;
  // The automatic check is quiet about a failure.
  p.OnTimer(Timer::VersionCheck);
  EXPECT_FALSE(view_.TimerActive(Timer::VersionCheck));
  ASSERT_EQ(client_.requests.size(), 1u);
  EXPECT_EQ(client_.requests[0].url, "http://127.0.0.1:9/versionfinder/Z9DG-Firmware.txt");
  // A failed automatic check shows no box.
  EXPECT_TRUE(formView_.boxes.empty());
  // The menu command is not, and asks for the sensor type chosen since.
  p.OnCommand(SensorTypeItem(kLq3Item));
  p.OnCommand(Control::CheckVersionItem);
  ASSERT_EQ(client_.requests.size(), 2u);
  EXPECT_EQ(client_.requests[1].url, "http://127.0.0.1:9/versionfinder/LQ3-Firmware.txt");
  ASSERT_EQ(formView_.boxes.size(), 1u);
  // The menu check shows its failure in the form's box.
  EXPECT_EQ(formView_.boxes[0].title, "Version Check Error");
  // A newer version is offered in the name of the product of that moment.
  client_.ok = true;
  // The answer is a version and a download link. A queued yes accepts the offer, and the link goes
  // to the browser callback.
  client_.answer = "3.99 http://h.example/LQ3.exe";
  formView_.yesAnswers = {true};
  p.OnCommand(Control::CheckVersionItem);
  ASSERT_EQ(formView_.boxes.size(), 2u);
  // The offer names the product of that moment.
  EXPECT_EQ(formView_.boxes[1].text.rfind("There is newer version of LQ3 Family Firmware Updater available", 0), 0u);
  EXPECT_EQ(browsed_, std::vector<std::string>{"http://h.example/LQ3.exe"});
}

// The feedback form opens with the window's caption, the image title as version, and the error
// file attached. An empty error file is noted first.
TEST_F(PresenterTest, FeedbackIsLaunchedWithTheWindowsCaptionImageAndErrorFile) {
  MainPresenter& p = Open({});
  p.OnCommand(Control::FeedbackItem);
  // Launching the form makes one request, to the feedback address.
  ASSERT_EQ(client_.requests.size(), 1u);
  EXPECT_EQ(client_.requests[0].url, "https://feedback.zorvane.com/");
  EXPECT_EQ(formView_.shown, 1);
  const zorv::web::FeedbackInfo& info = form_.Info();
  EXPECT_EQ(info.appName, kCaption);
  EXPECT_EQ(info.appVersion, "DGZ9 3.98");
  EXPECT_EQ(info.defaultEmailTo, "support@zorvane.com");
  // The only attachment is the error file; the second is empty.
  EXPECT_EQ(info.attachment1, p.State().errorFilePath);
  EXPECT_TRUE(info.attachment2.empty());
  // Nothing was logged before: the launcher says so in the error file.
  const std::string log = zorvtest::ReadFile(p.State().errorFilePath);
  EXPECT_NE(log.find(kCaption + ": Launching web feedback with an empty error file."), std::string::npos) << log;
}

// The update record as the history dialog gets it: newest first, every
// column, whatever state the file is in.
zorv::UpdateRecord RecordOf(const char* date, const char* port, const char* serial, const char* code) {
  zorv::UpdateRecord r;
  r.date = date;
  r.port = port;
  r.commDevice = "VCD";
  r.commDeviceFirmware = "1.05";
  r.identification = "113ZORVANE DGZ9 398";
  r.serialNumber = serial;
  r.address = "0";
  r.firmwareBefore = "3.90";
  r.firmwareAfter = "3.98";
  r.image = "DGZ9 3.98 (carried)";
  r.mode = "normal";
  r.code = code;
  // Only the first character of the code decides the name, so both "1" and "-82" are handled here.
  r.name = code[0] == '1' ? "kResultOK" : "kErrSDINoLoader";
  r.settingsRestored = "yes";
  // A value starting with '=' must come back as the same text.
  r.snapshot = "=formula kept as text";
  r.seconds = "312";
  return r;
}

// How the record file is prepared before the presenter starts.
enum class RecordFile { Appended, Missing, Empty, Damaged, Folder };
struct HistoryCase {
  const char* name;
  RecordFile file;
  std::vector<std::string> args;
  // Whether a run is going when the history is opened, to show that reading it is allowed during
  // one.
  bool running;
  // Date, port and serial number of each row shown, in order.
  std::vector<std::vector<std::string>> rows;
  const char* note;  // {path} stands for the record's path
};

// Combines the presenter fixture with gtest's parameter interface for the history cases.
class HistoryTest : public PresenterTest, public ::testing::WithParamInterface<HistoryCase> {};

// The history dialog gets the record newest first, in eighteen columns, whatever state the record
// file is in.
TEST_P(HistoryTest, TheDialogGetsTheRecordNewestFirstWithEveryColumn) {
  const HistoryCase& c = GetParam();
  // The default data folder is made first, so that the record can be written where the presenter
  // will look.
  const fs::path folder = home_ / "Zorvane" / "ZorvBSL";
  fs::create_directories(folder);
  // Used only to give the record's path and to write to it. It names the same folder and product
  // the presenter uses.
  const zorv::UpdateHistory history(folder.string(), "Z9 Zazad Eravo");
  // Written out of date order: the newest is written[1], then written[2], then written[0]. The
  // dialog must sort them.
  const std::vector<zorv::UpdateRecord> written = {RecordOf("2026-12-01 09:00:00", "/dev/ttyA", "1001", "1"),
                                                   RecordOf("2026-12-03 14:30:05", "/dev/ttyB", "1002", "-82"),
                                                   RecordOf("2026-12-02 11:15:00", "/dev/ttyC", "1003", "1")};
  switch (c.file) {
    case RecordFile::Appended:
      // Appending with no log given must succeed for each record.
      for (const auto& r : written) ASSERT_EQ(history.Append(r, nullptr), zorv::kResultOK);
      break;
    case RecordFile::Missing: break;
    case RecordFile::Empty: zorvtest::WriteFile(history.Path(), ""); break;
    case RecordFile::Damaged:
      // A header, a line cut short, blank lines, a stray quote and bytes
      // that are no text.
      zorvtest::WriteFile(history.Path(), zorv::UpdateHistory::HeaderLine() + "2026-12-05 08:00:00,/dev/ttyD\r\n\r\n\n" +
                                              zorv::UpdateHistory::Line(written[0]) +
                                              "2026-12-04 10:00:00,/dev/ttyE,VCD,\"1.0\r\n\x01\xff\xfe,,\r\n");
      break;
    // A folder where the record file should be, so the path exists but cannot be read as a file.
    case RecordFile::Folder: fs::create_directories(history.Path()); break;
  }
  MainPresenter& p = Open(c.args);
  if (c.running) p.SetRunning(true);
  // The history item is on in every case, including during a run.
  ASSERT_TRUE(view_.enabled[Control::HistoryItem]);
  p.OnCommand(Control::HistoryItem);
  ASSERT_EQ(view_.histories.size(), 1u);
  const zorv::window::HistoryTable& t = view_.histories[0];
  EXPECT_EQ(t.caption, "Update History");
  EXPECT_EQ(t.folder, folder.string());
  EXPECT_EQ(t.folder, p.State().dataFolder);
  std::string note = c.note;
  // "{path}" is six characters long, and is replaced by the record's full path.
  note.replace(note.find("{path}"), 6, (folder / "Z9 Zazad Eravo updates.csv").string());
  EXPECT_EQ(t.note, note);
  // The eighteen column headings, in order. Each row must have exactly as many cells.
  const std::vector<std::string> columns = {
      "date",       "port",  "comm device", "comm device firmware", "sensor identification", "serial number",
      "address",    "firmware before", "firmware after", "image", "mode", "result code", "result name",
      "settings restored", "snapshot kept", "seconds", "serial number after", "ended by"};
  EXPECT_EQ(t.columns, columns);
  std::vector<std::vector<std::string>> shown;
  for (const auto& row : t.rows) {
    ASSERT_EQ(row.size(), columns.size());
    // Cells 0, 1 and 5 are the date, port and serial number.
    shown.push_back({row[0], row[1], row[5]});
  }
  EXPECT_EQ(shown, c.rows);
  if (c.file == RecordFile::Appended) {
    // Every field as the run wrote it, in its column.
    const zorv::UpdateRecord& newest = written[1];
    const std::vector<std::string> all = {newest.date, newest.port, newest.commDevice, newest.commDeviceFirmware,
                                          newest.identification, newest.serialNumber, newest.address,
                                          newest.firmwareBefore, newest.firmwareAfter, newest.image, newest.mode,
                                          newest.code, newest.name, newest.settingsRestored, newest.snapshot,
                                          newest.seconds, newest.serialNumberAfter, newest.endedBy};
    ASSERT_FALSE(t.rows.empty());
    EXPECT_EQ(t.rows[0], all);
  }
  // Reading it is no run and no message.
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(p.State().updateRunning, c.running);
}

// A missing or empty file gives the no-updates note. A folder in the file's place gives the
// system's reason and no rows. In the damaged file, the header and blank lines give no rows, a
// line cut short gives a row with its later cells empty, and the row of non-text bytes comes last;
// four rows in all.
INSTANTIATE_TEST_SUITE_P(
    Records, HistoryTest,
    ::testing::Values(
        HistoryCase{"appended",
                    RecordFile::Appended,
                    {},
                    false,
                    {{"2026-12-03 14:30:05", "/dev/ttyB", "1002"},
                     {"2026-12-02 11:15:00", "/dev/ttyC", "1003"},
                     {"2026-12-01 09:00:00", "/dev/ttyA", "1001"}},
                    "Runs recorded in {path}: 3, newest first."},
        HistoryCase{"appended_rep_during_a_run",
                    RecordFile::Appended,
                    {"-rep"},
                    true,
                    {{"2026-12-03 14:30:05", "/dev/ttyB", "1002"},
                     {"2026-12-02 11:15:00", "/dev/ttyC", "1003"},
                     {"2026-12-01 09:00:00", "/dev/ttyA", "1001"}},
                    "Runs recorded in {path}: 3, newest first."},
        HistoryCase{"missing", RecordFile::Missing, {}, false, {}, "No updates recorded yet in {path}."},
        HistoryCase{"empty_factory", RecordFile::Empty, {"-factory"}, false, {}, "No updates recorded yet in {path}."},
        // There, but no record that can be read: said so, with the system's
        // reason, never taken for "no updates".
        HistoryCase{"folder_in_its_place", RecordFile::Folder, {}, true, {},
                    "The update record {path} could not be read: Is a directory."},
        HistoryCase{"damaged",
                    RecordFile::Damaged,
                    {"-factory"},
                    false,
                    {{"2026-12-05 08:00:00", "/dev/ttyD", ""},
                     {"2026-12-04 10:00:00", "/dev/ttyE", ""},
                     {"2026-12-01 09:00:00", "/dev/ttyA", "1001"},
                     {"\x01\xff\xfe", "", ""}},
                    "Runs recorded in {path}: 4, newest first."}),
    [](const auto& info) { return std::string(info.param.name); });

// Files an update would refuse, refused when they are opened: the message
// the update would give, and nothing of the window changes.
struct RefusedCase {
  const char* name;
  const char* fileName;
  // When empty, no file is written, so the dialog names a file that does not exist.
  std::string bytes;  // none: the file is not there
  const char* caption;
  std::string text;   // {path}: the file's path
};

// Combines the presenter fixture with gtest's parameter interface for the refused files.
class RefusedFileTest : public PresenterTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refused file shows the update's own error message, and the image held, the product and Start
// all stay as they were.
TEST_P(RefusedFileTest, TheUpdatesOwnMessageAndTheImageHeldStays) {
  const RefusedCase& c = GetParam();
  const fs::path file = home_ / c.fileName;
  // Only non-empty content is written to disk.
  if (!c.bytes.empty()) zorvtest::WriteFile(file, c.bytes);
  // Factory mode with no ports, so Start is off whatever happens to the image.
  MainPresenter& p = Open({"-factory"}, {});
  view_.chosenFiles = {file.string()};
  p.OnCommand(Control::OpenFirmwareItem);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, c.caption);
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Error);
  std::string text = c.text;
  // A message with no "{path}" in it is compared as it stands.
  if (const std::size_t at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, file.string());
  EXPECT_EQ(view_.messages[0].text, text);
  EXPECT_EQ(view_.beeps, std::vector<MessageKind>{MessageKind::Error});
  // The image title stays on both the label and the run's image.
  EXPECT_EQ(view_.text[Control::ImageTitleLabel], "DGZ9 3.98");
  EXPECT_EQ(p.Run()->ImageTitle(), "DGZ9 3.98");
  EXPECT_EQ(p.State().productName, "Z9 Zazad Eravo");
  EXPECT_FALSE(view_.enabled[Control::StartButton]);
}

// Both the text that is not firmware and the image holding only vector words get the same refusal,
// naming the file alone.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"no_ti_text", "garbage.txt", "this is no firmware\n", "File Error",
                    "The file \"garbage.txt\" is not a valid firmware file.\nPlease choose a new firmware file to open."},
        // Every byte of it a vector word: refused as it is opened, before an
        // update could erase the sensor and find nothing to send.
        RefusedCase{"vectors_only", "DGZ9 3-99.txt",
                    "@FFE0\n02 80 02 80 02 80 02 80 02 80 02 80 02 80 02 80\n"
                    "02 80 02 80 02 80 02 80 02 80 02 80 02 80 00 80\nq\n",
                    "File Error",
                    "The file \"DGZ9 3-99.txt\" is not a valid firmware file.\nPlease choose a new firmware file to "
                    "open."}),
    [](const auto& info) { return std::string(info.param.name); });

// What the faces show when an error nothing handled reaches their top:
// the program by name and the error's own words, or that it has none.
TEST(LastResortText, NamesTheProgramAndTheError) {
  // The fixed head, ending in a blank line, that precedes the error's words.
  const std::string head = "ZorvBSL met an error it could not handle:\n\n";
  // Each case pairs an error with the words expected after the head.
  const struct {
    const char* title;
    std::exception_ptr error;
    std::string says;
  } cases[] = {
      {"an exception with words", std::make_exception_ptr(std::runtime_error("the disk is full")), "the disk is full"},
      {"an exception without words", std::make_exception_ptr(std::runtime_error("")), "an error of unknown kind"},
      {"something that is no exception", std::make_exception_ptr(42), "an error of unknown kind"},
      {"no error at all", nullptr, "an error of unknown kind"},
  };
  // An exception with an empty message, a thrown value that is no exception, and a null pointer
  // all give the same fixed phrase.
  for (const auto& c : cases) {
    EXPECT_EQ(zorv::window::LastResortText(c.error), head + c.says) << c.title;
  }
}

}  // namespace
