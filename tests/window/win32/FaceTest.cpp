// The Win32 face in this process, driven through its own messages and the
// fixed control IDs: what it shows against what the window logic told it,
// its menus, shortcuts, tab order, fonts and layout, the port choice and
// the settings stored at close, the boxes and dialogs, and the feedback
// form against a loopback server. Needs a display (wine on Xvfb).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ControlIds.h"
#include "DataHome.h"
#include "DialogWatcher.h"
#include "Files.h"
#include "LoopbackHttpServer.h"
#include "MainWindowWin.h"
#include "ScreenShot.h"
#include "SensorSettings.h"
#include "SettingsFile.h"
#include "StoredValues.h"
#include "SystemDescription.h"
#include "SystemVersionWin.h"
#include "TempFolder.h"
#include "UpdateHistory.h"
#include "WebConstants.h"
#include "WideText.h"
#include "WinMetrics.h"
#include "WindowConstants.h"

using namespace zorv::window;
using namespace zorv::window::win32;
using zorv::win32::Narrow;
using zorv::win32::Wide;

namespace zorvtest {
namespace {

// Long enough for the window's first timers (the version check is due
// after 500 ms) to have fired.
constexpr std::uint32_t kSettleMs = 700;
// How many settling times a run on a port with nothing behind it may take.
constexpr int kRunEndLooks = 30;

// Narrows the window's text so it can be compared directly with the std::string literals and
// presenter texts used throughout these tests.
std::string TextOf(HWND w) { return Narrow(WindowText(w)); }

// The window's thread handling its messages for ms, as the program's message
// loop does (the run's posted calls among them).
void Pump(MainWindowWin& w, std::uint32_t ms) {
  // The deadline is fixed once, so time spent dispatching counts against ms; the 64-bit tick count
  // keeps end - now meaningful for the whole wait.
  const ULONGLONG end = GetTickCount64() + ms;
  // Each pass drains every queued message, then sleeps until new input arrives or the deadline
  // passes, whichever comes first.
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The window has gone: its loop would end here.
      if (msg.message == WM_QUIT) return;
      // As in the program's own loop, PreTranslate gets the first look (accelerators, dialog
      // keys); a message it claims is neither translated nor dispatched.
      if (w.PreTranslate(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    // With no handles this waits only for input. MWMO_INPUTAVAILABLE makes it return even for
    // messages already in the queue. Example: ms 700 starting at tick 1000 gives end 1700; at now
    // 1200 it waits at most 500 ms.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// Turns a menu into one line per item, so whole menus compare as string vectors: the item text as
// stored, "---" for a separator, and " [grey]" and " [checked]" appended for those states.
std::vector<std::string> MenuLines(HMENU menu) {
  std::vector<std::string> lines;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // FTYPE is needed for the separator bit, STATE for grey and check, and STRING to have the text
    // copied into the buffer.
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_ID;
    info.dwTypeData = text;
    // One less than the buffer, leaving room for the terminating null.
    info.cch = 255;
    // TRUE addresses the item by position, not by command ID, matching the loop index.
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    // Separators are tested first because they carry no text to report.
    if (info.fType & MFT_SEPARATOR) {
      lines.push_back("---");
      continue;
    }
    std::string line = Narrow(text);
    // Grey is appended before checked, so an item that is both reads "... [grey] [checked]", as
    // the expectations below spell it.
    if (info.fState & MFS_GRAYED) line += " [grey]";
    if (info.fState & MFS_CHECKED) line += " [checked]";
    lines.push_back(line);
  }
  return lines;
}

// Each test gets its own registry organization, a loopback HTTP server whose address is stored as
// both servers the window contacts, a window made by Show, and a watcher that answers every box of
// the process.
class Face : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps runs in separate processes from sharing or deleting each other's keys
    // under HKEY_CURRENT_USER.
    organization_ = "Zorvane Face Test " + std::to_string(GetCurrentProcessId());
    // Clears anything left by an earlier run that ended before its TearDown.
    RemoveStore();
    // Version-finder paths get a version line, the feedback script path gets the page the feedback
    // test later treats as a successful send, and any other request gets "ok".
    server_ = std::make_unique<LoopbackHttpServer>([](const RecordedRequest& r) {
      if (r.target.find("/versionfinder/") == 0) return Answer("398 https://www.zorvane.com/");
      if (r.target == zorv::web::kFeedbackScriptPath) return Answer("<p>Script Completed</p>");
      return Answer("ok");
    });
    // An ASSERT in SetUp ends the test before any window is made.
    ASSERT_TRUE(server_->Listening());
    // Both server keys are written before any window exists, so the first window Show makes
    // already finds them.
    auto stored = Open("ZorvBSL");
    stored->SetText(zorv::web::kKeyVersionFinderServer, server_->Base());
    stored->SetText(zorv::web::kKeyFeedbackServer, server_->Base());
  }

  void TearDown() override {
    // The window goes first: its close writes settings to the store and posts the quit drained
    // below.
    window_.reset();
    // The window's end posts the program's quit; the next test's window
    // must not see it.
    MSG msg;
    // Removes every pending message, WM_QUIT included, without dispatching any of them.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Only after the window is gone; the settings written at close would otherwise be left behind
    // in the next test's store.
    RemoveStore();
  }

  void RemoveStore() {
    // Deletes the organization key with all its groups; a missing key only makes the call fail,
    // and that result is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + Wide(organization_)).c_str());
  }

  // Opens the same store the window uses, by group name, so a test can prepare values or read back
  // what the window wrote.
  std::unique_ptr<zorv::web::StoredValues> Open(const std::string& group) {
    return zorv::web::OpenStoredValues(organization_, group);
  }

  // Each call replaces window_, destroying the previous window. The window opens its stored values
  // in this test's organization and lists the given ports, never the system's. It then pumps
  // kSettleMs so its first timers have fired before the caller looks.
  MainWindowWin& Show(std::vector<std::string> arguments, std::vector<std::string> ports = {"COM3", "COM4"}) {
    window_ = std::make_unique<MainWindowWin>(GetModuleHandleW(nullptr), std::move(arguments),
                                              [this](const std::string&, const std::string& group) {
                                                return zorv::web::OpenStoredValues(organization_, group);
                                              });
    // The ports are captured by value, so the source outlives the argument vector.
    window_->Presenter().SetPortSource([ports] { return ports; });
    // EXPECT rather than ASSERT, since a function returning a reference cannot ASSERT; the window
    // is returned even if Create failed.
    EXPECT_TRUE(window_->Create(SW_SHOWNORMAL));
    Pump(*window_, kSettleMs);
    return *window_;
  }

  // Looks up a control by its fixed dialog ID among the main window's children.
  HWND Item(int id) const { return GetDlgItem(window_->Handle(), id); }
  // SendMessage does not return until the handler has finished, including any modal box it opens,
  // which the watcher's thread answers meanwhile. The notification code 0 is what a menu sends.
  void Command(int id) { SendMessageW(window_->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

  // The raw registry value, as another program would read it.
  bool ReadRaw(const std::string& name, DWORD* type, std::string* bytes) {
    // Fails, returning false, when the group's key does not exist.
    HKEY key = nullptr;
    const std::wstring path = L"Software\\" + Wide(organization_) + L"\\ZorvBSL";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // A null data pointer makes RegQueryValueExW report only the value's size in bytes.
    bool ok = RegQueryValueExW(key, Wide(name).c_str(), nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    // The buffer has the exact byte count, so terminators and zero bytes take part in the
    // comparison. For example, "COM4" as REG_SZ is 10 bytes.
    bytes->assign(size, '\0');
    ok = ok && RegQueryValueExW(key, Wide(name).c_str(), nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size) ==
                   ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }

  // Unique per process; it names both the registry key and the store groups.
  std::string organization_;
  std::unique_ptr<LoopbackHttpServer> server_;
  // Owned here so TearDown can destroy it before the store is removed.
  std::unique_ptr<MainWindowWin> window_;
  // Declared last, so it is built after the other members and destroyed first. Its thread runs for
  // the fixture's whole life across every window Show makes, and queued answers go to boxes in the
  // order the boxes appear.
  DialogWatcher watcher_;
};

// Checks the window against the presenter for every entry of the control table, then against fixed
// texts, so a text that is wrong in both places still fails.
TEST_F(Face, EveryControlShowsWhatTheWindowLogicSays) {
  MainWindowWin& w = Show({});
  MainPresenter& p = w.Presenter();
  EXPECT_EQ(TextOf(w.Handle()), "Z9 Zazad Eravo Firmware Updater");
  EXPECT_EQ(TextOf(w.Handle()), p.Caption());
  // Menu items, separators and the window entry have no child control to find by ID, so only real
  // controls are compared.
  for (const ControlInfo& info : ControlTable()) {
    if (info.kind == ControlKind::MenuItem || info.kind == ControlKind::MenuSeparator ||
        info.kind == ControlKind::Window) {
      continue;
    }
    // Tags every failure in this pass with the control's ID.
    SCOPED_TRACE(ControlId(info.control));
    HWND c = Item(ControlId(info.control));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, w.ControlWindow(info.control));
    EXPECT_EQ(IsWindowVisible(c) != FALSE, p.Visible(info.control));
    EXPECT_EQ(IsWindowEnabled(c) != FALSE, p.Enabled(info.control));
    // Labels must show the presenter's text exactly; the status text is left out of this
    // comparison and is only checked for visibility.
    if (info.kind == ControlKind::Label && info.control != Control::StatusText) {
      EXPECT_EQ(TextOf(c), p.Text(info.control));
    }
  }
  const struct {
    int id;
    const char* text;
  } texts[] = {
      {kPurposeLabelId, "This utility updates Z9 Zazad Eravo firmware to"},
      {kInstructionLabelId, "Connect VCD to computer comm port."},
      {kPortLabelId, "Connect to VCD and Digital Sensor with Comm Port"},
      {kStatusCaptionId, "Status:"},
      {kSerialNumberLabelId, "New Serial Number"},
      {kStartButtonId, "Start"},
      {kCloseButtonId, "Close"},
  };
  // Fixed texts, independent of the presenter.
  for (const auto& t : texts) EXPECT_EQ(TextOf(Item(t.id)), t.text);
  EXPECT_EQ(TextOf(Item(kImageTitleLabelId)), p.Run()->ImageTitle());
  EXPECT_FALSE(IsWindowVisible(Item(kStatusTextId)));
  EXPECT_FALSE(IsWindowVisible(Item(kSerialNumberEditId)));

  HWND list = Item(kPortListId);
  // An ASSERT, since the loop below reads exactly two entries.
  ASSERT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
  for (int i = 0; i < 2; ++i) {
    wchar_t text[64] = {};
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Narrow(text), p.PortItems()[static_cast<std::size_t>(i)]);
  }
  // The combo box's selected index must equal the presenter's selected port index.
  EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), p.SelectedPort());
  // BS_TYPEMASK isolates the button type: Start is the default push button and Close a plain one.
  EXPECT_EQ(GetWindowLongPtrW(Item(kStartButtonId), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetWindowLongPtrW(Item(kCloseButtonId), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  // With FALSE, PBM_GETRANGE returns the upper limit, which must be 100.
  EXPECT_EQ(SendMessageW(Item(kProgressBarId), PBM_GETRANGE, FALSE, 0), 100);
}

// The menu bar in each mode given by the command line; the Help menu is the same in all of them.
TEST_F(Face, TheMenusOfEachMode) {
  const std::vector<std::string> help = {"&Help\tF1", "Send Feedback to Zorvane...",
                                         "Check for Newer Firmware Version", "---",
                                         "About Z9 Zazad Eravo Firmware Updater"};
  // The factory Settings menu: greyed and checked verbose switch, three switches, a separator, a
  // greyed heading, then one line per sensor type.
  std::vector<std::string> factorySettings = {"&Verbose Error File [grey] [checked]", "Force Find All &Comm Ports",
                                              "&Don't Erase Data", "&Replace Serial Number", "---",
                                              "Set Digital Sensor to: [grey]"};
  // "&&" is the menu's escaped ampersand; MenuLines returns the raw item text, so it is compared
  // doubled.
  for (const char* type : {"Q7A", "Q7B", "QP4", "QP5", "HX-1 && HX-4", "Z9DG", "LQ3 Family", "YC-5", "YC-5W", "AH-6",
                           "FLQ Family"}) {
    // Only one type carries the check when the window opens.
    factorySettings.push_back(std::string(type) + (std::string(type) == "Z9DG" ? " [checked]" : ""));
  }
  // "-Factory" and "/factory" are expected to give the same menus as no options, while "-rep" and
  // "-factory" add Restore Settings and enable Open.
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> file;
    std::vector<std::string> settings;
  } modes[] = {
      {{},
       {"&Open Firmware File...\tCtrl+O [grey]", "&Update Firmware\tCtrl+F", "Update &History...",
        "Choose Data &Folder...", "---", "&Exit\tCtrl+Q"},
       {"&Verbose Error File [grey] [checked]", "Force Find All &Comm Ports"}},
      {{"-Factory", "/factory"},
       {"&Open Firmware File...\tCtrl+O [grey]", "&Update Firmware\tCtrl+F", "Update &History...",
        "Choose Data &Folder...", "---", "&Exit\tCtrl+Q"},
       {"&Verbose Error File [grey] [checked]", "Force Find All &Comm Ports"}},
      {{"-rep"},
       {"&Open Firmware File...\tCtrl+O", "&Update Firmware\tCtrl+F", "&Restore Settings...", "Update &History...",
        "Choose Data &Folder...", "---", "&Exit\tCtrl+Q"},
       {"&Verbose Error File [grey] [checked]", "Force Find All &Comm Ports"}},
      {{"-factory"},
       {"&Open Firmware File...\tCtrl+O", "&Update Firmware\tCtrl+F", "&Restore Settings...", "Update &History...",
        "Choose Data &Folder...", "---", "&Exit\tCtrl+Q"},
       factorySettings},
  };
  // All modes in one test. TearDown and SetUp between them give each window an empty store and a
  // drained queue; the fixture's own TearDown then ends the last one.
  for (const auto& m : modes) {
    // Names the case by its first argument in any failure.
    SCOPED_TRACE(m.arguments.empty() ? std::string("no options") : m.arguments[0]);
    MainWindowWin& w = Show(m.arguments);
    HMENU bar = GetMenu(w.Handle());
    // An ASSERT, because GetSubMenu below reads positions 0 to 2.
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    EXPECT_EQ(MenuLines(bar), (std::vector<std::string>{"&File", "&Settings", "&Help"}));
    EXPECT_EQ(MenuLines(GetSubMenu(bar, 0)), m.file);
    EXPECT_EQ(MenuLines(GetSubMenu(bar, 1)), m.settings);
    EXPECT_EQ(MenuLines(GetSubMenu(bar, 2)), help);
    // Destroys this mode's window and drains its quit before the next mode's window is made.
    TearDown();
    SetUp();
  }
}

// Which port the list starts on, given what the store holds and which ports exist.
TEST_F(Face, StartsOnTheStoredPortWhenItIsListedElseOnTheFirst) {
  const struct {
    const char* name;
    const char* stored;  // nullptr: nothing stored
    std::vector<std::string> ports;
    int selected;
    std::string shown;
    std::string port;
    bool startEnabled;
  } cases[] = {
      {"nothing stored", nullptr, {"COM3", "COM4"}, 0, "COM3", "COM3", true},
      {"the second port stored", "COM4", {"COM3", "COM4"}, 1, "COM4", "COM4", true},
      {"a port no longer there", "COM8", {"COM3", "COM4"}, 0, "COM3", "COM3", true},
      {"an empty port stored", "", {"COM3", "COM4"}, 0, "COM3", "COM3", true},
      {"no ports at all", "COM4", {}, 0, "No Comm Ports Found", "", false},
  };
  // Each case starts from the empty store that SetUp left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null stored value leaves the store without CommPort.
    if (c.stored) {
      auto stored = Open("ZorvBSL");
      stored->SetText("CommPort", c.stored);
      // Flushed, so the value is in the registry before the window reads it.
      stored->Flush();
    }
    MainWindowWin& w = Show({}, c.ports);
    HWND list = Item(kPortListId);
    // With no ports, the list still has one entry at index 0, a placeholder text; the presenter's
    // port name stays empty and Start is disabled.
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), c.selected);
    wchar_t text[64] = {};
    // Reads the entry at the expected index, so a right index with a wrong text still fails.
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(c.selected), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Narrow(text), c.shown);
    EXPECT_EQ(w.Presenter().State().commPortName, c.port);
    EXPECT_EQ(IsWindowEnabled(Item(kStartButtonId)) != FALSE, c.startEnabled);
    // A fresh store and queue for the next case.
    TearDown();
    SetUp();
  }
}

// Both keys go through PreTranslate, as the message loop would send them, and must start a run.
TEST_F(Face, EnterAndCtrlFStartTheRun) {
  // Nothing is behind COM3 here: a run that starts ends at once with the
  // port's error box, which only a run shows.
  const struct {
    const char* name;
    WPARAM key;
    bool control;
  } keys[] = {{"Enter", VK_RETURN, false}, {"Ctrl+F", 'F', true}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    MainWindowWin& w = Show({});
    // The thread's keyboard state is saved and restored, so no held Ctrl outlasts this pass.
    BYTE saved[256] = {};
    GetKeyboardState(saved);
    BYTE held[256];
    std::copy(std::begin(saved), std::end(saved), std::begin(held));
    // Both the generic and the left Ctrl are set; the high bit 0x80 is what the key state reports
    // as down. For Enter the Ctrl bits are cleared, so it reaches the window as a plain Enter.
    held[VK_CONTROL] = held[VK_LCONTROL] = k.control ? 0x80 : 0;
    SetKeyboardState(held);
    // Queued before the key, so the port's error box is answered as soon as it appears.
    watcher_.Answer(IDOK);
    // The key is addressed to the port list, as if typed there; lParam 1 is a repeat count of one.
    MSG press{Item(kPortListId), WM_KEYDOWN, k.key, 1, 0, {}};
    // PreTranslate must claim the key, or the program's loop would dispatch it elsewhere.
    EXPECT_TRUE(w.PreTranslate(&press));
    SetKeyboardState(saved);
    // Drawn as running before the run, which starts from a timer, is
    // under way.
    EXPECT_FALSE(IsWindowEnabled(Item(kStartButtonId)));
    EXPECT_FALSE(IsWindowEnabled(Item(kCloseButtonId)));
    EXPECT_FALSE(IsWindowEnabled(Item(kPortListId)));
    // Pumps at most kRunEndLooks times kSettleMs, 30 × 700 = 21000 ms, stopping as soon as the
    // watcher has recorded a box.
    for (int i = 0; i < kRunEndLooks && watcher_.Seen().empty(); ++i) Pump(w, kSettleMs);
    const auto seen = watcher_.Seen();
    ASSERT_EQ(seen.size(), 1u);
    // The failure message prints the box's caption and its last control's text.
    EXPECT_TRUE(seen[0].Says("COM3")) << seen[0].caption << ": " << seen[0].texts.back();
    // One more settling pump lets the window handle the run's end after the box is closed.
    Pump(w, kSettleMs);
    EXPECT_TRUE(IsWindowEnabled(Item(kStartButtonId)));
    EXPECT_TRUE(IsWindowEnabled(Item(kCloseButtonId)));
    // The next pass needs a fresh window, store and queue.
    TearDown();
    SetUp();
  }
}

TEST_F(Face, ChoosingASensorTypeMovesTheCheckAndTheProductNameOnly) {
  MainWindowWin& w = Show({"-factory"});
  // "LQ3 Family" is the seventh type.
  Command(kFirstSensorTypeItemId + 6);
  const auto settings = MenuLines(GetSubMenu(GetMenu(w.Handle()), 1));
  int checked = 0;
  // A bool adds as 0 or 1, counting the lines that carry the check.
  for (const std::string& line : settings) checked += line.find("[checked]") != std::string::npos;
  EXPECT_EQ(checked, 2);  // the verbose switch and the one type
  EXPECT_NE(std::find(settings.begin(), settings.end(), "LQ3 Family [checked]"), settings.end());
  // The purpose label takes the chosen type's name.
  EXPECT_EQ(TextOf(Item(kPurposeLabelId)), "This utility updates LQ3 Family firmware to");
  // The caption keeps the product name whatever the type.
  EXPECT_EQ(TextOf(w.Handle()), "Z9 Zazad Eravo Firmware Updater");
}

// The accelerator table must hold exactly the expected shortcuts, and a shortcut must still act
// when its item is not in any menu.
TEST_F(Face, ShortcutsAreTheControlTablesAndWorkForAHiddenItem) {
  MainWindowWin& w = Show({});
  // A null buffer makes CopyAcceleratorTableW return the number of entries.
  const int count = CopyAcceleratorTableW(w.Accelerators(), nullptr, 0);
  std::vector<ACCEL> table(static_cast<std::size_t>(count));
  CopyAcceleratorTableW(w.Accelerators(), table.data(), count);
  std::set<std::tuple<int, int, int>> got;
  // fVirt is masked to the modifier and FVIRTKEY bits, so other flags do not matter; a set
  // compares the entries regardless of order.
  for (const ACCEL& a : table) got.insert({a.fVirt & (FCONTROL | FALT | FSHIFT | FVIRTKEY), a.key, a.cmd});
  const std::set<std::tuple<int, int, int>> expected = {
      {FVIRTKEY | FCONTROL, 'O', kOpenFirmwareItemId},
      {FVIRTKEY | FCONTROL, 'F', kUpdateFirmwareItemId},
      {FVIRTKEY | FCONTROL | FALT, 'D', kDumpImageItemId},
      {FVIRTKEY | FCONTROL, 'Q', kExitItemId},
      {FVIRTKEY, VK_F1, kHelpItemId},
  };
  EXPECT_EQ(got, expected);

  // F1 through the message loop's own step: the help box.
  watcher_.Answer(IDOK);
  MSG f1{w.ControlWindow(Control::PortList), WM_KEYDOWN, VK_F1, 1, 0, {}};
  EXPECT_TRUE(w.PreTranslate(&f1));
  // Ctrl+Alt+D, though its item is not in the menu: the save dialog.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  BYTE held[256];
  std::copy(std::begin(keys), std::end(keys), std::begin(held));
  // Ctrl and Alt, generic and left, are both held for Ctrl+Alt+D.
  held[VK_CONTROL] = held[VK_LCONTROL] = held[VK_MENU] = held[VK_LMENU] = 0x80;
  SetKeyboardState(held);
  watcher_.Answer(IDCANCEL);
  // WM_SYSKEYDOWN is what an Alt chord sends; bit 29 of lParam is the context code saying Alt is
  // down, and 1 is the repeat count.
  MSG dump{w.Handle(), WM_SYSKEYDOWN, 'D', 1 | (1 << 29), 0, {}};
  EXPECT_TRUE(w.PreTranslate(&dump));
  // Restores the state saved before the keys were held.
  SetKeyboardState(keys);
  const auto seen = watcher_.Seen();
  // Both boxes were recorded, in the order the keys opened them.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Help");
  EXPECT_TRUE(seen[0].Says("The Z9 Zazad Eravo Firmware Updater replaces the firmware that operates your Z9 Zazad Eravo."));
  EXPECT_EQ(seen[1].caption, "Save Firmware Image");
}

// The tab order in factory mode, before and after the serial number edit is shown.
TEST_F(Face, TabGoesThroughThePortListTheSerialNumberCloseAndStart) {
  MainWindowWin& w = Show({"-factory"});
  // Walks GetNextDlgTabItem from the port list until it comes back, finds nothing, or has ten IDs,
  // which caps a cycle that never returns to the start.
  auto order = [&] {
    std::vector<int> ids;
    HWND first = Item(kPortListId);
    HWND at = first;
    do {
      ids.push_back(GetDlgCtrlID(at));
      at = GetNextDlgTabItem(w.Handle(), at, FALSE);
    } while (at && at != first && ids.size() < 10);
    return ids;
  };
  // The hidden serial number edit is skipped while it is hidden.
  EXPECT_EQ(order(), (std::vector<int>{kPortListId, kCloseButtonId, kStartButtonId}));
  // The item shows the serial number row and moves the focus into the edit.
  Command(kReplaceSerialNumberItemId);
  EXPECT_TRUE(IsWindowVisible(Item(kSerialNumberEditId)));
  EXPECT_TRUE(IsWindowVisible(Item(kSerialNumberLabelId)));
  EXPECT_EQ(GetFocus(), Item(kSerialNumberEditId));
  // The edit accepts at most 15 characters.
  EXPECT_EQ(SendMessageW(Item(kSerialNumberEditId), EM_GETLIMITTEXT, 0, 0), 15);
  EXPECT_EQ(order(), (std::vector<int>{kPortListId, kSerialNumberEditId, kCloseButtonId, kStartButtonId}));
}

// Compares each control's font with the system message font at the window's DPI, both as requested
// and as GDI realized it.
TEST_F(Face, EveryTextIsInTheSystemMessageFont) {
  MainWindowWin& w = Show({});
  const LOGFONTW system = MessageFont(WindowDpi(w.Handle()));
  // These four controls use the bold version of the message font.
  const std::set<int> bold = {kImageTitleLabelId, kInstructionLabelId, kPortListId, kStatusCaptionId};
  for (int id : {kPurposeLabelId, kImageTitleLabelId, kInstructionLabelId, kPortLabelId, kPortListId,
                 kStatusCaptionId, kStatusTextId, kSerialNumberLabelId, kSerialNumberEditId, kStartButtonId,
                 kCloseButtonId}) {
    SCOPED_TRACE(id);
    // A null font would mean the control draws in its class default, which the ASSERT rules out.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(Item(id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW used{};
    GetObjectW(font, sizeof used, &used);
    EXPECT_EQ(Narrow(used.lfFaceName), Narrow(system.lfFaceName));
    EXPECT_EQ(used.lfHeight, system.lfHeight);
    // Bold controls must ask for FW_BOLD; all others ask for the system's own weight.
    EXPECT_EQ(used.lfWeight, bold.count(id) ? FW_BOLD : system.lfWeight);
    // What the system made of it: the face and weight it draws with.
    HDC dc = GetDC(Item(id));
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The old object goes back before the DC is released.
    SelectObject(dc, old);
    ReleaseDC(Item(id), dc);
    EXPECT_EQ(Narrow(face), Narrow(system.lfFaceName));
    // The weight actually drawn must reach bold for exactly the bold controls.
    EXPECT_EQ(tm.tmWeight >= FW_BOLD, bold.count(id) == 1) << tm.tmWeight;
  }
}

// Every visible control inside the window, none over another, and each
// text with the room it needs in its own font.
void ExpectLaidOut(HWND window) {
  // Every control edge must lie within this client rectangle.
  RECT client{};
  GetClientRect(window, &client);
  std::vector<std::pair<int, RECT>> shown;
  // Children in Z order; hidden ones are neither measured nor checked for overlap.
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    RECT r{};
    GetWindowRect(c, &r);
    // A RECT is two POINTs, so mapping two points converts both corners from screen to client
    // coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    const int id = GetDlgCtrlID(c);
    SCOPED_TRACE(id);
    EXPECT_GE(r.left, client.left);
    EXPECT_GE(r.top, client.top);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
    const std::wstring text = WindowText(c);
    // Static text is measured wrapped to the label's width; a label with SS_EDITCONTROL is
    // measured with DT_EDITCONTROL, as it draws itself.
    if (lstrcmpiW(cls, L"Static") == 0 && !text.empty()) {
      const bool editLike = (GetWindowLongPtrW(c, GWL_STYLE) & SS_EDITCONTROL) != 0;
      const SIZE need = TextExtent(font, text, r.right - r.left, DT_NOPREFIX | (editLike ? DT_EDITCONTROL : 0));
      EXPECT_LE(need.cx, r.right - r.left) << Narrow(text);
      EXPECT_LE(need.cy, r.bottom - r.top) << Narrow(text);
    } else if (lstrcmpiW(cls, L"Button") == 0) {
      // Button text is measured on one line and needs 8 pixels of width and 4 of height beyond it.
      // Example: text of 40×15 needs a button at least 48×19.
      const SIZE need = TextExtent(font, text, 0, 0);
      EXPECT_LE(need.cx + 8, r.right - r.left) << Narrow(text);
      EXPECT_LE(need.cy + 4, r.bottom - r.top) << Narrow(text);
    }
    // Kept for the pairwise overlap check below.
    shown.push_back({id, r});
  }
  // Each pair is tested once; controls that only share an edge pass, since their intersection is
  // empty.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      RECT both{};
      EXPECT_FALSE(IntersectRect(&both, &shown[i].second, &shown[j].second))
          << shown[i].first << " overlaps " << shown[j].first;
    }
  }
}

// Layout in factory mode, before and after long texts and the serial number row, at whatever DPI
// the display has.
TEST_F(Face, NothingIsCutOffOrCoveredWhateverTheTexts) {
  MainWindowWin& w = Show({"-factory"});
  // Run again at another scale, the display's DPI is said here.
  const char* dpi = std::getenv("ZORV_EXPECT_DPI");
  // Without the variable the DPI is not checked, only the layout.
  if (dpi) {
    // atoi turns the variable into the DPI expected of the window.
    EXPECT_EQ(WindowDpi(w.Handle()), static_cast<UINT>(std::atoi(dpi)));
  }
  ExpectLaidOut(w.Handle());
  RECT before{};
  GetClientRect(w.Handle(), &before);
  // The client area must be at least this size, scaled by the window's DPI.
  EXPECT_GE(before.right, Scale(313, WindowDpi(w.Handle())));
  EXPECT_GE(before.bottom, Scale(262, WindowDpi(w.Handle())));

  // A long path and a long instruction, as a run may show them.
  Command(kReplaceSerialNumberItemId);
  w.ShowStatus("Writing C:\\Users\\SomebodyWithALongName\\AppData\\Roaming\\Zorvane\\ZorvBSL\\"
               "Z9ZazadEravo.settings.txt");
  w.SetText(Control::InstructionLabel, "Please wait while the Z9 Zazad Eravo is being programmed. Do not disconnect it.");
  // Refits the window to the new texts; the client area may grow but not shrink, as checked below.
  w.FitWindow();
  ExpectLaidOut(w.Handle());
  RECT after{};
  GetClientRect(w.Handle(), &after);
  EXPECT_GE(after.bottom, before.bottom);
  // A screenshot only when both variables are set, after a pump so the window has painted.
  const char* shots = std::getenv("ZORV_SHOTS");
  if (dpi && shots) {
    Pump(w, kSettleMs);
    RECT area{};
    GetWindowRect(w.Handle(), &area);
    EXPECT_TRUE(SaveScreenArea(area, Wide(std::string(shots) + "\\win32-dpi" + dpi + ".bmp")));
  }
}

// An error that no handler caught is shown in a box of its own, captioned
// with the application's title, and the window goes on.
TEST_F(Face, AnErrorNoHandlerCaughtIsShownAndTheWindowGoesOn) {
  // An exception from the port source must surface as a box and leave the window working.
  MainWindowWin& w = Show({});
  HWND list = Item(kPortListId);
  // Any call to the port source now throws.
  w.Presenter().SetPortSource([]() -> std::vector<std::string> { throw std::runtime_error("the port list broke"); });
  watcher_.Answer(IDOK);
  // Opening the drop-down re-reads the port source; the error box opens within this SendMessage
  // and is answered by the watcher.
  SendMessageW(w.Handle(), WM_COMMAND, MAKEWPARAM(kPortListId, CBN_DROPDOWN), reinterpret_cast<LPARAM>(list));
  const auto seen = watcher_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "ZorvBSL");
  EXPECT_TRUE(seen[0].Says("ZorvBSL met an error it could not handle:\n\nthe port list broke"));
  // The window must still exist after the box.
  ASSERT_TRUE(IsWindow(w.Handle()));
  // With a working source again, the next drop-down refills the list with its one port.
  w.Presenter().SetPortSource([] { return std::vector<std::string>{"COM3"}; });
  SendMessageW(w.Handle(), WM_COMMAND, MAKEWPARAM(kPortListId, CBN_DROPDOWN), reinterpret_cast<LPARAM>(list));
  EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 1);
}

// A port chosen in the list and a menu switch are written to the registry when the window closes.
TEST_F(Face, ThePortChosenAndTheSwitchesAreStoredAtClose) {
  MainWindowWin& w = Show({});
  EXPECT_EQ(w.Presenter().State().commPortName, "COM3");
  HWND list = Item(kPortListId);
  // CB_SETCURSEL sends no notification, so the CBN_SELENDOK a person's choice produces is sent by
  // hand.
  SendMessageW(list, CB_SETCURSEL, 1, 0);
  SendMessageW(w.Handle(), WM_COMMAND, MAKEWPARAM(kPortListId, CBN_SELENDOK), reinterpret_cast<LPARAM>(list));
  EXPECT_EQ(w.Presenter().State().commPortName, "COM4");
  // Toggles the find-all switch on.
  Command(kFindAllPortsItemId);
  EXPECT_TRUE(w.Presenter().State().findAllComms);
  // Esc presses Close, the window's cancel button.
  MSG escape{list, WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
  // By the time PreTranslate returns, Esc has pressed Close and the window is destroyed.
  EXPECT_TRUE(w.PreTranslate(&escape));
  EXPECT_FALSE(IsWindow(w.Handle()));

  // The exact bytes. The string value is UTF-16: four characters plus the terminator give 10
  // bytes. The literal is split so that "\0" followed by "4" is not read as one octal escape. A
  // DWORD 1 is four little-endian bytes.
  const struct {
    const char* name;
    DWORD type;
    std::string bytes;
  } stored[] = {
      {"CommPort", REG_SZ, std::string("C\0O\0M\0" "4\0\0\0", 10)},
      {"FindAllComms", REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"VerboseLog", REG_DWORD, std::string("\x01\0\0\0", 4)},
  };
  // Each value is read raw, type and bytes, as another program would read it.
  for (const auto& s : stored) {
    SCOPED_TRACE(s.name);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadRaw(s.name, &type, &bytes));
    EXPECT_EQ(type, s.type);
    EXPECT_EQ(bytes, s.bytes);
  }
}

TEST_F(Face, TheAboutBoxNamesTheProgramsOwnVersion) {
  Show({});
  // OK for the about box, queued before the command opens it.
  watcher_.Answer(IDOK);
  // The box opens and closes within this call, so it has been recorded when the call returns.
  Command(kAboutItemId);
  const auto seen = watcher_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "About Z9 Zazad Eravo Firmware Updater");
  // This test program's own resource (VersionFixture.rc).
  EXPECT_TRUE(seen[0].Says("ZorvBSL Engine version " ZORV_FIXTURE_FILE_VERSION "\nCommunication Protocol version 1.7.9"));
}

// The quit guard is modeless: ShowQuitGuard returns while it is shown, and only the window's own
// loop closes it.
TEST_F(Face, TheQuitGuardHasNoLoopOfItsOwnAndComesBackToTheFront) {
  MainWindowWin& w = Show({});
  watcher_.Answer(IDOK);
  const std::string text =
      "The Z9 Zazad Eravo Firmware Updater is updating your Z9 Zazad Eravo!\nThis process should NOT be "
      "interrupted.\n\nYour Z9 Zazad Eravo may be unusable or have missing settings\nuntil you complete the firmware "
      "update process.\n\nClick OK to continue updating yourZ9 Zazad Eravo.\n";
  // Returns with the guard still open; nothing here has pumped yet.
  w.ShowQuitGuard(text, "Don't Quit Now!");
  HWND guard = w.QuitGuardWindow();
  ASSERT_NE(guard, nullptr);
  EXPECT_TRUE(IsWindowVisible(guard));
  EXPECT_EQ(TextOf(guard), "Don't Quit Now!");
  EXPECT_EQ(TextOf(GetDlgItem(guard, kQuitGuardTextId)), text);
  // A second call while it is open reuses the same window instead of making another.
  w.ShowQuitGuard(text, "Don't Quit Now!");
  EXPECT_EQ(w.QuitGuardWindow(), guard);
  // The watcher's OK reaches it through the window's own message loop.
  for (int i = 0; i < 50 && w.QuitGuardWindow(); ++i) Pump(w, 50);
  EXPECT_EQ(w.QuitGuardWindow(), nullptr);
  const auto seen = watcher_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  // A text too big for its label would appear in cutOff and be printed.
  EXPECT_TRUE(seen[0].cutOff.empty()) << seen[0].cutOff.front();
  EXPECT_TRUE(IsWindow(w.Handle()));
}

// Every way the window asks the person, answered from the watcher's queue in order.
TEST_F(Face, BoxesAndTheSensorChooserAnswerAsTheyWereAnswered) {
  MainWindowWin& w = Show({});
  // Selects entry 2 of the choose list before OK, so Choose must return 2.
  watcher_.Answer(DialogAnswer{IDOK, kChooseListId, 2, {}, {}});
  EXPECT_EQ(w.Choose("Which settings?", "Restore Settings", {"newest", "older", "oldest"}), 2);
  // The run's own question, with its long lines: all of it shown.
  watcher_.Answer(DialogAnswer{IDOK, kChooseListId, 1, {}, {}});
  const std::string question =
      "Your Z9 Zazad Eravo is in its firmware loader and cannot say which sensor it is.\nThe updates of more than one "
      "sensor did not finish. Choose the settings that belong to this sensor:";
  EXPECT_EQ(w.Choose(question, "Which Sensor Is This?",
                     {"COM7, serial number Z9-0042317, address 3, saved 2026-12-13 15:04:11",
                      "COM7, serial number Z9-0042318, address 0, saved 2026-12-12 09:41:52"}),
            1);
  // Cancel makes Choose return -1 whatever is selected.
  watcher_.Answer(IDCANCEL);
  EXPECT_EQ(w.Choose("Which settings?", "Restore Settings", {"newest", "older"}), -1);
  watcher_.Answer(IDOK);
  EXPECT_EQ(w.Ask("Erase the sensor?", "Question"), zorv::QuestionAnswer::OK);
  watcher_.Answer(IDCANCEL);
  EXPECT_EQ(w.Ask("Erase the sensor?", "Question"), zorv::QuestionAnswer::Cancel);
  watcher_.Answer(IDOK);
  // A message box, answered with OK, whose return is not checked.
  w.ShowMessage("The port is gone.", "Comm Port Error", zorv::MessageKind::Error);
  const auto seen = watcher_.Seen();
  // Six boxes in order: three Choose, two Ask, one message; indexes 0, 1, 3 and 5 are checked for
  // caption and text.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].caption, "Restore Settings");
  EXPECT_TRUE(seen[0].Says("Which settings?"));
  EXPECT_EQ(seen[1].caption, "Which Sensor Is This?");
  EXPECT_TRUE(seen[1].Says(question));
  EXPECT_EQ(seen[3].caption, "Question");
  EXPECT_TRUE(seen[3].Says("Erase the sensor?"));
  EXPECT_EQ(seen[5].caption, "Comm Port Error");
  EXPECT_TRUE(seen[5].Says("The port is gone."));
  // No box may cut off any of its labels or list entries.
  for (const SeenDialog& d : seen) EXPECT_TRUE(d.cutOff.empty()) << d.caption << ": " << d.cutOff.front();
}

TEST_F(Face, TheFeedbackFormShowsItsFieldsAndPostsThem) {
  MainWindowWin& w = Show({});
  // The form stays open after the command returns, so its controls can be read and driven here.
  Command(kFeedbackItemId);
  HWND form = w.Feedback().Handle();
  ASSERT_TRUE(IsWindowVisible(form));
  EXPECT_EQ(TextOf(form), "Send Feedback to Zorvane");
  const struct {
    int id;
    const char* text;
  } labels[] = {
      {kFeedbackNameLabelId, "Name (required)"},
      {kFeedbackCompanyLabelId, "Company Name"},
      {kFeedbackEmailLabelId, "Email Address"},
      {kFeedbackTelephoneLabelId, "Telephone (include area code)"},
      {kFeedbackKindLabelId, "Type of feedback"},
      {kFeedbackRespondViaLabelId, "Please respond via"},
      {kFeedbackSendFileLabelId, "Send the following file (file size can be up to 8 MB):"},
      {kFeedbackEmailToLabelId, "Send the feedback to my Zorvane Representative's email address:"},
      {kFeedbackDescriptionLabelId, "Please describe the feedback below"},
      {kFeedbackSendId, "Send"},
  };
  for (const auto& l : labels) EXPECT_EQ(TextOf(GetDlgItem(form, l.id)), l.text);
  // Reads every entry of a combo box on the form.
  auto entries = [&](int id) {
    std::vector<std::string> out;
    HWND list = GetDlgItem(form, id);
    for (LRESULT i = 0; i < SendMessageW(list, CB_GETCOUNT, 0, 0); ++i) {
      wchar_t text[128] = {};
      SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(Narrow(text));
    }
    return out;
  };
  EXPECT_EQ(entries(kFeedbackKindId),
            (std::vector<std::string>{"General Feedback", "Feature Suggestion", "Bug Report", "Other"}));
  EXPECT_EQ(entries(kFeedbackRespondViaId),
            (std::vector<std::string>{"No response necessary", "Email", "Telephone (morning is best)",
                                      "Telephone (mid day is best)", "Telephone (afternoon is best)"}));
  // "Email" is selected by default.
  EXPECT_EQ(SendDlgItemMessageW(form, kFeedbackRespondViaId, CB_GETCURSEL, 0, 0), 1);
  // The upload bar stays hidden until there is something to upload.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(form, kFeedbackUploadBarId)));
  ExpectLaidOut(form);
  // The file field cannot be typed into.
  EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(form, kFeedbackSendFileId), GWL_STYLE) & ES_READONLY);

  // The kind chosen by the person names the description.
  HWND kind = GetDlgItem(form, kFeedbackKindId);
  // Index 2 is "Bug Report"; the notification is sent by hand because CB_SETCURSEL sends none.
  SendMessageW(kind, CB_SETCURSEL, 2, 0);
  SendMessageW(form, WM_COMMAND, MAKEWPARAM(kFeedbackKindId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(kind));
  EXPECT_EQ(TextOf(GetDlgItem(form, kFeedbackDescriptionLabelId)), "Please describe the bug or issue below");

  // Without a name: refused, with its message, and the name field focused.
  watcher_.Answer(IDOK);
  SendMessageW(GetDlgItem(form, kFeedbackSendId), BM_CLICK, 0, 0);
  // After the refusal the focus is in the name field.
  EXPECT_EQ(GetFocus(), GetDlgItem(form, kFeedbackNameId));

  // A name with a letter outside ASCII, to check its encoding in the post and in the store.
  SetDlgItemTextW(form, kFeedbackNameId, L"J\u00fcrgen");
  SetDlgItemTextW(form, kFeedbackEmailId, L"jurgen@example.com");
  // Typed with CRLF; the post must carry a plain LF.
  SetDlgItemTextW(form, kFeedbackDescriptionId, L"First line\r\nsecond line");
  watcher_.Answer(IDOK);
  // The second send succeeds: a thank-you box, which the watcher answers, and the form is hidden.
  SendMessageW(GetDlgItem(form, kFeedbackSendId), BM_CLICK, 0, 0);
  const auto seen = watcher_.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Missing Information");
  EXPECT_TRUE(seen[0].Says("Please enter your name in the name field"));
  EXPECT_EQ(seen[1].caption, "Feedback Successfully Sent");
  EXPECT_TRUE(seen[1].Says("Thank you for submitting your Bug Report."));
  EXPECT_FALSE(IsWindowVisible(form));

  RecordedRequest post;
  // The last POST the server recorded is the one checked.
  for (const RecordedRequest& r : server_->Requests()) {
    if (r.method == "POST") post = r;
  }
  ASSERT_EQ(post.target, zorv::web::kFeedbackScriptPath);
  std::vector<std::pair<std::string, std::string>> fields;
  // Parts with a file name are left out; only the text fields are compared.
  for (const SeenPart& part : ParseMultipart(post.Header("Content-Type"), post.body)) {
    if (!part.hasFileName) fields.push_back({part.name, part.content});
  }
  // A missing field yields "(absent)", so a failure shows it plainly instead of an empty string.
  auto field = [&](const std::string& name) {
    for (const auto& [n, v] : fields) {
      if (n == name) return v;
    }
    return std::string("(absent)");
  };
  EXPECT_EQ(field("Name"), "J\xC3\xBCrgen");
  EXPECT_EQ(field("Email"), "jurgen@example.com");
  EXPECT_EQ(field("Feedback"), "First line\nsecond line");
  EXPECT_EQ(field("EmailSubject"), "Z9 Zazad Eravo Firmware Updater Bug Report");
  EXPECT_EQ(field("Computer Information"), zorv::web::DescribeSystem(zorv::web::RunningSystemVersion()));
  // Exactly 13 text fields, no more and no fewer.
  EXPECT_EQ(fields.size(), 13u);
  // What was typed is kept for the next time.
  EXPECT_EQ(Open("FeedbackForm")->Text("Name"), "J\xC3\xBCrgen");
}

// The update history: the record in a list view in report mode, every
// column and every text whole, the folder button handing the data folder
// to the shell's open, Close ending it.
TEST_F(Face, TheHistoryShowsTheRecordInAListAndOpensItsFolder) {
  // Writes two records, opens the history, and reads its list from inside the dialog's own loop.
  MainWindowWin& w = Show({"-rep"});
  const std::string folder = w.Presenter().State().dataFolder;
  const zorv::UpdateHistory history(folder, "Z9 Zazad Eravo");
  // Removed first, so the record holds exactly the two runs appended below.
  DeleteFileW(Wide(history.Path()).c_str());
  zorv::UpdateRecord older;
  older.date = "2026-12-10 08:05:00";
  older.port = "COM3";
  older.commDevice = "VCD";
  older.commDeviceFirmware = "1.05";
  older.mode = "-rep";
  older.code = "-82";
  older.name = "kErrSDINoLoader";
  older.settingsRestored = "no";
  older.seconds = "41";
  // Copies the older run, then overrides some fields; the rest, such as the device and the mode,
  // stay the same in both.
  zorv::UpdateRecord newer = older;
  newer.date = "2026-12-11 17:45:09";
  newer.port = "COM4";
  newer.identification = "113ZORVANE DGZ9 390";
  newer.serialNumber = "Z9-7719021";
  newer.address = "0";
  newer.firmwareBefore = "3.90";
  newer.firmwareAfter = "3.98";
  newer.image = "DGZ9 3.98 (carried)";
  newer.code = "1";
  newer.name = "kResultOK";
  newer.settingsRestored = "yes";
  newer.seconds = "318";
  // ASSERT, so the dialog is never opened on a partial record.
  ASSERT_EQ(history.Append(older, nullptr), zorv::kResultOK);
  ASSERT_EQ(history.Append(newer, nullptr), zorv::kResultOK);

  // Filled by the folder opener while the dialog is open, then checked after it closes.
  struct {
    std::vector<std::wstring> opened;
    bool report = false;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> cutOff;
  } seen;
  // The folder button, pressed by the watcher: the dialog is read from
  // inside its own loop, then closed.
  watcher_.Answer(kHistoryOpenFolderId);
  // Runs inside the dialog's loop: it records the folder, reads the list view, then posts Cancel
  // to close the dialog.
  w.folderOpener = [&seen](const std::wstring& opened) {
    seen.opened.push_back(opened);
    // Found by the dialog class and its caption.
    HWND dialog = FindWindowW(L"#32770", L"Update History");
    HWND list = GetDlgItem(dialog, kHistoryListId);
    seen.report = (GetWindowLongPtrW(list, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT;
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    // A text counts as cut off when its string width exceeds its column's width; no padding is
    // added.
    auto fits = [&](const std::wstring& text, int column) {
      const int need = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
      if (need > static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)))
        seen.cutOff.push_back(Narrow(text));
    };
    for (int c = 0; c < columns; ++c) {
      wchar_t text[256] = {};
      HDITEMW item{};
      item.mask = HDI_TEXT;
      item.pszText = text;
      item.cchTextMax = 255;
      // Reads each column's header text into the buffer.
      SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
      seen.columns.push_back(Narrow(text));
      fits(text, c);
    }
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) {
        wchar_t text[256] = {};
        LVITEMW item{};
        item.iSubItem = c;
        item.pszText = text;
        item.cchTextMax = 255;
        // wParam is the row and iSubItem the column.
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
        row.push_back(Narrow(text));
        fits(text, c);
      }
      seen.rows.push_back(row);
    }
    // Every row shown without scrolling: the list is a dozen rows high.
    RECT inside{};
    GetClientRect(list, &inside);
    RECT last{};
    // LVM_GETITEMRECT reads the wanted part from left on input; LVIR_BOUNDS asks for the whole
    // row.
    last.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(rows - 1), reinterpret_cast<LPARAM>(&last));
    // A last row reaching below the list's client area means rows need scrolling.
    if (rows > 0 && last.bottom > inside.bottom) seen.cutOff.push_back("rows");
    if (const char* shots = std::getenv("ZORV_SHOTS")) {
      UpdateWindow(dialog);
      RECT area{};
      GetWindowRect(dialog, &area);
      SaveScreenArea(area, Wide(std::string(shots) + "\\win32-history.bmp"));
    }
    // Posted, so the dialog closes only after this handler returns; returning true reports the
    // folder opened.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
  };
  // The dialog runs and closes within this call, its Close posted by the opener.
  Command(kHistoryItemId);
  // Removes the test's record at once.
  DeleteFileW(Wide(history.Path()).c_str());

  const auto boxes = watcher_.Seen();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Update History");
  // The dialog names the file and the count of runs.
  EXPECT_TRUE(boxes[0].Says("Runs recorded in " + history.Path() + ": 2, newest first."));
  EXPECT_TRUE(boxes[0].Says("Open &Folder"));
  EXPECT_TRUE(boxes[0].Says("Close"));
  EXPECT_TRUE(boxes[0].cutOff.empty()) << boxes[0].cutOff.front();
  EXPECT_EQ(seen.opened, std::vector<std::wstring>{Wide(folder)});
  EXPECT_TRUE(seen.report);
  std::vector<std::string> columns;
  for (const auto& c : zorv::UpdateRecordColumns()) columns.push_back(c.header);
  EXPECT_EQ(seen.columns, columns);
  // Reads a record's fields in column order through each column's pointer to member.
  auto fields = [](const zorv::UpdateRecord& r) {
    std::vector<std::string> out;
    for (const auto& c : zorv::UpdateRecordColumns()) out.push_back(r.*c.field);
    return out;
  };
  // Rows are listed newest first.
  EXPECT_EQ(seen.rows, (std::vector<std::vector<std::string>>{fields(newer), fields(older)}));
  EXPECT_EQ(seen.cutOff, std::vector<std::string>{});
  // The dialog must be gone after the posted Cancel.
  EXPECT_FALSE(IsWindow(FindWindowW(L"#32770", L"Update History")));
}

// A person whose user folder, and so the data folder, is named with a letter
// outside the system's ANSI code page ("Ł" on a Western system), and whose
// settings file lies in a folder named so too: the record is written in
// that very folder and Open Folder hands it to the shell whole; Restore
// Settings... reads the file chosen in the open dialog and goes on to the
// port.
TEST_F(Face, NamesOutsideTheCodePageReachTheirFilesAndFolders) {
  // A temporary folder for the home, the settings file and the record.
  const std::filesystem::path temp = zorvtest::MakeTempFolder("face");
  ASSERT_FALSE(temp.empty());
  const std::string home = zorv::files::Join(zorv::files::NameOf(temp), "\xC5\x81ukasz");  // "Łukasz"
  const std::string chosenFolder = zorv::files::Join(home, "Oprogramowanie uk\xC5\x82" "adowe");
  // A false result from MakeFolders is what the test takes as success.
  ASSERT_FALSE(zorv::files::MakeFolders(chosenFolder));
  const std::string settingsPath = zorv::files::Join(chosenFolder, "Z9 ustawienia \xC5\x82.txt");
  zorv::SensorSettings settings;
  settings.identity = "ZORVANE Z9DG  390";
  settings.address = '3';
  settings.calibration = "0.5 1 2";
  settings.serialNumber = "Z9-0042317";
  // Must report a positive result before the dialog is asked to read the file.
  ASSERT_GT(zorv::SettingsFile(settingsPath).Write(settings), 0);
  {
    // The data home applies only inside this block; the window is reset before the block ends.
    const zorvtest::ScopedDataHome dataHome(zorv::files::PathOf(zorv::files::Join(home, "AppData")));
    MainWindowWin& w = Show({"-rep"}, {"COM3"});
    const std::string folder = w.Presenter().State().dataFolder;
    // rfind(home, 0) == 0 is a prefix test: the data folder must lie under the home.
    EXPECT_EQ(folder.rfind(home, 0), 0u) << folder;

    const zorv::UpdateHistory history(folder, "Z9 Zazad Eravo");
    zorv::UpdateRecord record;
    record.date = "2026-12-13 08:05:00";
    record.port = "COM3";
    record.code = "1";
    record.name = "kResultOK";
    ASSERT_EQ(history.Append(record, nullptr), zorv::kResultOK);
    // The record lies in the data folder itself.
    EXPECT_EQ(zorv::files::FolderOf(history.Path()), folder);
    EXPECT_NE(GetFileAttributesW(Wide(history.Path()).c_str()), INVALID_FILE_ATTRIBUTES);
    std::vector<std::wstring> opened;
    watcher_.Answer(kHistoryOpenFolderId);
    // Only records the folder and closes the dialog.
    w.folderOpener = [&opened](const std::wstring& f) {
      opened.push_back(f);
      PostMessageW(FindWindowW(L"#32770", L"Update History"), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return true;
    };
    Command(kHistoryItemId);
    EXPECT_EQ(opened, std::vector<std::wstring>{Wide(folder)});
    ASSERT_FALSE(watcher_.Seen().empty());
    EXPECT_TRUE(watcher_.Seen()[0].Says("Runs recorded in " + history.Path() + ": 1, newest first."));
    // Cleared, so the next two boxes are at indexes 0 and 1.
    watcher_.Forget();

    // The open dialog's name box: cmb13 on Windows, edt1 in wine's dialog.
    constexpr int kFileNameCombo = 0x47c;
    constexpr int kFileNameEdit = 0x480;
    // The name is typed into whichever of the two IDs the open dialog has, the first one found, so
    // one answer fits either dialog.
    watcher_.Answer(DialogAnswer{IDOK, 0, 0, {kFileNameCombo, kFileNameEdit}, Wide(settingsPath)});
    Command(kRestoreSettingsItemId);
    // Waits until the open dialog and the port's box have both been recorded.
    for (int i = 0; i < kRunEndLooks && watcher_.Seen().size() < 2; ++i) Pump(w, kSettleMs);
    const auto seen = watcher_.Seen();
    ASSERT_EQ(seen.size(), 2u);
    // The file was read: the run went on to the port, which has nothing
    // behind it, and said so.
    EXPECT_FALSE(seen[1].Says("could not be read")) << seen[1].texts.back();
    // The port's box names COM3.
    EXPECT_TRUE(seen[1].Says("COM3")) << seen[1].caption << ": " << seen[1].texts.back();
    // Destroyed while the data home still applies.
    window_.reset();
  }
  // The error_code form keeps a failed cleanup from throwing.
  std::error_code ec;
  std::filesystem::remove_all(temp, ec);
}

// File > Choose Data Folder...: the system's folder picker, titled as the
// window logic asks; a folder named in it (wide names) becomes the data
// folder of the log and the record, and is stored in the registry.
TEST_F(Face, ChooseDataFolderPicksAFolderAndStoresIt) {
  // A folder named with the process ID, so parallel runs do not collide.
  const std::filesystem::path temp = std::filesystem::temp_directory_path() /
                                     ("zorv-face-folder-" + std::to_string(GetCurrentProcessId()));
  const std::string chosen = zorv::files::Join(zorv::files::NameOf(temp), "Dane \xC5\x81ukasza");  // "Łukasza"
  ASSERT_FALSE(zorv::files::MakeFolders(chosen));
  {
    MainWindowWin& w = Show({});
    const std::string before = w.Presenter().State().dataFolder;
    // The chosen folder must differ from the current one, or the check below would prove nothing.
    ASSERT_NE(before, chosen);

    // Cancelled: nothing changes.
    watcher_.Answer(IDCANCEL);
    // The picker opens and is cancelled within this call.
    Command(kDataFolderItemId);
    ASSERT_FALSE(watcher_.Seen().empty());
    EXPECT_EQ(watcher_.Seen()[0].caption, "Choose Data Folder");
    // Cancelling leaves the data folder unchanged.
    EXPECT_EQ(w.Presenter().State().dataFolder, before);
    watcher_.Forget();

    // The name box: cmb13 on Windows, edt1 in wine's dialog.
    constexpr int kFileNameCombo = 0x47c;
    constexpr int kFileNameEdit = 0x480;
    // The folder is typed into the picker's name box and confirmed with OK.
    watcher_.Answer(DialogAnswer{IDOK, 0, 0, {kFileNameCombo, kFileNameEdit}, Wide(chosen)});
    Command(kDataFolderItemId);
    EXPECT_EQ(w.Presenter().State().dataFolder, chosen);
    // The error log moves into the new folder.
    EXPECT_EQ(w.Presenter().Log()->FileName(), zorv::files::Join(chosen, "Z9 Zazad Eravo Firmware Updater.errors.txt"));
    // The choice is written to the registry at once, without waiting for the window to close.
    EXPECT_EQ(Open("ZorvBSL")->Text(zorv::window::kKeyDataFolder, ""), chosen);
    window_.reset();
  }
  std::error_code ec;
  // Best-effort cleanup; a failure is only stored in ec.
  std::filesystem::remove_all(temp, ec);
}

}  // namespace
}  // namespace zorvtest
