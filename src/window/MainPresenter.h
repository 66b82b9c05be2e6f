// The updater window's logic without a toolkit: start-up and stored
// settings, the port list, the running state of an update and what each
// control shows in it, the menus, the timers and the messages. The update
// itself is UpdateRun's, on a thread of its own (RunDriver); the presenter
// is what the run shows on the window's thread, and tells the window
// (MainView) what to show. Everything here runs on the window's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogFile.h"
#include "MainView.h"
#include "ProductTypes.h"
#include "RunDriver.h"
#include "RunNumbers.h"
#include "StoredValues.h"
#include "UpdateRun.h"
#include "UpdateUI.h"

namespace zorv::web {
class FeedbackPresenter;
}

namespace zorv::window {

// One port of the list: the name the run opens and what the list shows
// beside it (empty: nothing).
struct PortListEntry {
  std::string name;
  std::string description;
};

// What the window has taken from its command line, its stored settings and
// the person's choices; the presenter alone changes it.
struct WindowState {
  std::string productName;
  SensorType selectedSensorType = 0;
  std::string versionFinderPath;
  bool factoryMode = false;
  bool repMode = false;
  bool findAllComms = false;
  bool verboseLog = true;
  bool replaceSerialNumber = false;
  bool dontEraseData = false;
  std::string commPortName;
  // In use: the one chosen (stored), else the default one.
  std::string dataFolder;
  // The one chosen with "Choose Data Folder...", as stored; empty: none.
  // It stays stored while it is gone, for a stick plugged in again later.
  std::string chosenDataFolder;
  std::string errorFilePath;
  bool updateRunning = false;
};

// One factory sensor-type item of the Settings menu.
struct SensorTypeChoice {
  const char* caption;
  SensorType type;
};
// The eleven, in menu order (SensorTypeItem(i) is the i-th).
const std::array<SensorTypeChoice, kSensorTypeItemCount>& SensorTypeChoices();

class MainPresenter : public UpdateUI {
 public:
  // Serial ports as device paths, in place of the machine's port list
  // (tests feed their own).
  using PortSource = std::function<std::vector<std::string>()>;

  // arguments: the command line after the program name. The feedback form
  // also lends its HTTP client and message boxes to the version check.
  MainPresenter(MainView& view, web::FeedbackPresenter& feedback, web::StoredValuesOpener openStored,
                std::vector<std::string> arguments);
  ~MainPresenter() override;
  MainPresenter(const MainPresenter&) = delete;
  MainPresenter& operator=(const MainPresenter&) = delete;

  // Where the port list comes from; unless replaced before the window is
  // first shown, the machine's ports with their descriptions and busy marks.
  void SetPortSource(PortSource source) { portSource_ = std::move(source); }

  const WindowState& State() const { return state_; }
  LogFile* Log() const { return log_.get(); }
  UpdateRun* Run() const { return run_.get(); }
  // A run's thread is there: from Start (or a restore) until the window's
  // thread has seen the run end.
  bool RunThreadBusy() const { return driver_.Busy(); }
  // The window's caption, set once at start-up.
  const std::string& Caption() const { return caption_; }
  // The button Enter presses: Start until a run ended, then Close.
  Control DefaultButton() const { return defaultButton_; }
  // What the presenter last told the window.
  bool Enabled(Control control) const { return controls_[Index(control)].enabled; }
  bool Visible(Control control) const { return controls_[Index(control)].visible; }
  bool Checked(Control control) const { return controls_[Index(control)].checked; }
  const std::string& Text(Control control) const { return controls_[Index(control)].text; }
  bool TimerArmed(Timer timer) const { return timers_[static_cast<std::size_t>(timer)]; }
  // The port list's entries as shown, and the one chosen.
  const std::vector<std::string>& PortItems() const { return portItems_; }
  int SelectedPort() const { return selectedPort_; }

  // Events of the window.
  void OnFirstShow();
  void OnCommand(Control control);
  void OnEnter();
  void OnEscape();
  void OnPortListOpening();
  void OnPortChosen(int index);
  void OnTimer(Timer timer);
  // True when the window may close now: it writes the stored settings. A
  // run under way shows the quit guard instead.
  bool OnCloseRequest();

  // UpdateUI, on the window's thread (the run's calls come through
  // RunDriver).
  void StatusStep(const std::string& text) override;
  void HideStatus() override;
  void SetProgress(int value) override;
  void SetConnectLabel(const std::string& text) override;
  void SetRunning(bool running) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override;
  void Beep() override;

 private:
  struct ControlState {
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
  };
  static std::size_t Index(Control control) { return static_cast<std::size_t>(control); }

  void SetText(Control control, const std::string& text);
  void Enable(Control control, bool enabled);
  void Show(Control control, bool visible);
  void Check(Control control, bool checked);
  void StartTimer(Timer timer);
  void StopTimer(Timer timer);
  void SetDefaultButton(Control button);

  // Handlers.
  void OnExit();
  void OnClose();
  void OnStart();
  void OnOpenFirmware();
  void OnRestoreSettings();
  void OnHistory();
  void OnChooseDataFolder();
  void OnDumpImage();
  void OnFindAllPorts();
  void OnDontEraseData();
  void OnReplaceSerialNumber();
  void OnSensorType(int index);
  void OnHelp();
  void OnAbout();
  void OnSendFeedback();
  void CheckVersion(bool quiet);
  // work (a run of run_) on the run's thread.
  void StartRun(std::function<void()> work);

  void ScanArguments();
  void ReadSettings(bool* portRemembered);
  // The data folder at start: the one chosen when it is there, else the
  // default one, which the status line then names.
  void PickDataFolderAtStart();
  // The folder the runs, the log, the record and the dialogs use from now on.
  void UseDataFolder(const std::string& folder);
  // The status line outside a run.
  void ShowStatusLine(const std::string& text);
  void StoreSettings();
  void SelectSensorType(SensorType type);
  // A run is under way, armed to start, or its thread not yet joined: the
  // commands of kRunCommands do nothing then.
  bool RunUnderway() const;
  // The commands a run turns off, back in their mode's state (idle) or off.
  void EnableRunCommands(bool idle);
  void FillRunSettings();
  // The one place the list of ports comes from: fills portEntries_ with at
  // most kPortEntriesMax ports and returns how many there are.
  int FillPortEntries();
  void ShowPortEntries(int selected);
  void FillPortListAtStart(bool portRemembered);
  void ShowQuitGuard();
  // The update record of the data folder as the history dialog shows it.
  HistoryTable ReadHistory() const;
  std::string Fill(const char* pattern) const;
  std::string AboutText() const;
  std::string HelpText() const;

  MainView& view_;
  web::FeedbackPresenter& feedback_;
  web::StoredValuesOpener openStored_;
  std::vector<std::string> arguments_;
  std::vector<ControlState> controls_;
  std::array<bool, kTimerCount> timers_{};
  Control defaultButton_ = Control::StartButton;

  WindowState state_;
  std::string caption_;
  std::uint32_t updaterFirmwareVersion_ = kUpdaterFirmwareVersion;
  std::vector<PortListEntry> portEntries_;
  std::vector<std::string> portItems_;
  int selectedPort_ = 0;
  std::vector<std::string> addedPorts_;
  PortSource portSource_;
  std::unique_ptr<LogFile> log_;
  std::unique_ptr<UpdateRun> run_;
  // The run's thread and the way its calls reach this thread; closed (the
  // thread joined) before run_ goes.
  RunDriver driver_;
  bool shown_ = false;
  bool busy_ = false;
};

}  // namespace zorv::window
