// The updater's single window as a plain Win32 window: draws what the
// window logic (MainPresenter) decides and passes the person's actions on
// to it. Every control and menu command has a fixed ID (ControlIds.h).
#pragma once

#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FeedbackWindowWin.h"
#include "MainPresenter.h"
#include "MainView.h"
#include "StoredValues.h"
#include "WinDialogs.h"
#include "WinMetrics.h"

namespace zorv::window::win32 {

class MainWindowWin final : public MainView {
 public:
  // arguments: the command line after the program name. openStored: the
  // registry (OpenStoredValues) unless a test gives a store of its own.
  MainWindowWin(HINSTANCE instance, std::vector<std::string> arguments,
                web::StoredValuesOpener openStored = &web::OpenStoredValues);
  ~MainWindowWin() override;
  MainWindowWin(const MainWindowWin&) = delete;
  MainWindowWin& operator=(const MainWindowWin&) = delete;

  // Makes the window and the feedback form, lets the presenter set them up
  // as the first showing does, centres the window and shows it. False when
  // the window could not be made.
  bool Create(int showCommand);
  // The program's message loop, until the window is gone; the quit code.
  int RunMessageLoop();
  // What the loop does before dispatching a message: the open boxes' and
  // forms' keys (Tab, Enter, Esc) and the menu shortcuts. True: taken.
  bool PreTranslate(MSG* msg);

  HWND Handle() const { return hwnd_; }
  HACCEL Accelerators() const { return accelerators_; }
  MainPresenter& Presenter() { return *presenter_; }
  FeedbackWindowWin& Feedback() { return *feedback_; }
  HWND ControlWindow(Control control) const { return controls_[Index(control)]; }
  HMENU PopupMenu(Menu menu) const { return popups_[static_cast<std::size_t>(menu)]; }
  HFONT NormalFont() const { return fonts_.Normal(); }
  HFONT BoldFont() const { return fonts_.Bold(); }
  HWND QuitGuardWindow() const { return quitGuard_.Handle(); }
  // The shell's "open" of the history's folder; tests put a function of
  // their own here, which must not start a file browser.
  std::function<bool(const std::wstring&)> folderOpener = &OpenFolderInShell;

  // MainView.
  void SetText(Control control, const std::string& text) override;
  std::string Text(Control control) const override;
  void SetEnabled(Control control, bool enabled) override;
  void SetVisible(Control control, bool visible) override;
  void SetChecked(Control control, bool checked) override;
  void ShowStatus(const std::string& text) override;
  void SetBar(int value) override;
  void FillPortList(const std::vector<std::string>& items, int selected) override;
  void SetDefaultButton(Control button) override;
  void Focus(Control control) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override;
  bool ChooseFile(const web::FileDialogRequest& request, std::string* path) override;
  void ShowHistory(const HistoryTable& table) override;
  void ShowQuitGuard(const std::string& text, const std::string& caption) override;
  void StartTimer(Timer timer, int ms) override;
  void StopTimer(Timer timer) override;
  void Beep(MessageKind kind) override;
  void SetBusyCursor(bool busy) override;
  void CloseWindow() override;
  void Post(std::function<void()> call) override;
  void FitWindow() override;
  // "FileVersion" of the program's own version resource.
  std::string ProgramVersion() const override;

 private:
  struct MenuItemState {
    std::wstring text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
  };
  static std::size_t Index(Control control) { return static_cast<std::size_t>(control); }
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void OnCommand(int id, int code, HWND from);
  void BuildControls();
  void BuildMenus();
  void BuildAccelerators();
  void RebuildMenu(Menu menu);
  void ApplyFonts();
  // Places every control for the current DPI and texts; the client height
  // the contents need.
  int Layout(int clientWidth, int clientHeight);
  int ContentWidth() const;
  bool IsMenuControl(Control control) const;
  // Makes the calls posted so far, oldest first.
  void MakePostedCalls();

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HMENU menuBar_ = nullptr;
  std::array<HMENU, 4> popups_{};
  HACCEL accelerators_ = nullptr;
  HWND tooltip_ = nullptr;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::array<HWND, kControlCount> controls_{};
  std::array<MenuItemState, kControlCount> items_{};
  FontPair fonts_;
  UINT dpi_ = kBaseDpi;
  int comboHeight_ = 0;
  int fittedHeight_ = 0;
  Control defaultButton_ = Control::StartButton;
  bool busy_ = false;
  std::vector<std::string> arguments_;
  web::StoredValuesOpener openStored_;
  std::unique_ptr<FeedbackWindowWin> feedback_;
  std::unique_ptr<MainPresenter> presenter_;
  QuitGuard quitGuard_;
  // Calls posted from the run's thread, waiting for the window's.
  std::mutex postedLock_;
  std::deque<std::function<void()>> posted_;
  // A wake-up message is on its way, or the calls are being made: the
  // calls posted meanwhile are made in the same round.
  bool wakePosted_ = false;
};

}  // namespace zorv::window::win32
