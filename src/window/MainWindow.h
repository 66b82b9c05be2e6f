// The updater's single window: start-up and stored settings, the port list,
// the running state of an update and the messages it shows. The update
// itself is UpdateRun's; the window is its UpdateUI.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UpdateRun.h"
#include "UpdateUI.h"
#include "LogFile.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zorv::web {
class FeedbackDialog;
}

namespace zorv::window {

// One port of the list: the name the run opens and what the list shows
// beside it (empty: nothing).
struct PortListEntry {
  std::string name;
  std::string description;
};

// What the window has taken from its command line, its stored settings and
// the person's choices; the window alone changes it.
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
  std::string dataFolder;
  std::string errorFilePath;
  bool updateRunning = false;
};

// The controls, menu items and timers are private; each carries an object
// name (portList, startButton, exitAction, runStartTimer, ...) by which
// tests and tools find it.
class MainWindow : public QMainWindow, public UpdateUI {
 public:
  // Serial ports as device paths, in place of the machine's port list
  // (tests feed their own).
  using PortSource = std::function<std::vector<std::string>()>;

  // arguments: the command line after the program name.
  explicit MainWindow(QStringList arguments, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Where the port list comes from; unless replaced before the window is
  // shown, the machine's ports with their descriptions and busy marks.
  void SetPortSource(PortSource source) { portSource_ = std::move(source); }

  const WindowState& State() const { return state_; }
  LogFile* Log() const { return log_.get(); }
  UpdateRun* Run() const { return run_.get(); }
  // The button Enter presses: Start until a run ended, then Close.
  QPushButton* DefaultButton() const { return defaultButton_; }
  // The feedback form, created with the window; the version check uses its
  // HTTP client and message boxes.
  web::FeedbackDialog* Feedback() const { return feedback_; }

  // UpdateUI.
  void StatusStep(const std::string& text) override;
  void HideStatus() override;
  void SetProgress(int value) override;
  void SetConnectLabel(const std::string& text) override;
  void SetRunning(bool running) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override;
  void Beep() override;
  void PumpMessages() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Handlers.
  void OnFirstShow();
  void OnExit();
  void OnClose();
  void OnStart();
  void OnUpdateFirmware();
  void OnRunStartTimer();
  void OnSetupErrorTimer();
  void OnEraseWarningTimer();
  void OnVersionCheckTimer();
  void OnPortListOpening();
  void OnPortChosen(int index);
  void OnOpenFirmware();
  void OnRestoreSettings();
  void OnDumpImage();
  void OnFindAllPorts();
  void OnDontEraseData();
  void OnReplaceSerialNumber();
  void OnSensorType(SensorType type);
  void OnHelp();
  void OnAbout();
  void OnCheckVersion();
  void OnSendFeedback();

  void BuildControls();
  void BuildMenus();
  // The about box's text.
  std::string AboutText() const;
  std::string HelpText() const;
  void SelectSensorType(SensorType type);
  // A run is under way or armed to start: the commands of runCommands_ do
  // nothing then.
  bool RunUnderway() const;
  // The commands a run turns off, back in their mode's state (idle) or off.
  void EnableRunCommands(bool idle);
  void FillRunSettings();
  void CheckVersion(bool quiet);
  void ScanArguments();
  void ReadSettings(bool* portRemembered);
  void StoreSettings();
  void FindDataFolder();
  void CreateEngineObjects();
  // The one place the list of ports comes from: fills portEntries_ with at
  // most kPortEntriesMax ports and returns how many there are.
  int FillPortEntries();
  void ShowPortEntries();
  void FillPortListAtStart(bool portRemembered);
  void ShowQuitGuard();
  void SetDefaultButton(QPushButton* button);
  void PressDefaultButton();
  void FitWindow();
  std::string Fill(const char* pattern) const;
  std::string Caption() const;

  // Controls.
  QLabel* productImage_ = nullptr;
  QLabel* purposeLabel_ = nullptr;
  QLabel* imageTitleLabel_ = nullptr;
  QLabel* instructionLabel_ = nullptr;
  QLabel* portLabel_ = nullptr;
  QComboBox* portList_ = nullptr;
  QLabel* statusCaption_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* serialNumberLabel_ = nullptr;
  QLineEdit* serialNumberEdit_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QTimer* runStartTimer_ = nullptr;
  QTimer* setupErrorTimer_ = nullptr;
  QTimer* versionCheckTimer_ = nullptr;
  QTimer* eraseWarningTimer_ = nullptr;

  // Menu items.
  QAction* openFirmwareAction_ = nullptr;
  QAction* updateFirmwareAction_ = nullptr;
  // Factory and "-rep" mode: settings from a file back into a sensor.
  QAction* restoreSettingsAction_ = nullptr;
  QAction* dumpImageAction_ = nullptr;
  // The shortcut of the hidden dump item: a hidden item's own never fires.
  QAction* dumpShortcut_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* verboseLogAction_ = nullptr;
  QAction* findAllPortsAction_ = nullptr;
  QAction* dontEraseDataAction_ = nullptr;
  QAction* replaceSerialNumberAction_ = nullptr;
  QAction* factorySeparator_ = nullptr;
  QAction* sensorTypeHeading_ = nullptr;
  std::vector<QAction*> sensorTypeActions_;  // in menu order, each with its type as data
  QAction* helpAction_ = nullptr;
  QAction* feedbackAction_ = nullptr;
  QAction* checkVersionAction_ = nullptr;
  QAction* aboutAction_ = nullptr;

  WindowState state_;
  std::uint32_t updaterFirmwareVersion_ = kUpdaterFirmwareVersion;
  std::vector<PortListEntry> portEntries_;
  int selectedPort_ = 0;
  QStringList arguments_;
  std::vector<std::string> addedPorts_;
  PortSource portSource_;
  std::unique_ptr<LogFile> log_;
  std::unique_ptr<UpdateRun> run_;
  QPushButton* defaultButton_ = nullptr;
  // What EnableRunCommands turns off; see SetRunning for why each is there.
  std::vector<QAction*> runCommands_;
  QMessageBox* quitGuard_ = nullptr;
  web::FeedbackDialog* feedback_ = nullptr;
  bool shown_ = false;
  bool cursorBusy_ = false;
  int fittedHeight_ = 0;
};

}  // namespace zorv::window
