// What the window logic (MainPresenter) needs from the updater's window. A
// face (Qt, Win32) builds the controls and the menus from ControlTable() and
// MenuTitles(), lays them out and draws them, and passes every event on:
//   the window shown the first time      -> MainPresenter::OnFirstShow
//   a button or menu item activated      -> OnCommand(control)
//   Enter, Esc                           -> OnEnter, OnEscape
//   the port list about to drop down     -> OnPortListOpening
//   a port chosen in the list            -> OnPortChosen(index)
//   a timer due                          -> OnTimer(timer)
//   the window asked to close (any way)  -> OnCloseRequest, which says whether it may
// Every state, text, check mark and enabled flag comes from the presenter;
// a face only changes what it is told to. Every text is UTF-8. Every call
// below is made on the window's thread, except Post, which the update run
// uses from its own thread to reach the window's.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "UpdateUI.h"
#include "ViewTypes.h"

namespace zorv::window {

// The controls and menu items the presenter talks about. The eleven
// sensor-type items follow one another from FirstSensorTypeItem, in menu
// order (SensorTypeItem(i)).
enum class Control : int {
  Window,  // its text is the caption
  ProductImage,
  PurposeLabel,
  ImageTitleLabel,
  InstructionLabel,
  PortLabel,
  PortList,
  StatusCaption,
  StatusText,
  ProgressBar,
  SerialNumberLabel,
  SerialNumberEdit,
  StartButton,
  CloseButton,
  // The File menu.
  OpenFirmwareItem,
  UpdateFirmwareItem,
  DumpImageItem,
  RestoreSettingsItem,
  HistoryItem,
  DataFolderItem,
  FileSeparator,
  ExitItem,
  // The Settings menu.
  VerboseLogItem,
  FindAllPortsItem,
  DontEraseDataItem,
  ReplaceSerialNumberItem,
  FactorySeparator,
  SensorTypeHeading,
  FirstSensorTypeItem,
  // The Help menu.
  HelpItem = FirstSensorTypeItem + 11,
  FeedbackItem,
  CheckVersionItem,
  HelpSeparator,
  AboutItem,
  Count
};

inline constexpr int kSensorTypeItemCount = static_cast<int>(Control::HelpItem) - static_cast<int>(Control::FirstSensorTypeItem);
inline constexpr int kControlCount = static_cast<int>(Control::Count);

constexpr Control SensorTypeItem(int index) {
  return static_cast<Control>(static_cast<int>(Control::FirstSensorTypeItem) + index);
}
// The index of a sensor-type item, -1 for any other control.
constexpr int SensorTypeIndex(Control control) {
  const int i = static_cast<int>(control) - static_cast<int>(Control::FirstSensorTypeItem);
  return i >= 0 && i < kSensorTypeItemCount ? i : -1;
}

enum class ControlKind { Window, Picture, Label, PortList, ProgressBar, Edit, Button, MenuItem, MenuSeparator };
enum class Menu { None, File, Settings, Help };

// A control as it is built, before the presenter changes anything.
struct ControlInfo {
  Control control;
  ControlKind kind;
  Menu menu;             // for menu items and separators; None for the rest
  const char* text;      // caption ("&" marks the access key; "&&" is one "&"), or a list's hint
  const char* shortcut;  // "Ctrl+O", "Ctrl+Alt+D", "F1"; "" for none
  bool enabled;
  bool visible;
  bool checkable;
  bool checked;
};

// Every control once, in the order of the enum: menu items in menu order.
const std::vector<ControlInfo>& ControlTable();
const ControlInfo& InfoOf(Control control);
// The menu bar's titles in order: File, Settings, Help.
const char* MenuTitle(Menu menu);

// The update record as the history dialog shows it: the presenter's
// strings, drawn as they are.
struct HistoryTable {
  std::string caption;
  // Above the table: where the record is, or that there is none yet.
  std::string note;
  std::vector<std::string> columns;
  // Newest first; each row has one text per column.
  std::vector<std::vector<std::string>> rows;
  // What the folder button opens.
  std::string folder;
};

enum class Timer { RunStart, SetupError, VersionCheck, EraseWarning };
inline constexpr int kTimerCount = 4;

// The text of the box a face shows when error, an exception no part of the
// program handled (null: none to tell), reaches its top level.
std::string LastResortText(std::exception_ptr error);

class MainView {
 public:
  virtual ~MainView() = default;

  // Captions of labels, buttons and menu items; Control::Window: the
  // window's caption.
  virtual void SetText(Control control, const std::string& text) = 0;
  // What the person typed; only SerialNumberEdit is ever read.
  virtual std::string Text(Control control) const = 0;
  virtual void SetEnabled(Control control, bool enabled) = 0;
  virtual void SetVisible(Control control, bool visible) = 0;
  virtual void SetChecked(Control control, bool checked) = 0;
  // The status line's text, shown; a face may break a long path anywhere.
  virtual void ShowStatus(const std::string& text) = 0;
  // The progress bar, 0..kBarMax.
  virtual void SetBar(int value) = 0;
  // Replaces the port list's entries and selects one (index into items).
  virtual void FillPortList(const std::vector<std::string>& items, int selected) = 0;
  // The button Enter stands for, drawn as the default one.
  virtual void SetDefaultButton(Control button) = 0;
  virtual void Focus(Control control) = 0;

  // A modal box with one OK button, the kind's icon (Custom: none), over
  // the window, centred on it and staying on top. It makes no sound.
  virtual void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) = 0;
  // OK and Cancel with the warning icon; closing it is Cancel.
  virtual QuestionAnswer Ask(const std::string& text, const std::string& caption) = 0;
  // One of several (the first selected); -1 when none was chosen.
  virtual int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) = 0;
  // The file chosen in a modal file dialog; false when none was.
  virtual bool ChooseFile(const web::FileDialogRequest& request, std::string* path) = 0;
  // A modal dialog: the table read-only, a button that opens the folder
  // with the system's file browser, and Close.
  virtual void ShowHistory(const HistoryTable& table) = 0;
  // The "Don't Quit Now!" box: one OK button, warning icon, shown without a
  // modal loop of its own (nothing waits for its answer: the run goes on
  // whatever it is), and brought to the front again if it is open already.
  virtual void ShowQuitGuard(const std::string& text, const std::string& caption) = 0;

  // One-shot timers: due once after ms, unless stopped first.
  virtual void StartTimer(Timer timer, int ms) = 0;
  virtual void StopTimer(Timer timer) = 0;

  // The system sound of a message kind.
  virtual void Beep(MessageKind kind) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  // Closes the window as its Close command would (OnCloseRequest decides).
  virtual void CloseWindow() = 0;
  // Has call made on the window's thread, as an event of its own, after
  // every call posted before it and none lost, also while a modal box is
  // open. Safe from any thread; returns at once.
  virtual void Post(std::function<void()> call) = 0;
  // Sizes the window to its contents: never below the client area it was
  // laid out for, and never smaller than it was.
  virtual void FitWindow() = 0;

  // The program's version as the About box names it: what the build was
  // given, unless the face reads it from the program file (a Windows
  // version resource); "" when the program carries none.
  virtual std::string ProgramVersion() const { return ZORV_VERSION_TEXT; }
};

}  // namespace zorv::window
