// zorvbsl.exe from the outside, as a person would use it, through its
// windows' own messages and the fixed control IDs: started on a simulated
// sensor's port (ZORV_SIM_PORT, a COM port wine maps to the simulator),
// it updates the sensor with Start (the About box and the feedback form
// held open for a while during the upload, which goes on under them, and a
// close asked for refused by the quit guard), shows its feedback form and
// its About box, and is ended with Exit, which stores its settings (the script reads
// them back with "wine reg query"). With ZORV_SHOTS set, pictures of each
// step go there as win32-*.bmp. Needs a display (wine on Xvfb).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ControlIds.h"
#include "LoopbackHttpServer.h"
#include "ScreenShot.h"
#include "StoredValues.h"
#include "WebConstants.h"
#include "WideText.h"
#include "WindowConstants.h"
#include "TextPattern.h"

using namespace zorv::window::win32;
using zorv::win32::Narrow;
using zorv::win32::Wide;

namespace zorvtest {
namespace {

constexpr DWORD kStartMs = 30000;
// A whole update through wine takes about half a minute.
constexpr DWORD kUpdateMs = 240000;
constexpr DWORD kStepMs = 20000;
constexpr int kLookMs = 50;
constexpr UINT kTextWaitMs = 5000;
// Where the progress bar stands when the "running" picture is taken: in
// the middle of the upload.
constexpr int kRunningShotAt = 40;
// Where a close of the window is asked for: further on in the upload.
constexpr int kCloseAskedAt = 60;
// Where the About box and then the feedback form are opened, one after the
// other, and how long each stays open, as a person reading it would keep
// it: long enough for the upload to move on under it.
constexpr int kAboutOpenedAt = 25;
constexpr int kFeedbackOpenedAt = 35;
constexpr ULONGLONG kHeldOpenMs = 3000;
const char* const kAboutCaption = "About Z9 Zazad Eravo Firmware Updater";
// The bar moves in many steps through a whole update.
constexpr std::size_t kFewestSteps = 10;

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::wstring BesideThisProgram(const std::wstring& relative) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return folder + relative;
}

std::string TextOf(HWND w) {
  wchar_t text[4096] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kTextWaitMs, &got);
  return Narrow(text);
}

LRESULT Ask(HWND w, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG, kTextWaitMs, &result);
  return static_cast<LRESULT>(result);
}

template <typename Condition>
bool WaitFor(DWORD ms, Condition done) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
  }
  return done();
}

// The visible top-level windows of a process with the class given.
std::vector<HWND> WindowsOf(DWORD pid, const wchar_t* className) {
  struct Search {
    DWORD pid;
    const wchar_t* className;
    std::vector<HWND> found;
  } search{pid, className, {}};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (owner == s->pid && IsWindowVisible(w) && lstrcmpW(cls, s->className) == 0) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<std::string> ChildTexts(HWND box) {
  std::vector<std::string> texts;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) texts.push_back(TextOf(c));
  return texts;
}

bool Says(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

class ZorvBSLExe : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<LoopbackHttpServer>([](const RecordedRequest& r) {
      if (r.target.find("/versionfinder/") == 0) return Answer("398 https://www.zorvane.com/");
      return Answer("ok");
    });
    ASSERT_TRUE(server_->Listening());
    // The program's own key, as the person's machine would have it, with
    // the web services pointed at the loopback and no port remembered.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvane Devices, Inc");
    auto stored = zorv::web::OpenStoredValues(zorv::web::kSettingsOrganization, zorv::web::kSettingsApplication);
    stored->SetText(zorv::web::kKeyVersionFinderServer, server_->Base());
    stored->SetText(zorv::web::kKeyFeedbackServer, server_->Base());
    stored->Flush();
  }

  void TearDown() override {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  bool Start(const std::wstring& arguments) {
    const std::wstring program = BesideThisProgram(L"..\\src\\window\\win32\\zorvbsl.exe");
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
      return false;
    }
    return WaitFor(kStartMs, [&] {
      const auto found = WindowsOf(process_.dwProcessId, kMainWindowClass);
      if (found.empty() || TextOf(found[0]).empty()) return false;
      main_ = found[0];
      return true;
    });
  }

  HWND Item(int id) const { return GetDlgItem(main_, id); }

  // A box of the program's, once it is there.
  HWND WaitForBox() {
    HWND box = nullptr;
    WaitFor(kStepMs, [&] {
      const auto found = WindowsOf(process_.dwProcessId, L"#32770");
      box = found.empty() ? nullptr : found[0];
      return box != nullptr;
    });
    return box;
  }

  // A picture of the window and whatever of the program's is over it.
  void Shot(const char* name, HWND over = nullptr) {
    const std::string folder = Env("ZORV_SHOTS");
    if (folder.empty()) return;
    // Let the last change be drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RECT area{};
    GetWindowRect(main_, &area);
    if (over) {
      RECT r{};
      GetWindowRect(over, &r);
      UnionRect(&area, &area, &r);
    }
    InflateRect(&area, 8, 8);
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    IntersectRect(&area, &area, &screen);
    EXPECT_TRUE(SaveScreenArea(area, Wide(folder + "\\win32-" + name + ".bmp"))) << name;
  }

  std::unique_ptr<LoopbackHttpServer> server_;
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
};

// The port a person used last, remembered in the registry, on a system
// whose device database lists no port (as wine's, whose COM ports are only
// names mapped to devices): the window lists it by its name and chooses it,
// with "Force Find All Comm Ports" off and nothing told on the command line.
TEST_F(ZorvBSLExe, ChoosesTheRememberedPortTheSystemKnowsOnlyByName) {
  const std::string port = Env("ZORV_SIM_PORT", "COM7");
  {
    auto stored = zorv::web::OpenStoredValues(zorv::web::kSettingsOrganization, zorv::web::kSettingsApplication);
    stored->SetText(zorv::window::kKeyCommPort, port);
    stored->SetNumber(zorv::window::kKeyFindAllComms, 0);
    ASSERT_TRUE(stored->Flush());
  }
  ASSERT_TRUE(Start(L"")) << "no window came";
  HWND list = Item(kPortListId);
  const LRESULT chosen = Ask(list, CB_GETCURSEL);
  ASSERT_NE(chosen, CB_ERR);
  wchar_t item[256] = {};
  Ask(list, CB_GETLBTEXT, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(Narrow(item), port + zorv::window::kPortDescriptionSeparator + "Communications Port");
  EXPECT_TRUE(IsWindowEnabled(Item(kStartButtonId)));

  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kExitItemId, 0), 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, kStepMs), WAIT_OBJECT_0);
  auto stored = zorv::web::OpenStoredValues(zorv::web::kSettingsOrganization, zorv::web::kSettingsApplication);
  EXPECT_EQ(stored->Text(zorv::window::kKeyCommPort), port);
  EXPECT_EQ(stored->Number(zorv::window::kKeyFindAllComms, -1), 0);
}

TEST_F(ZorvBSLExe, UpdatesTheSimulatedSensorAndStoresItsPortAtExit) {
  const std::string port = Env("ZORV_SIM_PORT", "COM7");
  ASSERT_TRUE(Start(L"--add-port " + Wide(port))) << "no window came";
  EXPECT_EQ(TextOf(main_), "Z9 Zazad Eravo Firmware Updater");
  EXPECT_EQ(TextOf(Item(kPurposeLabelId)), "This utility updates Z9 Zazad Eravo firmware to");
  EXPECT_EQ(TextOf(Item(kInstructionLabelId)), "Connect VCD to computer comm port.");
  EXPECT_EQ(TextOf(Item(kPortLabelId)), "Connect to VCD and Digital Sensor with Comm Port");
  HWND list = Item(kPortListId);
  const LRESULT chosen = Ask(list, CB_GETCURSEL);
  wchar_t item[256] = {};
  Ask(list, CB_GETLBTEXT, static_cast<WPARAM>(chosen), reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(Narrow(item).rfind(port, 0), 0u) << Narrow(item);
  EXPECT_FALSE(IsWindowVisible(Item(kStatusTextId)));
  // The automatic version check has found the same version: nothing to say.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(WindowsOf(process_.dwProcessId, L"#32770").empty());
  Shot("idle");

  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kStartButtonId, BN_CLICKED), reinterpret_cast<LPARAM>(Item(kStartButtonId)));
  // At every step of the bar: Start, Close and the port list off, the
  // status line shown once the bar moves. In the middle of the upload a close of the window is
  // asked for: the "Don't Quit Now!" box comes, is answered OK, and the run
  // goes on to its end. A run that succeeds asks nothing else; any other
  // box on the way is a failure, told.
  ASSERT_TRUE(WaitFor(kStepMs, [&] { return !IsWindowEnabled(Item(kCloseButtonId)); })) << "the run did not start";
  std::vector<LRESULT> steps;
  bool runningShot = false, closeAsked = false;
  HWND guard = nullptr, box = nullptr;
  std::string guardText;
  // Each dialog held open during the upload, one at a time, and where the
  // bar stood when it came and when it went.
  struct HeldDialog {
    const char* name;
    int command;
    int openedAt;
    ULONGLONG asked = 0;
    HWND window = nullptr;
    LRESULT barShown = -1;
    LRESULT barClosed = -1;
  };
  HeldDialog held[] = {{"About", kAboutItemId, kAboutOpenedAt}, {"feedback form", kFeedbackItemId, kFeedbackOpenedAt}};
  auto hold = [&](LRESULT at) {
    for (HeldDialog& d : held) {
      if (d.barClosed >= 0) continue;
      if (!d.asked) {
        if (at < d.openedAt) return;
        PostMessageW(main_, WM_COMMAND, MAKEWPARAM(d.command, 0), 0);
        d.asked = GetTickCount64();
      } else if (!d.window) {
        const bool about = d.command == kAboutItemId;
        for (HWND w : WindowsOf(process_.dwProcessId, about ? L"#32770" : kFeedbackWindowClass)) {
          if (!about || TextOf(w) == kAboutCaption) d.window = w;
        }
        if (d.window) d.barShown = at;
      } else if (GetTickCount64() - d.asked >= kHeldOpenMs) {
        d.barClosed = at;
        if (d.command == kAboutItemId) {
          PostMessageW(d.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else {
          PostMessageW(d.window, WM_CLOSE, 0, 0);
        }
      }
      return;
    }
  };
  ASSERT_TRUE(WaitFor(kUpdateMs, [&] {
    for (HWND b : WindowsOf(process_.dwProcessId, L"#32770")) {
      if (TextOf(b) == kAboutCaption) continue;
      if (closeAsked && !guard && TextOf(b) == "Don't Quit Now!") {
        guard = b;
        guardText = TextOf(GetDlgItem(b, kQuitGuardTextId));
        PostMessageW(b, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      } else if (b != guard) {
        box = b;
        return true;
      }
    }
    // The window's thread draws while this process looks: the run's end
    // may come between two looks. The looks count only while Close, which
    // the end turns on, is still off after them.
    const LRESULT at = Ask(Item(kProgressBarId), PBM_GETPOS);
    const bool statusShown = IsWindowVisible(Item(kStatusTextId));
    const bool startOn = IsWindowEnabled(Item(kStartButtonId));
    const bool listOn = IsWindowEnabled(list);
    if (IsWindowEnabled(Item(kCloseButtonId))) return true;
    if (startOn || listOn) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
      if (IsWindowEnabled(Item(kCloseButtonId))) return true;
    }
    if (steps.empty() || at != steps.back()) {
      steps.push_back(at);
      SCOPED_TRACE(at);
      // The status line comes with the run's first step.
      if (at > 0) {
        EXPECT_TRUE(statusShown);
      }
      EXPECT_FALSE(startOn);
      EXPECT_FALSE(listOn);
    }
    hold(at);
    if (!runningShot && at >= kRunningShotAt) {
      runningShot = true;
      Shot("running");
    }
    if (!closeAsked && at >= kCloseAskedAt) {
      closeAsked = true;
      PostMessageW(main_, WM_CLOSE, 0, 0);
    }
    return false;
  })) << TextOf(Item(kStatusTextId));
  ASSERT_EQ(box, nullptr) << TextOf(box) << ": " << ChildTexts(box).back();
  for (const HeldDialog& d : held) {
    SCOPED_TRACE(d.name);
    EXPECT_NE(d.window, nullptr) << "it never came";
    EXPECT_GE(d.barClosed, 0) << "the run ended before it was closed";
    EXPECT_GT(d.barClosed, d.barShown) << "the upload stood still while it was open";
  }
  ASSERT_TRUE(WaitFor(kStepMs, [&] {
    for (HWND b : WindowsOf(process_.dwProcessId, L"#32770"))
      if (TextOf(b) == kAboutCaption) return false;
    return WindowsOf(process_.dwProcessId, kFeedbackWindowClass).empty();
  }));
  ASSERT_TRUE(closeAsked);
  EXPECT_NE(guard, nullptr) << "no \"Don't Quit Now!\" box";
  EXPECT_NE(guardText.find("This process should NOT be interrupted."), std::string::npos) << guardText;
  EXPECT_TRUE(IsWindow(main_));
  EXPECT_GE(steps.size(), kFewestSteps);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  const std::string done = TextOf(Item(kStatusTextId));
  EXPECT_TRUE(zorvtest::MatchesWhole(done, "Successfully updated firmware in [0-9]+ seconds\\."))
      << done;
  EXPECT_EQ(Ask(Item(kProgressBarId), PBM_GETPOS), 100);
  EXPECT_TRUE(IsWindowEnabled(Item(kStartButtonId)));
  EXPECT_TRUE(IsWindowEnabled(list));
  // Enter now stands for Close.
  EXPECT_EQ(GetWindowLongPtrW(Item(kCloseButtonId), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  Shot("done");

  // The feedback form, with a few fields filled in.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kFeedbackItemId, 0), 0);
  HWND form = nullptr;
  ASSERT_TRUE(WaitFor(kStepMs, [&] {
    const auto found = WindowsOf(process_.dwProcessId, kFeedbackWindowClass);
    form = found.empty() ? nullptr : found[0];
    return form != nullptr;
  }));
  EXPECT_EQ(TextOf(form), "Send Feedback to Zorvane");
  const std::wstring name = L"Dana Whitfield", company = L"Harbor Survey Ltd", email = L"dana@example.com",
                     text = L"The update went well; the sensor reads again.";
  Ask(GetDlgItem(form, kFeedbackNameId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  Ask(GetDlgItem(form, kFeedbackCompanyId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(company.c_str()));
  Ask(GetDlgItem(form, kFeedbackEmailId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(email.c_str()));
  Ask(GetDlgItem(form, kFeedbackDescriptionId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  EXPECT_EQ(TextOf(GetDlgItem(form, kFeedbackDescriptionLabelId)), "Please describe the feedback below");
  Shot("feedback", form);
  PostMessageW(form, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor(kStepMs, [&] { return !IsWindowVisible(form); }));

  // About: the version of zorvbsl.exe's own resource.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kAboutItemId, 0), 0);
  box = WaitForBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(box), "About Z9 Zazad Eravo Firmware Updater");
  EXPECT_TRUE(Says(ChildTexts(box), "ZorvBSL Engine version " ZORV_FILE_VERSION "\n"));
  Shot("about", box);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(WaitFor(kStepMs, [&] { return WindowsOf(process_.dwProcessId, L"#32770").empty(); }));

  // Exit: the window closes, the program ends, the settings are stored.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kExitItemId, 0), 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, kStepMs), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace zorvtest
