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
#include "ZorvLog.h"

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

// One port of the list: the name the run opens and what the list shows
// beside it (empty: nothing).
struct PortListEntry {
  std::string name;
  std::string description;
};

class TfrmMain : public QMainWindow, public zorv::UpdateUI {
 public:
  // Serial ports as device paths, in place of the machine's port list
  // (tests feed their own).
  using PortSource = std::function<std::vector<std::string>()>;

  // arguments: the command line after the program name.
  explicit TfrmMain(QStringList arguments, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Where the port list comes from; unless replaced before the window is
  // shown, the machine's ports with their descriptions and busy marks.
  void SetPortSource(PortSource source) { portSource_ = std::move(source); }

  // Controls, under the names the handlers and the tests use.
  QLabel* Image1 = nullptr;
  QLabel* userText1 = nullptr;
  QLabel* userText2 = nullptr;
  QLabel* lblConnect = nullptr;
  QLabel* commLabel = nullptr;
  QComboBox* cbCommPort = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* statusText = nullptr;
  QProgressBar* statusBar = nullptr;
  QLabel* newSN = nullptr;
  QLineEdit* newSNstr = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnStart = nullptr;
  QTimer* timerStart = nullptr;
  QTimer* timerConstructorErrors = nullptr;
  QTimer* tWebCheck = nullptr;
  QTimer* timerEraseWarn = nullptr;

  // Menu items.
  QAction* OpenFirmwareFile1 = nullptr;
  QAction* UpdateFirmware1 = nullptr;
  // Factory and "-rep" mode: settings from a file back into a sensor.
  QAction* RestoreSettings1 = nullptr;
  QAction* DumpFirmwareImage1 = nullptr;
  // The shortcut of the hidden dump item: a hidden item's own never fires.
  QAction* DumpShortcut = nullptr;
  QAction* Exit1 = nullptr;
  QAction* VerboseErrorFile1 = nullptr;
  QAction* ForceFindAllCommPorts1 = nullptr;
  QAction* DontEraseData1 = nullptr;
  QAction* PromptforSerialNumber1 = nullptr;
  QAction* FactorySeparator1 = nullptr;
  QAction* SetDigitalSensorTo1 = nullptr;
  std::vector<QAction*> sensorTypeItems;  // in menu order, each with its type as data
  QAction* Help2 = nullptr;
  QAction* SendFeedback1 = nullptr;
  QAction* CheckforUpdates1 = nullptr;
  QAction* About1 = nullptr;

  // Handlers.
  void FormShow();
  void FormClose();
  void Exit1Click();
  void btnCloseClick();
  void btnStartClick();
  void UpdateFirmware1Click();
  void timerStartTimer();
  void timerConstructorErrorsTimer();
  void timerEraseWarnTimer();
  void tWebCheckTimer();
  void cbCommPortDropDown();
  void cbCommPortChange(int index);
  void OpenFirmwareFile1Click();
  void RestoreSettings1Click();
  void DumpFirmwareImage1Click();
  void ForceFindAllCommPorts1Click();
  void DontEraseData1Click();
  void PromptforSerialNumber1Click();
  void SensorTypeClick(zorv::SensorType type);
  void Help2Click();
  void About1Click();
  void CheckforUpdates1Click();
  void SendFeedback1Click();
  // The about box's text.
  std::string AboutText() const;
  std::string HelpText() const;

  // The feedback form, created with the window; the version check uses its
  // HTTP client and message boxes.
  zorv::web::FeedbackDialog* WebForm() const { return web_; }

  // Application state.
  std::string productName;
  zorv::SensorType selectedSensorType = 0;
  std::string versionFinderPath;
  std::uint32_t updaterFirmwareVersion = zorv::kUpdaterFirmwareVersion;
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
  std::vector<PortListEntry> portEntries;
  int selectedPort = 0;

  ZorvLog* Log() const { return log_.get(); }
  zorv::UpdateRun* Run() const { return run_.get(); }
  // The button Enter presses: Start until a run ended, then Close.
  QPushButton* DefaultButton() const { return defaultButton_; }

  // UpdateUI.
  void StatusStep(const std::string& text) override;
  void HideStatus() override;
  void SetProgress(int value) override;
  void SetConnectLabel(const std::string& text) override;
  void SetRunning(bool running) override;
  void ShowMessage(const std::string& text, const std::string& caption, zorv::MessageKind kind) override;
  zorv::QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override;
  void Beep() override;
  void PumpMessages() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void SelectSensorType(zorv::SensorType type);
  // A run is under way or armed to start: the commands of runCommands_ do
  // nothing then.
  bool RunUnderway() const;
  // The commands a run turns off, back in their mode's state (idle) or off.
  void EnableRunCommands(bool idle);
  void FillRunSettings();
  void CheckVersion(bool quiet);
  void ScanArguments();
  void ReadSettings(bool* portRemembered);
  void FindDataFolder();
  void CreateEngineObjects();
  // The one place the list of ports comes from: fills portEntries with at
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

  QStringList arguments_;
  std::vector<std::string> addedPorts_;
  PortSource portSource_;
  std::unique_ptr<ZorvLog> log_;
  std::unique_ptr<zorv::UpdateRun> run_;
  QPushButton* defaultButton_ = nullptr;
  // What EnableRunCommands turns off; see SetRunning for why each is there.
  std::vector<QAction*> runCommands_;
  QMessageBox* quitGuard_ = nullptr;
  zorv::web::FeedbackDialog* web_ = nullptr;
  bool shown_ = false;
  bool cursorBusy_ = false;
  int fittedHeight_ = 0;
};
