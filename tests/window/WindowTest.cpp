// The real window on the offscreen platform: start-up and the stored
// settings, the port list, runs against the simulated device chain, and the
// quit guard. Dialogs are answered by finding the box on the screen.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppConstants.h"
#include "AppPaths.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "TestPaths.h"
#include "UpdateHistory.h"
#include "FeedbackDialog.h"
#include "MainWindow.h"
#include "WebConstants.h"
#include "WindowConstants.h"
#include "ZorvSim.h"

using namespace zorv;

namespace fs = std::filesystem;
using namespace zorv::window;

namespace {

// The window title in every mode. sensorTypeItems, openFirmwareFile and dataFolderAsCommandLine
// expect it unchanged even after the product name changes.
const QString kCaption = QStringLiteral("Z9 Zazad Eravo Firmware Updater");
// The product name the window starts with. openFirmwareFile and runCommandsDuringUpload expect it
// still to hold after a refused file or after commands given during a run.
const QString kProduct = QStringLiteral("Z9 Zazad Eravo");
// Passed by tests whose only port comes from --add-port, so the machine's port list adds nothing
// to the list.
const std::vector<std::string> kNoMachinePorts;
// Two invented device paths for tests that never open a port. storedPort expects index 1 only when
// the stored name matches the second one exactly, case included.
const std::vector<std::string> kTwoPorts = {"/dev/ttyFAKE1", "/dev/ttyFAKE4"};

// Every status text of a full run in order, the success line left out.
const QStringList kFullRunStatuses = {
    "Connecting to Z9 Zazad Eravo...",
    "Checking VCD battery power...",
    "Saving settings for this digital sensor...",
    "Starting the firmware loader...",
    "Erasing firmware memory...",
    "Uploading new firmware code...",
    "Restarting the Z9 Zazad Eravo, please wait...",
    "Checking new firmware...",
    "Restoring settings...",
};

// A sensor whose settings differ from the simulator's defaults, so a restore
// that did nothing cannot pass.
constexpr char kOwnAddress = '3';
// Compared as this exact text with what the simulator reports after a run. Any reformatting on the
// way back would fail fullRun and replacedSerialNumber.
const std::string kOwnCalibration = "0.733 -1.180000e+02 2.410000e+02 1.500000e-03 21.5 8.5";
// The serial number the simulated sensor starts with. fullRun expects it kept after a run, while
// replacedSerialNumber expects it overwritten.
const std::string kOwnSerial = "Z9-7719034";

// Removes U+200B zero-width spaces before comparing with plain text. chooseDataFolder shows that
// the window may break a shown text, such as a path, at any character.
QString Shown(const QLabel* label) { return label->text().remove(QChar(0x200B)); }

// A child of the window, found by its object name.
template <class T>
T* Child(const QObject* parent, const QString& name) {
  // Lookup is recursive through all descendants, so controls inside layouts and menus are found as
  // well.
  T* found = parent->findChild<T*>(name);
  // qFatal ends the whole test process, not just one test, because every test depends on these
  // controls. The message names both the expected class and the object name.
  if (!found) qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
  return found;
}

// The factory's sensor-type items of the Settings menu, in menu order.
std::vector<QAction*> SensorTypeActions(const QObject* window) {
  // Static, so the pattern is built once. The anchors and the required digits keep
  // sensorTypeHeading and any other item out of the list.
  static const QRegularExpression kName("^sensorType[0-9]+$");
  std::vector<QAction*> items;
  // Only the Settings menu's own actions are scanned, so the vector is in menu order.
  // sensorTypeItems relies on this order when it uses indexes 4 and 6.
  for (QAction* action : Child<QMenu>(window, "settingsMenu")->actions())
    if (kName.match(action->objectName()).hasMatch()) items.push_back(action);
  return items;
}

// The window with a record of what the run told it and, at every status
// step, a check of the running state.
class RecordingWindow : public MainWindow {
 public:
  // The arguments reach MainWindow unchanged, so tests can pass command-line options such as -rep,
  // -factory or --add-port.
  explicit RecordingWindow(QStringList arguments) : MainWindow(std::move(arguments)) {}

  // The controls, menu items and timers the tests work.
  QLabel* const purposeLabel = Child<QLabel>(this, "purposeLabel");
  QLabel* const imageTitleLabel = Child<QLabel>(this, "imageTitleLabel");
  QLabel* const instructionLabel = Child<QLabel>(this, "instructionLabel");
  QLabel* const portLabel = Child<QLabel>(this, "portLabel");
  QComboBox* const portList = Child<QComboBox>(this, "portList");
  QLabel* const statusText = Child<QLabel>(this, "statusText");
  QProgressBar* const progressBar = Child<QProgressBar>(this, "progressBar");
  QLabel* const serialNumberLabel = Child<QLabel>(this, "serialNumberLabel");
  QLineEdit* const serialNumberEdit = Child<QLineEdit>(this, "serialNumberEdit");
  QPushButton* const closeButton = Child<QPushButton>(this, "closeButton");
  QPushButton* const startButton = Child<QPushButton>(this, "startButton");
  QTimer* const runStartTimer = Child<QTimer>(this, "runStartTimer");
  QTimer* const setupErrorTimer = Child<QTimer>(this, "setupErrorTimer");
  QTimer* const versionCheckTimer = Child<QTimer>(this, "versionCheckTimer");
  QTimer* const eraseWarningTimer = Child<QTimer>(this, "eraseWarningTimer");
  QAction* const openFirmwareAction = Child<QAction>(this, "openFirmwareAction");
  QAction* const updateFirmwareAction = Child<QAction>(this, "updateFirmwareAction");
  QAction* const restoreSettingsAction = Child<QAction>(this, "restoreSettingsAction");
  QAction* const historyAction = Child<QAction>(this, "historyAction");
  QAction* const dataFolderAction = Child<QAction>(this, "dataFolderAction");
  QAction* const dumpImageAction = Child<QAction>(this, "dumpImageAction");
  QAction* const dumpShortcut = Child<QAction>(this, "dumpShortcut");
  QAction* const exitAction = Child<QAction>(this, "exitAction");
  QAction* const verboseLogAction = Child<QAction>(this, "verboseLogAction");
  QAction* const findAllPortsAction = Child<QAction>(this, "findAllPortsAction");
  QAction* const dontEraseDataAction = Child<QAction>(this, "dontEraseDataAction");
  QAction* const replaceSerialNumberAction = Child<QAction>(this, "replaceSerialNumberAction");
  QAction* const factorySeparator = Child<QAction>(this, "factorySeparator");
  QAction* const sensorTypeHeading = Child<QAction>(this, "sensorTypeHeading");
  // Built once at construction. Later tests both index it and compare its size, 11 in
  // startupOptions.
  const std::vector<QAction*> sensorTypeActions = SensorTypeActions(this);
  QAction* const helpAction = Child<QAction>(this, "helpAction");
  QAction* const feedbackAction = Child<QAction>(this, "feedbackAction");
  QAction* const checkVersionAction = Child<QAction>(this, "checkVersionAction");
  QAction* const aboutAction = Child<QAction>(this, "aboutAction");

  // Every status text in the order it was shown, the final success or failure line included. It is
  // compared against kFullRunStatuses.
  QStringList statuses;
  // Every bar value the run set, in order. fullRun uses it to check that the bar starts at 0,
  // never falls, and ends at 100 after more than 100 steps.
  std::vector<int> progress;
  // One entry per rule broken at a status step, each prefixed with that status. The run tests
  // require the list to be empty.
  QStringList stateFaults;
  // Called last in ShowStatus, after the text has been recorded and checked. A handler therefore
  // sees the controls exactly as the run left them at that step.
  std::function<void(const QString&)> onStatus;

  // The base shows the text first. The override then checks that, at every step of a running
  // update, Start, Close, the port list and Update Firmware are off, the line shows this exact
  // text, the wait cursor is set, and the instruction warns against disconnecting.
  void ShowStatus(const std::string& text) override {
    MainWindow::ShowStatus(text);
    const QString t = QString::fromStdString(text);
    statuses << t;
    // For example, a Close button left on during the upload adds "Uploading new firmware code...:
    // Close enabled".
    auto fault = [&](bool bad, const char* what) {
      if (bad) stateFaults << t + ": " + what;
    };
    fault(startButton->isEnabled(), "Start enabled");
    fault(closeButton->isEnabled(), "Close enabled");
    fault(portList->isEnabled(), "port list enabled");
    fault(updateFirmwareAction->isEnabled(), "Update Firmware enabled");
    fault(!statusText->isVisible(), "status line hidden");
    fault(Shown(statusText) != t, "status line shows another text");
    fault(!State().updateRunning, "not running");
    fault(!QApplication::overrideCursor() || QApplication::overrideCursor()->shape() != Qt::WaitCursor,
          "no busy cursor");
    // The success line is exempt, because by then the instruction has changed. fullRun expects it
    // to read "You may disconnect your Z9 Zazad Eravo now."
    if (!t.startsWith("Successfully") && instructionLabel->text() != "Do NOT disconnect Z9 Zazad Eravo until finished.")
      fault(true, "instruction line");
    if (onStatus) onStatus(t);
  }
  // Records the value after the base has set the bar, then calls onProgress.
  // runCommandsDuringUpload uses that call to act once the bar passes a threshold.
  void SetBar(int value) override {
    MainWindow::SetBar(value);
    progress.push_back(value);
    if (onProgress) onProgress(value);
  }
  std::function<void(int)> onProgress;

  // Notes the calling thread before the base shows the question. questionOnWindowThread compares
  // this with the test's own thread, which is the window's.
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override {
    askedOn.push_back(std::this_thread::get_id());
    return MainWindow::Ask(text, caption);
  }
  // The thread each question was asked on.
  std::vector<std::thread::id> askedOn;
};

// The run has ended and its thread is gone.
bool RunOver(RecordingWindow& w) { return !w.State().updateRunning && !w.Presenter().RunThreadBusy(); }

// What BoxAnswerer notes the first time it sees a box. buttons is the number of buttons on the
// box: 1 for messages and 2 for questions in messageKinds and questionBox.
struct SeenBox {
  QString name;
  QString caption;
  QString text;
  QMessageBox::Icon icon;
  QList<QAbstractButton*>::size_type buttons;
  bool modal;
};

// Finds message boxes as they appear, notes them and presses OK once
// readyToAnswer agrees. Runs on a timer, so it acts inside the modal loops
// too.
class BoxAnswerer {
 public:
  // The timer also fires inside modal loops, such as the one of a box opened with exec(). A box is
  // therefore seen and answered while the call that opened it has not yet returned.
  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  // The default answers every box at the first tick. Tests replace it to hold a box open until
  // some condition holds, and it is asked again at each tick until it agrees.
  std::function<bool(QMessageBox*)> readyToAnswer = [](QMessageBox*) { return true; };
  QMessageBox::StandardButton press = QMessageBox::Ok;  // NoButton: Esc, as closing the box
  // One entry per box shown, in the order the boxes appeared.
  std::vector<SeenBox> seen;

 private:
  // Each tick looks at every visible top-level message box. It notes boxes not yet noted, then
  // presses the chosen button on each box the test is ready to answer.
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      // The zorvSeen property marks a box that has already been noted, so a box held open over
      // many ticks is counted once.
      if (!box->property("zorvSeen").toBool()) {
        box->setProperty("zorvSeen", true);
        seen.push_back({box->objectName(), box->windowTitle(), box->text(), box->icon(),
                        box->buttons().size(), box->isModal()});
      }
      if (readyToAnswer(box)) {
        // Cleared before the box is answered. If the same QMessageBox object is shown again later,
        // it is then noted as a new box.
        box->setProperty("zorvSeen", false);
        if (press == QMessageBox::NoButton) {
          // Escape closes the box the way its close button would. questionBox expects that to
          // count as Cancel.
          QTest::keyClick(box, Qt::Key_Escape);
        } else if (QAbstractButton* button = box->button(press)) {
          button->click();
        }
      }
    }
  }
  QTimer timer_;
};

// Answers the next file dialog of this name with path (accepted) or, for an
// empty path, cancels it.
class FileDialogAnswerer {
 public:
  // Matches dialogs only by object name, so any other file dialog that opens is left alone. Polls
  // every 10 ms, which includes polling inside the dialog's own modal loop.
  FileDialogAnswerer(QString name, QString path) : name_(std::move(name)), path_(std::move(path)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible() || dialog->objectName() != name_) continue;
        // Tried again at every tick until the dialog is gone: it may refuse a
        // file while its folder is still being read.
        if (seen) {
          Type(dialog);
          continue;
        }
        // At first sight, the dialog's title, starting folder, default suffix and filters are
        // recorded before any answer, for the tests to compare.
        seen = true;
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        defaultSuffix = dialog->defaultSuffix();
        filters = dialog->nameFilters();
        // An empty path stands for Cancel: the dialog is rejected and the code that opened it
        // receives no file.
        if (path_.isEmpty()) {
          dialog->reject();
        } else {
          Type(dialog);
        }
      }
    });
    timer_.start(10);
  }
  // Becomes true once the named dialog has appeared. Tests read it right after the triggering call
  // returns, because that call waits in the dialog's modal loop.
  bool seen = false;
  QString title, directory, defaultSuffix;
  QStringList filters;

 private:
  // The path typed into the name field and confirmed, as a person would.
  void Type(QFileDialog* dialog) {
    // Types the path into the dialog's own file-name field, found by object name, and accepts. If
    // the field is not found, the dialog is accepted with whatever it holds.
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(path_);
    static_cast<QDialog*>(dialog)->accept();
  }
  QString name_, path_;
  QTimer timer_;
};

// A command that a run turns off: its menu item (or the action that carries
// its shortcut), its keys (empty: none), its handler as an event queued
// before the item went off would call it, and whether it is on again once
// the run is over.
struct RunCommand {
  QString name;
  // The action whose enabled state is recorded during the run and compared afterwards, and which
  // is also triggered in the normal way.
  QAction* item;
  QKeySequence keys;
  // Built by Handler, so it reaches the command even while the item is disabled.
  std::function<void()> handler;
  // Compared after the run with the item's enabled state, together with its visibility: a hidden
  // item must be off even when idle.
  bool enabledWhenIdle;
};

// An item's handler, reached as a triggered signal queued before the item
// went off would reach it: past the item's enabled state.
std::function<void()> Handler(QAction* item) {
  // trigger() does nothing on a disabled action. Emitting triggered directly skips that check, so
  // the command is reached the way a signal queued before the item went off would reach it. Only
  // the window's own checks can then stop it.
  return [item] { emit item->triggered(item->isChecked()); };
}

// Open Firmware File is on when idle only in -rep mode; the other items are on when idle. Hidden
// items are accounted for later by the visibility check.
std::vector<RunCommand> RunCommands(RecordingWindow& w) {
  std::vector<RunCommand> commands = {
      {"Open Firmware File...", w.openFirmwareAction, QKeySequence("Ctrl+O"), Handler(w.openFirmwareAction),
       w.State().repMode},
      {"Restore Settings...", w.restoreSettingsAction, {}, Handler(w.restoreSettingsAction), true},
      {"Choose Data Folder...", w.dataFolderAction, {}, Handler(w.dataFolderAction), true},
      {"Don't Erase Data", w.dontEraseDataAction, {}, Handler(w.dontEraseDataAction), true},
      {"Replace Serial Number", w.replaceSerialNumberAction, {}, Handler(w.replaceSerialNumberAction), true},
  };
  // One command per sensor-type item, named by its menu text. Outside factory mode these items are
  // hidden, yet their handlers are still exercised.
  for (QAction* item : w.sensorTypeActions) commands.push_back({item->text(), item, {}, Handler(item), true});
  return commands;
}

// Sets environment variables for one scope and puts back what was there.
class ScopedEnv {
 public:
  // Saves whether the variable was set, and its old value, before overwriting it. The destructor
  // can then restore the value or unset the variable.
  void Set(const char* name, const QByteArray& value) {
    saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    qputenv(name, value);
  }
  ~ScopedEnv() {
    // Restores in reverse order, so a variable Set twice ends with the value it had before the
    // first Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->wasSet) {
        qputenv(it->name, it->value);
      } else {
        qunsetenv(it->name);
      }
    }
  }

 private:
  struct Saved {
    // Only the pointer is stored, so the name must outlive this object. The tests pass string
    // literals.
    const char* name;
    bool wasSet;
    QByteArray value;
  };
  std::vector<Saved> saved_;
};

// Simulator options: an optional sensor firmware version, the carried image, and this file's own
// address, calibration and serial number. Settings that were really restored can then be told
// apart from the simulator's defaults.
zorvsim::SimOptions SensorOptions(const std::string& sensorVersion = {}) {
  zorvsim::SimOptions o;
  if (!sensorVersion.empty()) o.sensorVersion = sensorVersion;
  // Without the carried image no run could succeed, so the whole process stops instead of failing
  // every run test one by one.
  if (!zorvsim::UseCarriedImage(&o)) qFatal("the simulator was built without the carried image");
  o.address = kOwnAddress;
  o.calibration = kOwnCalibration;
  o.serialNumber = kOwnSerial;
  return o;
}

}  // namespace

// QTest runs each private slot as a test, with init before and cleanup after it. A _data slot
// supplies the rows for the test of the same name. Each test opens its window through Open and may
// start one simulator.
class WindowTest : public QObject {
  Q_OBJECT

 private:
  // Held here so that cleanup destroys the window before it stops the simulator the window may be
  // connected to.
  std::unique_ptr<RecordingWindow> window_;
  std::unique_ptr<zorvsim::Simulator> sim_;

  // A fresh handle on the organisation and application names the window uses, so tests read and
  // write exactly what the window stores.
  static QSettings Stored() {
    return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  }
  // The data folder the window is expected to use by default. It lies under the XDG data home that
  // main points into a temporary folder.
  static QString DataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Zorvane/ZorvBSL";
  }

  // Replaces any earlier window. Showing the window and waiting for it to become active lets key
  // clicks reach it; a window that never becomes active only produces a warning.
  RecordingWindow& Open(const QStringList& args, std::vector<std::string> machinePorts) {
    window_ = std::make_unique<RecordingWindow>(args);
    // The list is captured by copy, so every later refresh returns these same ports. noPorts
    // installs its own source, which reads a vector by reference.
    window_->SetPortSource([machinePorts] { return machinePorts; });
    window_->show();
    window_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_.get())) qWarning("the window did not become active");
    return *window_;
  }

  // A failed start records the failure together with the simulator's own error text.
  void StartSimulator(const std::string& sensorVersion = {}) {
    sim_ = std::make_unique<zorvsim::Simulator>(SensorOptions(sensorVersion));
    QVERIFY2(sim_->Start(), sim_->Error().c_str());
  }

  // What any run leaves behind: the window ready for the next one.
  static void ExpectReadyState(const RecordingWindow& w) {
    QVERIFY(!w.State().updateRunning);
    QVERIFY(w.startButton->isEnabled());
    QVERIFY(w.closeButton->isEnabled());
    QVERIFY(w.portList->isEnabled());
    QVERIFY(w.updateFirmwareAction->isEnabled());
    QCOMPARE(w.DefaultButton(), w.closeButton);
    QVERIFY(w.closeButton->isDefault());
    QVERIFY(!w.startButton->isDefault());
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

 private slots:
  // Every test starts from empty stored settings and no data folder, as on a first start.
  void init() {
    Stored().clear();
    // The automatic version check must not leave the machine: a closed port
    // fails at once, and quietly.
    Stored().setValue(zorv::web::kKeyVersionFinderServer, "http://127.0.0.1:1");
    // Removes the record, the log and any settings files that earlier tests left behind.
    QDir(DataFolder()).removeRecursively();
  }

  // The window is destroyed first, then the simulator is stopped if one was started.
  void cleanup() {
    window_.reset();
    if (sim_) sim_->Stop();
    sim_.reset();
  }

  // Only the exact spellings -rep and -factory count. Other case, a slash, or a doubled dash does
  // nothing, and unknown options around -rep do not stop it from being read. -factory alone also
  // enables Open.
  void startupOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("openEnabled");
    QTest::addColumn<bool>("factoryShown");
    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("-rep") << QStringList{"-rep"} << true << false;
    QTest::newRow("-factory") << QStringList{"-factory"} << true << true;
    QTest::newRow("-rep -factory") << QStringList{"-rep", "-factory"} << true << true;
    QTest::newRow("-Factory") << QStringList{"-Factory"} << false << false;
    QTest::newRow("/factory") << QStringList{"/factory"} << false << false;
    QTest::newRow("-REP, --rep, rep") << QStringList{"-REP", "--rep", "rep"} << false << false;
    QTest::newRow("unknown options around -rep") << QStringList{"--add-port", "/dev/ttyX", "-x", "-rep", "--foo"}
                                                 << true << false;
  }
  void startupOptions() {
    QFETCH(QStringList, args);
    QFETCH(bool, openEnabled);
    QFETCH(bool, factoryShown);
    RecordingWindow& w = Open(args, kTwoPorts);
    QCOMPARE(w.openFirmwareAction->isEnabled(), openEnabled);
    QCOMPARE(w.State().repMode, openEnabled);
    QCOMPARE(w.State().factoryMode, factoryShown);
    // Factory-only items are present in every mode; only their visibility follows -factory.
    for (QAction* item : {w.dontEraseDataAction, w.replaceSerialNumberAction, w.factorySeparator, w.sensorTypeHeading})
      QCOMPARE(item->isVisible(), factoryShown);
    QVERIFY(!w.sensorTypeHeading->isEnabled());
    // Eleven sensor-type items exist in every mode. Only the one whose data is 117 starts checked,
    // which matches the type startupTexts expects.
    QCOMPARE(w.sensorTypeActions.size(), std::size_t{11});
    for (QAction* item : w.sensorTypeActions) {
      QCOMPARE(item->isVisible(), factoryShown);
      QCOMPARE(item->isChecked(), item->data().toInt() == 117);
    }
    // The items every user has stay as they are.
    QVERIFY(w.verboseLogAction->isVisible());
    QVERIFY(w.findAllPortsAction->isVisible());
    QVERIFY(w.updateFirmwareAction->isEnabled());
    // The dump item stays hidden in every mode; its command is reached through dumpShortcut.
    QVERIFY(!w.dumpImageAction->isVisible());
    QCOMPARE(w.restoreSettingsAction->isVisible(), openEnabled);
    // Outside factory mode, the menu holding verboseLogAction must show exactly two items. Verbose
    // logging is also forced on and locked there.
    if (!factoryShown) {
      QStringList shown;
      // If verboseLogAction belongs to no menu, the visible list stays empty and the comparison
      // below fails.
      for (QAction* a : w.verboseLogAction->associatedObjects().isEmpty()
                            ? QList<QAction*>{}
                            : qobject_cast<QMenu*>(w.verboseLogAction->associatedObjects().first())->actions())
        if (a->isVisible()) shown << a->text();
      QCOMPARE(shown, (QStringList{"&Verbose Error File", "Force Find All &Comm Ports"}));
      QVERIFY(w.verboseLogAction->isChecked());
      QVERIFY(!w.verboseLogAction->isEnabled());
    }
    const QList<QPair<QAction*, QKeySequence>> shortcuts{
        {w.openFirmwareAction, QKeySequence("Ctrl+O")}, {w.updateFirmwareAction, QKeySequence("Ctrl+F")},
        {w.dumpImageAction, QKeySequence("Ctrl+Alt+D")}, {w.exitAction, QKeySequence("Ctrl+Q")},
        {w.helpAction, QKeySequence("F1")}};
    for (const auto& [action, keys] : shortcuts) QCOMPARE(action->shortcut(), keys);
    QCOMPARE(w.aboutAction->text(), "About Z9 Zazad Eravo Firmware Updater");
  }

  // Ctrl+Alt+D reaches the dump command even though its menu item is hidden. The save dialog's
  // default suffix turns the typed name "dump" into dump.txt.
  void dumpShortcut() {
    RecordingWindow& w = Open({}, kTwoPorts);
    QTemporaryDir dir;
    {
      // Scoped so the answerer's timer stops before the file is read.
      FileDialogAnswerer dialog("saveDialog", dir.filePath("dump"));
      QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
      QVERIFY(dialog.seen);
      QCOMPARE(dialog.title, "Save Firmware Image");
      QCOMPARE(dialog.defaultSuffix, "txt");
    }
    const std::string dump = zorvtest::ReadFile(dir.filePath("dump.txt").toStdString());
    // Only the dump's shape is checked: it must start with '@' and be longer than 1000 bytes.
    QVERIFY2(dump.starts_with("@"), dump.substr(0, 40).c_str());
    QVERIFY(dump.size() > 1000);
  }

  // The restore dialog opens in the current data folder, and cancelling it leaves no status line
  // and no run.
  void restoreSettingsDialog() {
    RecordingWindow& w = Open({"-rep"}, kTwoPorts);
    FileDialogAnswerer dialog("restoreDialog", "");
    w.restoreSettingsAction->trigger();
    QVERIFY(dialog.seen);
    QCOMPARE(dialog.directory, QDir(QString::fromStdString(w.State().dataFolder)).absolutePath());
    // Cancelled: no run.
    QVERIFY(w.statuses.isEmpty());
    QVERIFY(!w.State().updateRunning);
  }

  // Picking a sensor type checks that item alone and changes the product name, the version-finder
  // path and the purpose text. The title and the About item keep the updater's own name.
  void sensorTypeItems() {
    RecordingWindow& w = Open({"-factory"}, kTwoPorts);
    QAction* lq3 = w.sensorTypeActions[6];
    QCOMPARE(lq3->text(), "LQ3 Family");
    // A doubled ampersand shows as a single ampersand in the menu. The product name for this item
    // reads "HX-1 or HX-4".
    QCOMPARE(w.sensorTypeActions[4]->text(), "HX-1 && HX-4");
    lq3->trigger();
    for (QAction* item : w.sensorTypeActions) QCOMPARE(item->isChecked(), item == lq3);
    QCOMPARE(static_cast<int>(w.State().selectedSensorType), 262);
    QCOMPARE(QString::fromStdString(w.State().productName), "LQ3 Family");
    QCOMPARE(QString::fromStdString(w.State().versionFinderPath), "/versionfinder/LQ3-Firmware.txt");
    QCOMPARE(w.purposeLabel->text(), "This utility updates LQ3 Family firmware to");
    QCOMPARE(w.windowTitle(), kCaption);
    QCOMPARE(w.aboutAction->text(), "About Z9 Zazad Eravo Firmware Updater");
    w.sensorTypeActions[4]->trigger();
    QCOMPARE(QString::fromStdString(w.State().productName), "HX-1 or HX-4");
    QVERIFY(!lq3->isChecked());
  }

  // A file that does not parse is refused with a File Error and changes nothing. A valid image is
  // reported in an information box, and its product type becomes the window's, which enables Start
  // even with no machine ports.
  void openFirmwareFile() {
    QTemporaryDir dir;
    const QString bad = dir.filePath("garbage.txt");
    zorvtest::WriteFile(bad.toStdString(), "this is no firmware\n");
    const QString good = dir.filePath("image.txt");
    // The source tree's firmware file, copied under a name that says nothing about the instrument.
    QVERIFY(QFile::copy(QString::fromStdString(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt")), good));
    RecordingWindow& w = Open({"-rep"}, kNoMachinePorts);
    QVERIFY(!w.startButton->isEnabled());
    const QString title = w.imageTitleLabel->text();
    {
      // Both answerers live only in this block, so their timers stop before the next pair starts.
      // Otherwise two answerers would act on the same dialog.
      BoxAnswerer answerer;
      FileDialogAnswerer dialog("openDialog", bad);
      QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
      QVERIFY(dialog.seen);
      QCOMPARE(dialog.title, "Please select a firmware file");
      // The open dialog starts in the process's current folder, whereas the restore dialog starts
      // in the data folder.
      QCOMPARE(dialog.directory, QDir::currentPath());
      QCOMPARE(dialog.filters, (QStringList{"Firmware File (*.txt)", "Any File (*)"}));
      QCOMPARE(answerer.seen.size(), std::size_t{1});
      QCOMPARE(answerer.seen[0].caption, "File Error");
      QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
      QCOMPARE(answerer.seen[0].text,
               "The file \"garbage.txt\" is not a valid firmware file.\nPlease choose a new firmware file to open.");
      QVERIFY(!w.startButton->isEnabled());
      QCOMPARE(QString::fromStdString(w.State().productName), kProduct);
      QCOMPARE(w.imageTitleLabel->text(), title);
    }
    // A name that names no instrument keeps the type of the image held:
    // the build's own.
    BoxAnswerer answerer;
    FileDialogAnswerer dialog("openDialog", good);
    // Returns only after both the file dialog and the loaded-file box have been answered, because
    // each runs a modal loop.
    w.openFirmwareAction->trigger();
    // The check of what was loaded, in short, ending with its verdict.
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].caption, "Firmware File Loaded");
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
    // The box starts with the full path and the file size in bytes, and ends with the verdict
    // line.
    QVERIFY2(answerer.seen[0].text.startsWith("File: " + good + " (95252 bytes)\n"), qPrintable(answerer.seen[0].text));
    QVERIFY2(answerer.seen[0].text.endsWith(
                 "\nVerdict: accepted: an update would program \"image\" (no version in its name) into a Digital "
                 "Sensor, 31712 bytes\n"),
             qPrintable(answerer.seen[0].text));
    // The name "image.txt" names no instrument, so the window takes the image's own type. That
    // type is shown as "Digital Sensor", with selected type 117.
    QCOMPARE(QString::fromStdString(w.State().productName), "Digital Sensor");
    QCOMPARE(w.purposeLabel->text(), "This utility updates Digital Sensor firmware to");
    QCOMPARE(w.portLabel->text(), "Connect to Digital Sensor with Comm Port");
    QCOMPARE(w.instructionLabel->text(), "Connect Digital Sensor to computer comm port.");
    QCOMPARE(w.windowTitle(), kCaption);
    QCOMPARE(static_cast<int>(w.State().selectedSensorType), 117);
    QVERIFY(w.startButton->isEnabled());
    QVERIFY(w.updateFirmwareAction->isEnabled());
  }

  // The history dialog as a person sees it: what it shows of the record
  // on the disk, whether every column's caption and text fit, and what its
  // folder button hands to the shell.
  void historyDialog_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("written");
    // The rows cover a record of two runs in normal and in factory mode, and no record in -rep
    // mode. The history item must be present in all three.
    QTest::newRow("none, two runs") << QStringList{} << true;
    QTest::newRow("-factory, two runs") << QStringList{"-factory"} << true;
    QTest::newRow("-rep, no record") << QStringList{"-rep"} << false;
  }
  void historyDialog() {
    QFETCH(QStringList, args);
    QFETCH(bool, written);
    RecordingWindow& w = Open(args, kTwoPorts);
    const std::string folder = DataFolder().toStdString();
    UpdateRecord older;
    older.date = "2026-12-10 08:05:00";
    older.port = "/dev/ttyUSB0";
    older.commDevice = "VCD";
    older.serialNumber = "Z9-1000";
    older.code = "-82";
    older.name = "kErrSDINoLoader";
    UpdateRecord newer = older;
    newer.date = "2026-12-11 17:45:09";
    newer.serialNumber = "Z9-2000, bench 4";
    // An image field starting with '='. The table must show it exactly as recorded.
    newer.image = "=cmd|' /c calc'!A0";
    newer.code = "1";
    newer.name = "kResultOK";
    newer.settingsRestored = "yes";
    newer.seconds = "301";
    if (written) {
      // Appended oldest first; the dialog lists the runs newest first.
      for (const UpdateRecord& r : {older, newer}) QCOMPARE(UpdateHistory(folder, "Z9 Zazad Eravo").Append(r, nullptr), kResultOK);
    }
    QVERIFY(w.historyAction->isEnabled());
    QVERIFY(w.historyAction->isVisible());
    std::vector<QUrl> opened;
    // The folder button's request is captured as a URL, so no file manager starts.
    w.folderOpener = [&opened](const QUrl& url) {
      opened.push_back(url);
      return true;
    };

    // Filled from inside the dialog's modal loop, because trigger() does not return until the
    // dialog closes.
    struct Seen {
      bool shown = false, modal = false, editable = true;
      QString title, note;
      QStringList headers;
      std::vector<QStringList> rows;
      QStringList cutOff;
    } seen;
    // A timer is used because historyAction->trigger() blocks in the dialog's loop, and the timer
    // keeps firing inside that loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible() || dialog->objectName() != "historyDialog") continue;
        // Stopped at once so the dialog is read, and its buttons clicked, only once.
        poll.stop();
        seen.shown = true;
        seen.modal = dialog->isModal();
        seen.title = dialog->windowTitle();
        seen.note = Child<QLabel>(dialog, "historyNote")->text();
        auto* table = Child<QTableWidget>(dialog, "historyTable");
        seen.editable = table->editTriggers() != QAbstractItemView::NoEditTriggers;
        // For each column, any caption line wider than the column is noted as cut off.
        for (int c = 0; c < table->columnCount(); ++c) {
          QString caption = table->horizontalHeaderItem(c)->text();
          const QFontMetrics header(table->horizontalHeader()->font());
          for (const QString& line : caption.split(QLatin1Char('\n')))
            if (header.horizontalAdvance(line) > table->columnWidth(c)) seen.cutOff << line;
          // A caption with n line breaks needs n+1 line spacings of the header font. For example,
          // a two-line caption in a header one line tall is noted.
          if (table->horizontalHeader()->height() < header.lineSpacing() * (caption.count(QLatin1Char('\n')) + 1))
            seen.cutOff << caption;
          // Drawn on two lines, the caption is the record's own.
          seen.headers << caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        for (int r = 0; r < table->rowCount(); ++r) {
          QStringList row;
          for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            row << (item ? item->text() : QString());
            // Cell texts are measured with the table's font against the column width.
            if (item && table->fontMetrics().horizontalAdvance(item->text()) > table->columnWidth(c))
              seen.cutOff << item->text();
          }
          seen.rows.push_back(row);
        }
        // All rows must fit in the viewport without scrolling, measured with the first row's
        // height.
        if (table->isVisible() && table->viewport()->height() < table->rowCount() * table->rowHeight(0))
          seen.cutOff << "rows";
        // The folder button comes first, then Close, which ends the modal loop and lets trigger()
        // return.
        QTest::mouseClick(Child<QPushButton>(dialog, "openFolderButton"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(dialog, "closeHistoryButton"), Qt::LeftButton);
      }
    });
    poll.start(10);
    w.historyAction->trigger();
    QVERIFY(seen.shown);
    QVERIFY(seen.modal);
    QVERIFY(!seen.editable);
    QCOMPARE(seen.title, "Update History");
    // The record file is named after the product, followed by " updates.csv", and lies in the data
    // folder.
    const QString path = DataFolder() + "/Z9 Zazad Eravo updates.csv";
    QStringList headers;
    for (const UpdateRecordColumn& c : UpdateRecordColumns()) headers << QString::fromUtf8(c.header);
    QCOMPARE(seen.headers, headers);
    // An empty list means no caption, cell or row was cut off.
    QCOMPARE(seen.cutOff, QStringList{});
    if (written) {
      QCOMPARE(seen.note, "Runs recorded in " + path + ": 2, newest first.");
      QCOMPARE(seen.rows.size(), std::size_t{2});
      auto fields = [](const UpdateRecord& r) {
        QStringList out;
        // Each column reads its field of the record through a pointer to member, in column order.
        for (const UpdateRecordColumn& c : UpdateRecordColumns()) out << QString::fromStdString(r.*c.field);
        return out;
      };
      QCOMPARE(seen.rows[0], fields(newer));
      QCOMPARE(seen.rows[1], fields(older));
    } else {
      QCOMPARE(seen.note, "No updates recorded yet in " + path + ".");
      QVERIFY(seen.rows.empty());
    }
    QCOMPARE(opened.size(), std::size_t{1});
    // The folder is handed over as a local-file URL of the data folder.
    QCOMPARE(opened[0], QUrl::fromLocalFile(DataFolder()));
    QVERIFY(opened[0].isLocalFile());
    // Close ended it: nothing of it stays open over the window.
    QVERIFY(w.findChild<QDialog*>("historyDialog") == nullptr);
  }

  // F1 and About each show one box. The help must contain these pieces in this order, and About
  // must start with the engine and protocol versions.
  void helpAndAbout() {
    RecordingWindow& w = Open({}, kTwoPorts);
    BoxAnswerer answerer;
    QTest::keyClick(&w, Qt::Key_F1);
    w.aboutAction->trigger();
    QCOMPARE(answerer.seen.size(), std::size_t{2});
    QCOMPARE(answerer.seen[0].caption, "Help");
    QCOMPARE(answerer.seen[0].icon, QMessageBox::NoIcon);
    const QString help = answerer.seen[0].text;
    const QStringList pieces{
        "The Z9 Zazad Eravo Firmware Updater replaces the firmware that operates your Z9 Zazad Eravo.\n",
        "Before beginning these steps",
        "Step 1. Connect your Z9 Zazad Eravo to an available serial communication port on your computer.",
        "Step 2.", "Step 3.", "WARNING: Do not disconnect", "WARNING: Do not quit", "Step 4.",
        "Please contact Zorvane or\nan authorized Zorvane Distributor for help:\n\n", "Zorvane Devices, Inc.\n"};
    // at moves past each piece that is found. A piece present only before the previous one fails,
    // and so does one that is missing.
    qsizetype at = 0;
    for (const QString& piece : pieces) {
      const qsizetype found = help.indexOf(piece, at);
      QVERIFY2(found >= at, qPrintable(piece));
      at = found + piece.size();
    }
    // Without options, the help text does not mention erasing stored measurement data.
    QVERIFY(!help.contains("erase any stored measurement data"));
    QCOMPARE(answerer.seen[1].caption, "About Z9 Zazad Eravo Firmware Updater");
    QCOMPARE(answerer.seen[1].icon, QMessageBox::Information);
    QVERIFY(answerer.seen[1].text.startsWith(
        "Zorvane Universal Firmware Updater for Windows\n\nZorvBSL Engine version " ZORV_VERSION_TEXT
        "\nCommunication Protocol version 1.7.9\n\n"));
  }

  // The factory switches toggle the window's state. Only Force Find All Comm Ports is checked here
  // as stored when the window closes.
  void switches() {
    RecordingWindow& w = Open({"-factory"}, kTwoPorts);
    QVERIFY(!w.State().findAllComms);
    w.findAllPortsAction->trigger();
    QVERIFY(w.State().findAllComms);
    w.dontEraseDataAction->trigger();
    QVERIFY(w.State().dontEraseData);
    w.dontEraseDataAction->trigger();
    QVERIFY(!w.State().dontEraseData);
    w.replaceSerialNumberAction->trigger();
    QVERIFY(w.State().replaceSerialNumber);
    QVERIFY(w.serialNumberEdit->isVisible());
    QVERIFY(w.serialNumberLabel->isVisible());
    // Turning the replacement on shows the serial number box and gives it the focus; the box
    // accepts at most 15 characters.
    QCOMPARE(w.focusWidget(), w.serialNumberEdit);
    QCOMPARE(w.serialNumberEdit->maxLength(), 15);
    w.replaceSerialNumberAction->trigger();
    QVERIFY(!w.serialNumberEdit->isVisible());
    QVERIFY(!w.State().replaceSerialNumber);
    w.close();
    // The setting is stored as the integer 1 when the window closes.
    QCOMPARE(Stored().value(kKeyFindAllComms).toInt(), 1);
  }

  // The check at start asks the server named in the settings for the product's version file, and
  // the offer it shows is answered No. The menu command, unlike the start check, reports an
  // unreachable server.
  void automaticVersionCheck() {
    zorvtest::TestHttpServer server;
    server.respond = [](const zorvtest::HttpRequest&) { return zorvtest::HttpAnswer("3.99 http://h.example/Z9.exe"); };
    Stored().setValue(zorv::web::kKeyVersionFinderServer, server.Base().toString());
    BoxAnswerer answerer;
    answerer.press = QMessageBox::No;
    RecordingWindow& w = Open({}, kTwoPorts);
    // A browser stub that only returns false.
    w.Feedback()->browser = [](const QUrl&) { return false; };
    // The start check runs from a timer, so its box appears some time after Open returns.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), std::size_t{1}, 10000);
    QCOMPARE(answerer.seen[0].caption, "New Version Available");
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests[0].path, QByteArray("/versionfinder/Z9DG-Firmware.txt"));
    // The menu command is not quiet: an unreachable server is reported.
    server.Close();
    answerer.press = QMessageBox::Ok;
    w.checkVersionAction->trigger();
    QCOMPARE(answerer.seen.size(), std::size_t{2});
    QCOMPARE(answerer.seen[1].caption, "Version Check Error");
  }

  void replacedSerialNumber() {
    StartSimulator();
    RecordingWindow& w = Open({"-factory", "--add-port", QString::fromStdString(sim_->SlavePath())}, kTwoPorts);
    BoxAnswerer answerer;
    w.replaceSerialNumberAction->trigger();
    // maxLength cuts the typed text, so only the first 15 characters reach the run.
    QTest::keyClicks(w.serialNumberEdit, "Z9-NEW-0000000001");  // 17 typed, 15 kept
    QCOMPARE(w.serialNumberEdit->text(), "Z9-NEW-00000000");
    w.startButton->click();
    // Waits until the statuses number more than the full run's list and the run thread has ended.
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.size() > kFullRunStatuses.size() && RunOver(w), 120000);
    QVERIFY2(answerer.seen.empty(), answerer.seen.empty() ? "" : qPrintable(answerer.seen[0].text));
    const zorvsim::SimReport r = sim_->Report();
    QVERIFY(r.flashMatchesImage);
    QCOMPARE(r.serialNumber, std::string("Z9-NEW-00000000"));
    // The replacement changes the serial number only; the sensor's own calibration comes back
    // unchanged.
    QCOMPARE(r.calibration, kOwnCalibration);
    const std::string log = zorvtest::ReadFile(w.State().errorFilePath);
    QVERIFY(log.find("replaces the sensor's serial number with \"Z9-NEW-00000000\"") != std::string::npos);
    // Every run's end takes the replacement away.
    QVERIFY(!w.replaceSerialNumberAction->isChecked());
    QVERIFY(!w.serialNumberEdit->isVisible());
    QVERIFY(w.serialNumberEdit->text().isEmpty());
    // The run's settings no longer hold the new number either, so the next run would keep the
    // sensor's own.
    QVERIFY(w.Run()->Settings().newSerialNumber.empty());
  }

  // The window after a default start: texts for type 117, an empty bar, a hidden status line,
  // Start as the default button, and only the version-check timer running.
  void startupTexts() {
    RecordingWindow& w = Open({}, kTwoPorts);
    QCOMPARE(w.windowTitle(), kCaption);
    QCOMPARE(w.purposeLabel->text(), "This utility updates Z9 Zazad Eravo firmware to");
    QCOMPARE(w.imageTitleLabel->text(), "DGZ9 3.98");
    QCOMPARE(w.portLabel->text(), "Connect to VCD and Digital Sensor with Comm Port");
    QCOMPARE(w.instructionLabel->text(), "Connect VCD to computer comm port.");
    QCOMPARE(w.aboutAction->text(), "About Z9 Zazad Eravo Firmware Updater");
    QCOMPARE(w.State().selectedSensorType, 117);
    QCOMPARE(QString::fromStdString(w.State().versionFinderPath), "/versionfinder/Z9DG-Firmware.txt");
    QVERIFY(!w.statusText->isVisible());
    QCOMPARE(w.progressBar->value(), 0);
    QVERIFY(!w.serialNumberLabel->isVisible());
    QVERIFY(!w.serialNumberEdit->isVisible());
    QCOMPARE(w.serialNumberEdit->maxLength(), 15);
    // Before any run Start is the default button; ExpectReadyState shows that Close takes that
    // role after a run.
    QCOMPARE(w.DefaultButton(), w.startButton);
    QVERIFY(w.startButton->isEnabled());
    // The version check follows after half a second; no other timer runs.
    QVERIFY(w.versionCheckTimer->isActive());
    QVERIFY(!w.runStartTimer->isActive());
    QVERIFY(!w.eraseWarningTimer->isActive());
    QVERIFY(!w.setupErrorTimer->isActive());
    QCOMPARE(QString::fromStdString(w.State().dataFolder), DataFolder());
    // The error file is named after the window caption and lies in the data folder. The log writes
    // to that same path.
    QCOMPARE(QString::fromStdString(w.State().errorFilePath), DataFolder() + "/" + kCaption + ".errors.txt");
    QVERIFY(QDir(DataFolder()).exists());
    QCOMPARE(w.Log()->FileName(), w.State().errorFilePath);
    // Fixed size: at least the client area it was laid out for, and every
    // label gets the height its wrapped text needs.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    // The window has a fixed size at least as large as the client area it was laid out for.
    QVERIFY(w.centralWidget()->width() >= kClientWidth);
    QVERIFY(w.centralWidget()->height() >= kClientHeight);
    for (QLabel* label : {w.purposeLabel, w.imageTitleLabel, w.instructionLabel, w.portLabel}) {
      // heightForWidth gives the height the label's wrapped text needs at its current width.
      QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->objectName()));
      QVERIFY2(w.centralWidget()->rect().contains(label->geometry()), qPrintable(label->objectName()));
    }
  }

  // Each message kind is mapped to its icon; Custom shows none.
  void messageKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("warning") << int(zorv::MessageKind::Warning) << int(QMessageBox::Warning);
    QTest::newRow("error") << int(zorv::MessageKind::Error) << int(QMessageBox::Critical);
    QTest::newRow("information") << int(zorv::MessageKind::Information) << int(QMessageBox::Information);
    QTest::newRow("confirmation") << int(zorv::MessageKind::Confirmation) << int(QMessageBox::Question);
    QTest::newRow("custom: no icon") << int(zorv::MessageKind::Custom) << int(QMessageBox::NoIcon);
  }
  // Each kind of message is a modal box with its icon and one OK button,
  // over the window and centred on it.
  void messageKinds() {
    QFETCH(int, kind);
    QFETCH(int, icon);
    RecordingWindow& w = Open({}, kTwoPorts);
    BoxAnswerer answerer;
    QRect boxGeometry;
    // Answers only once the box carries the stay-on-top flag, and records the box's frame at that
    // moment for the centring check.
    answerer.readyToAnswer = [&](QMessageBox* box) {
      boxGeometry = box->frameGeometry();
      return (box->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
    };
    // Returns after the box has been answered, so the notes are complete when it returns.
    w.ShowMessage("line one\nline two", "Caption", static_cast<zorv::MessageKind>(kind));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].caption, "Caption");
    QCOMPARE(answerer.seen[0].text, "line one\nline two");
    QCOMPARE(int(answerer.seen[0].icon), icon);
    QCOMPARE(answerer.seen[0].buttons, 1);
    QVERIFY(answerer.seen[0].modal);
    // The box and the window share a centre to within 2 pixels of Manhattan distance.
    QVERIFY((boxGeometry.center() - w.frameGeometry().center()).manhattanLength() <= 2);
  }

  // Escape, sent as NoButton, counts as Cancel, just as the Cancel button does.
  void questionBox_data() {
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("OK") << int(QMessageBox::Ok) << int(zorv::QuestionAnswer::OK);
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << int(zorv::QuestionAnswer::Cancel);
    QTest::newRow("closed") << int(QMessageBox::NoButton) << int(zorv::QuestionAnswer::Cancel);
  }
  void questionBox() {
    QFETCH(int, press);
    QFETCH(int, answer);
    RecordingWindow& w = Open({}, kTwoPorts);
    BoxAnswerer answerer;
    answerer.press = static_cast<QMessageBox::StandardButton>(press);
    // Questions carry a warning icon and two buttons.
    QCOMPARE(int(w.Ask("Go on?", "Question")), answer);
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
    QCOMPARE(answerer.seen[0].buttons, 2);
  }

  // Which settings belong to a sensor in its loader: a list to pick from.
  void chooseDialog() {
    RecordingWindow& w = Open({}, kTwoPorts);
    const std::vector<std::string> choices = {"newest snapshot", "older snapshot", "oldest snapshot"};
    // Each call makes a heap timer that deletes itself once it finds the dialog named "choose". A
    // negative row rejects the dialog; any other row is selected and the dialog accepted.
    auto answerWith = [](int row) {
      auto* poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, [poll, row] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QDialog*>(top);
          if (!dialog || !dialog->isVisible() || dialog->objectName() != "choose") continue;
          poll->stop();
          poll->deleteLater();
          auto* list = dialog->findChild<QListWidget*>();
          if (row < 0) {
            dialog->reject();
          } else {
            list->setCurrentRow(row);
            static_cast<QDialog*>(dialog)->accept();
          }
        }
      });
      poll->start(10);
    };
    // Armed before Choose, so it answers from inside Choose's modal loop.
    answerWith(2);
    QCOMPARE(w.Choose("Which one?", "Which Sensor Is This?", choices), 2);
    answerWith(-1);
    QCOMPARE(w.Choose("Which one?", "Which Sensor Is This?", choices), -1);
    // No timer is armed here, so Choose with no choices has to return -1 without waiting on a
    // dialog.
    QCOMPARE(w.Choose("Which one?", "Which Sensor Is This?", {}), -1);
  }

  // A stored 0 is overridden: verbose logging is on at detail level, its item is checked and
  // locked, and closing stores 1.
  void verboseLogStoredAsZero() {
    Stored().setValue(kKeyVerboseLog, 0);
    RecordingWindow& w = Open({}, kTwoPorts);
    QVERIFY(w.State().verboseLog);
    QCOMPARE(w.Log()->Level(), zorv::kLogDetail);
    QVERIFY(w.verboseLogAction->isChecked());
    QVERIFY(!w.verboseLogAction->isEnabled());
    w.close();
    QVERIFY(!w.isVisible());
    QCOMPARE(Stored().value(kKeyVerboseLog).toInt(), 1);
  }

  void storedPort_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("selected");
    QTest::newRow("the stored port") << QVariant("/dev/ttyFAKE4") << 1;
    QTest::newRow("other case: the first port") << QVariant("/dev/ttyfake4") << 0;
    QTest::newRow("a port that is gone: the first") << QVariant("/dev/ttyUSB9") << 0;
    QTest::newRow("nothing stored: the first") << QVariant() << 0;
  }
  void storedPort() {
    QFETCH(QVariant, stored);
    QFETCH(int, selected);
    // The row with an invalid QVariant stores nothing, to stand for a first start.
    if (stored.isValid()) Stored().setValue(kKeyCommPort, stored);
    RecordingWindow& w = Open({}, kTwoPorts);
    QCOMPARE(w.portList->count(), 2);
    QCOMPARE(w.portList->currentIndex(), selected);
    QCOMPARE(w.portList->currentText(), QString::fromStdString(kTwoPorts[std::size_t(selected)]));
    QCOMPARE(w.State().commPortName, kTwoPorts[std::size_t(selected)]);
    QVERIFY(w.startButton->isEnabled());
    // The choice made at start is what closing remembers.
    w.close();
    QCOMPARE(Stored().value(kKeyCommPort).toString(), QString::fromStdString(kTwoPorts[std::size_t(selected)]));
  }

  void noPorts() {
    Stored().setValue(kKeyCommPort, "/dev/ttyFAKE4");
    std::vector<std::string> machine;
    RecordingWindow& w = Open({}, {});
    // This source reads machine by reference, so changing machine changes what the next refresh of
    // the list finds.
    w.SetPortSource([&machine] { return machine; });
    QCOMPARE(w.portList->count(), 1);
    QCOMPARE(w.portList->currentText(), "No Comm Ports Found");
    QVERIFY(!w.startButton->isEnabled());
    QVERIFY(w.State().commPortName.empty());
    // Choosing the placeholder enables nothing.
    w.portList->activated(0);
    QVERIFY(!w.startButton->isEnabled());
    // Opening the list looks again; a port plugged in since can be chosen.
    machine = kTwoPorts;
    // Opening the popup refreshes the list from the port source.
    w.portList->showPopup();
    QCOMPARE(w.portList->count(), 2);
    QVERIFY(!w.startButton->isEnabled());  // the refresh alone changes nothing
    w.portList->hidePopup();
    w.portList->setCurrentIndex(1);
    w.portList->activated(1);
    QCOMPARE(w.State().commPortName, kTwoPorts[1]);
    QVERIFY(w.startButton->isEnabled());
    // A refresh with the chosen index beyond the list selects the first item
    // and keeps the chosen port.
    machine = {kTwoPorts[0]};
    // Opening and closing the popup is enough to trigger the refresh under test.
    w.portList->showPopup();
    w.portList->hidePopup();
    QCOMPARE(w.portList->currentIndex(), 0);
    QCOMPARE(w.State().commPortName, kTwoPorts[1]);
  }

  void startTriggersAndFailingRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Start clicked") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Ctrl+F") << "ctrl+f";
  }
  // A port that is not there: the run fails at its first step.
  void startTriggersAndFailingRun() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    // A path in a fresh temporary folder that is never created, so opening it fails at the run's
    // first step.
    const QString absent = dir.filePath("absent-port");
    RecordingWindow& w = Open({"--add-port", absent}, kNoMachinePorts);
    QCOMPARE(w.portList->currentText(), absent);
    BoxAnswerer answerer;
    if (how == "click") {
      QTest::mouseClick(w.startButton, Qt::LeftButton);
    } else if (how == "enter") {
      QTest::keyClick(&w, Qt::Key_Return);
    } else {
      QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    }
    // Armed, not yet running: everything that could start a second run is off.
    QVERIFY(w.runStartTimer->isActive());
    QVERIFY(!w.State().updateRunning);
    QVERIFY(!w.startButton->isEnabled());
    QVERIFY(!w.closeButton->isEnabled());
    QVERIFY(!w.portList->isEnabled());
    QVERIFY(!w.updateFirmwareAction->isEnabled());
    // The run is started by runStartTimer, so statuses arrive only once the event loop runs; QTRY
    // keeps that loop running.
    QTRY_VERIFY_WITH_TIMEOUT(!w.statuses.isEmpty() && RunOver(w), 30000);

    // The run stops after its first step, so only the connecting status appears.
    QCOMPARE(w.statuses, QStringList{"Connecting to Z9 Zazad Eravo..."});
    QVERIFY2(w.stateFaults.isEmpty(), qPrintable(w.stateFaults.join('\n')));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    const SeenBox& box = answerer.seen[0];
    QCOMPARE(box.caption, "Connection Error");
    QCOMPARE(box.text, "Comm Port \"" + absent + "\" isn't available.\nPlease choose a new Comm Port to use.");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    QVERIFY(box.modal);
    // After the failure the bar goes back to 0 and the status line is hidden again.
    QCOMPARE(w.progressBar->value(), 0);
    QVERIFY(!w.statusText->isVisible());
    QCOMPARE(w.instructionLabel->text(), "Connect Z9 Zazad Eravo to computer comm port.");
    ExpectReadyState(w);
    // The message is in the error file, whole.
    const std::string log = zorvtest::ReadFile(w.State().errorFilePath);
    // The log line holds the box text whole, newlines included, and ends with CR LF.
    QVERIFY(log.find(" - ErrorOK Told User:: " + box.text.toStdString() + "\r\n") != std::string::npos);
  }

  // A run against the simulator from Enter to the end. It checks the status list, the bar, the
  // flashed image and restored settings, the log line, and that Enter then closes the window and
  // stores the port.
  void fullRun() {
    StartSimulator();
    const QString port = QString::fromStdString(sim_->SlavePath());
    RecordingWindow& w = Open({"--add-port", port}, kTwoPorts);
    // The --add-port entry comes first and is selected, ahead of the machine's two ports.
    QCOMPARE(w.portList->currentIndex(), 0);
    QCOMPARE(w.State().commPortName, sim_->SlavePath());
    BoxAnswerer answerer;
    // Enter presses Start, which is the default button before a run.
    QTest::keyClick(&w, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.size() > kFullRunStatuses.size() && RunOver(w), 120000);

    QVERIFY2(answerer.seen.empty(), answerer.seen.empty() ? "" : qPrintable(answerer.seen[0].text));
    QVERIFY2(w.stateFaults.isEmpty(), qPrintable(w.stateFaults.join('\n')));
    // The first nine statuses must match the full run's list exactly; the line after them is the
    // success line.
    QCOMPARE(w.statuses.mid(0, kFullRunStatuses.size()), kFullRunStatuses);
    QCOMPARE(w.statuses.size(), kFullRunStatuses.size() + 1);
    static const QRegularExpression kSuccess("^Successfully updated firmware in [0-9]+ seconds\\.$");
    QVERIFY2(kSuccess.match(w.statuses.last()).hasMatch(), qPrintable(w.statuses.last()));
    QCOMPARE(Shown(w.statusText), w.statuses.last());
    QVERIFY(w.statusText->isVisible());
    // The bar climbs and ends full.
    QVERIFY(!w.progress.empty());
    QCOMPARE(w.progress.front(), 0);
    for (std::size_t i = 1; i < w.progress.size(); ++i) QVERIFY(w.progress[i] >= w.progress[i - 1]);
    QCOMPARE(w.progress.back(), 100);
    QCOMPARE(w.progressBar->value(), 100);
    // More than 100 values shows that the upload's reports moved the bar in small steps.
    QVERIFY(w.progress.size() > 100);  // the upload's reports moved it step by step
    QCOMPARE(w.instructionLabel->text(), "You may disconnect your Z9 Zazad Eravo now.");
    ExpectReadyState(w);

    const zorvsim::SimReport r = sim_->Report();
    QVERIFY(r.flashMatchesImage);
    QVERIFY(r.selfCheckGood);
    QCOMPARE(r.address, kOwnAddress);
    QCOMPARE(r.serialNumber, kOwnSerial);
    QCOMPARE(r.calibration, kOwnCalibration);
    // No settings file named after the product is left in the data folder once the run has
    // succeeded.
    QVERIFY(!fs::exists(fs::path(w.State().dataFolder) / "Z9 Zazad Eravo.settings.txt"));
    const std::string log = zorvtest::ReadFile(w.State().errorFilePath);
    QVERIFY(log.find("ZorvBSL Host: Finished updating device in ") != std::string::npos);

    // Enter now closes the window, which remembers the port.
    QTest::keyClick(&w, Qt::Key_Return);
    // After a run Close is the default button, so this Enter closes the window.
    QVERIFY(!w.isVisible());
    QCOMPARE(Stored().value(kKeyCommPort).toString(), port);
  }

  void quitGuardDuringRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit (Ctrl+Q)") << "ctrl+q";
    QTest::newRow("the window's Close command") << "close";
  }
  // Asked to quit in the middle of the upload: the guard shows, the upload
  // goes on while it is open, and the run ends in success.
  void quitGuardDuringRun() {
    QFETCH(QString, how);
    StartSimulator();
    RecordingWindow& w = Open({"--add-port", QString::fromStdString(sim_->SlavePath())}, kNoMachinePorts);
    int barWhenShown = -1;
    int barWhenAnswered = -1;
    // Acts at the upload's status through a zero-delay timer, so the quit request is handled as a
    // later event and not inside ShowStatus.
    w.onStatus = [&w, how, &barWhenShown](const QString& status) {
      if (status != "Uploading new firmware code...") return;
      // Delivered as a click of the person would be, while the run goes on.
      QTimer::singleShot(0, &w, [&w, how, &barWhenShown] {
        if (how == "close") {
          w.close();
        } else {
          QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        }
        // Read after the close request has returned. The answerer waits for this value, so the
        // request has to return with the guard still open.
        barWhenShown = w.progressBar->value();
      });
    };
    BoxAnswerer answerer;
    answerer.readyToAnswer = [&](QMessageBox*) {
      // Answered only once the upload has moved on with the box open.
      if (barWhenShown < 0 || w.progressBar->value() < barWhenShown + 10) return false;
      barWhenAnswered = w.progressBar->value();
      return true;
    };
    w.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.size() > kFullRunStatuses.size() && RunOver(w), 120000);

    QCOMPARE(answerer.seen.size(), std::size_t{1});
    const SeenBox& box = answerer.seen[0];
    QCOMPARE(box.caption, "Don't Quit Now!");
    QCOMPARE(box.text,
             "The Z9 Zazad Eravo Firmware Updater is updating your Z9 Zazad Eravo!\nThis process should NOT be "
             "interrupted.\n\nYour Z9 Zazad Eravo may be unusable or have missing settings\nuntil you complete the "
             "firmware update process.\n\nClick OK to continue updating yourZ9 Zazad Eravo.\n");
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, 1);
    QVERIFY(barWhenShown >= 21 && barWhenShown < 90);
    QVERIFY(barWhenAnswered >= barWhenShown + 10);
    QVERIFY2(w.statuses.last().startsWith("Successfully updated firmware"), qPrintable(w.statuses.last()));
    QCOMPARE(w.progressBar->value(), 100);
    QVERIFY(sim_->Report().flashMatchesImage);
    QVERIFY(w.isVisible());
    QVERIFY2(w.stateFaults.isEmpty(), qPrintable(w.stateFaults.join('\n')));
    // The guard wrote nothing: the settings are written when the window closes.
    QVERIFY(!Stored().contains(kKeyCommPort));
  }

  void dialogsDuringUpload_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("About") << "about";
    QTest::newRow("the feedback form") << "feedback";
  }
  // A dialog opened in the middle of the upload and kept open for several
  // seconds, as a person reading it would: bytes go on reaching the sensor
  // and the bar goes on moving while it is open, and the run ends as it
  // would have without it.
  void dialogsDuringUpload() {
    QFETCH(QString, dialog);
    // How long the dialog under test stays open, in milliseconds.
    constexpr int kOpenMs = 4000;
    // The form opens once its server answers.
    zorvtest::TestHttpServer server;
    server.respond = [](const zorvtest::HttpRequest&) { return zorvtest::HttpAnswer("ok"); };
    Stored().setValue(zorv::web::kKeyFeedbackServer, server.Base().toString());
    StartSimulator();
    RecordingWindow& w = Open({"--add-port", QString::fromStdString(sim_->SlavePath())}, kNoMachinePorts);
    // The start check is allowed to finish before the run starts.
    QTRY_VERIFY_WITH_TIMEOUT(!w.versionCheckTimer->isActive(), 5000);
    struct Moment {
      std::uint64_t bytes = 0;
      int bar = -1;
      bool open = false;
    };
    Moment opened, closed;
    QElapsedTimer openFor;
    // Takes a snapshot of the bytes the host has sent to the simulator, the bar value and whether
    // the dialog is open.
    auto now = [&](bool open) { return Moment{sim_->Report().hostBytes, w.progressBar->value(), open}; };
    BoxAnswerer answerer;
    // About's box is held for kOpenMs and then answered; its state at that moment is recorded as
    // closed.
    answerer.readyToAnswer = [&](QMessageBox*) {
      if (!openFor.isValid() || openFor.elapsed() < kOpenMs) return false;
      closed = now(true);
      return true;
    };
    bool asked = false;
    w.onStatus = [&](const QString& status) {
      // asked lets the dialog open only once, at the first upload status.
      if (asked || status != "Uploading new firmware code...") return;
      asked = true;
      // Delivered as a person's click would be, while the run goes on.
      QTimer::singleShot(0, &w, [&] {
        opened = now(true);
        openFor.start();
        if (dialog == "about") {
          w.aboutAction->trigger();  // returns once the box is answered
          return;
        }
        w.feedbackAction->trigger();
        // The feedback form does not block trigger(), so a timer closes it after kOpenMs and first
        // records whether it was still open.
        QTimer::singleShot(kOpenMs, &w, [&] {
          closed = now(w.Feedback()->isVisible());
          w.Feedback()->close();
        });
      });
    };
    w.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.size() > kFullRunStatuses.size() && RunOver(w), 120000);
    // closed is filled when the dialog closes, which can come after the run has ended.
    QTRY_VERIFY_WITH_TIMEOUT(closed.bar >= 0, 20000);

    QVERIFY(asked);
    QVERIFY2(closed.open, "the dialog was gone before its time");
    QVERIFY2(closed.bytes > opened.bytes, "nothing went to the sensor while the dialog was open");
    QVERIFY2(closed.bar > opened.bar, qPrintable(QString("the bar stood at %1").arg(opened.bar)));
    if (dialog == "about") {
      QCOMPARE(answerer.seen.size(), std::size_t{1});
      QCOMPARE(answerer.seen[0].caption, "About Z9 Zazad Eravo Firmware Updater");
    } else {
      QVERIFY2(answerer.seen.empty(), answerer.seen.empty() ? "" : qPrintable(answerer.seen[0].text));
    }
    QVERIFY2(w.statuses.last().startsWith("Successfully updated firmware"), qPrintable(w.statuses.last()));
    QCOMPARE(w.progressBar->value(), 100);
    QVERIFY(sim_->Report().flashMatchesImage);
    QVERIFY2(w.stateFaults.isEmpty(), qPrintable(w.stateFaults.join('\n')));
    ExpectReadyState(w);
  }

  // The sensor holds newer firmware than the updater's: the run's question
  // is asked on the window's thread, and the run waits for its answer with
  // the line idle, then goes on.
  void questionOnWindowThread() {
    StartSimulator("399");
    RecordingWindow& w = Open({"--add-port", QString::fromStdString(sim_->SlavePath())}, kNoMachinePorts);
    std::uint64_t bytesAsked = 0;
    std::uint64_t bytesAnswered = 0;
    QElapsedTimer openFor;
    BoxAnswerer answerer;
    // The first call starts the clock and notes the bytes sent so far. The box is answered after
    // one second, and by then no more bytes may have gone out.
    answerer.readyToAnswer = [&](QMessageBox*) {
      if (!openFor.isValid()) {
        openFor.start();
        bytesAsked = sim_->Report().hostBytes;
      }
      if (openFor.elapsed() < 1000) return false;
      bytesAnswered = sim_->Report().hostBytes;
      return true;
    };
    w.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.size() > kFullRunStatuses.size() && RunOver(w), 120000);

    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].caption, "Newer Firmware");
    QCOMPARE(w.askedOn.size(), std::size_t{1});
    // The question was asked on the test's thread, which is the window's.
    QVERIFY(w.askedOn[0] == std::this_thread::get_id());
    QCOMPARE(bytesAnswered, bytesAsked);
    QVERIFY2(w.statuses.last().startsWith("Successfully updated firmware"), qPrintable(w.statuses.last()));
    QVERIFY(sim_->Report().flashMatchesImage);
    ExpectReadyState(w);
  }

  void runCommandsDuringUpload_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no options") << QStringList{};
    QTest::newRow("-rep") << QStringList{"-rep"};
    QTest::newRow("-factory") << QStringList{"-factory"};
  }
  // Every command that would change what the run uses, given in the middle
  // of the upload by its menu item, its keys and its handler: none acts, the
  // sensor gets the image the run started with, and each command is back in
  // its mode's state afterwards.
  void runCommandsDuringUpload() {
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    // A valid image that differs from the one held, so one programmed in its
    // place would show in the flash.
    std::string image = zorvtest::ReadFile(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"));
    // The position just past the first line. Its first character is flipped between '0' and '1',
    // so the copy differs from the held image by one byte.
    const std::size_t data = image.find('\n') + 1;
    QVERIFY(data < image.size());
    image[data] = image[data] == '0' ? '1' : '0';
    const QString other = dir.filePath("DGZ9 4-01.txt");
    zorvtest::WriteFile(other.toStdString(), image);
    // A closed local port, so the feedback command never leaves the machine.
    Stored().setValue(zorv::web::kKeyFeedbackServer, "http://127.0.0.1:1");

    StartSimulator();
    // Appends the simulator's port to this row's options with --add-port.
    RecordingWindow& w = Open(args << "--add-port" << QString::fromStdString(sim_->SlavePath()), kNoMachinePorts);
    // The automatic version check has had its turn before the run.
    QTRY_VERIFY_WITH_TIMEOUT(!w.versionCheckTimer->isActive(), 5000);
    // Built while the window is idle, so enabledWhenIdle reads the repMode the run started with.
    const std::vector<RunCommand> commands = RunCommands(w);
    const QString title = w.imageTitleLabel->text();

    BoxAnswerer answerer;
    // If either file dialog opened, it would be answered: Open with the altered image, Restore
    // with Cancel. The test requires that neither appears.
    FileDialogAnswerer openDialog("openDialog", other);
    FileDialogAnswerer restoreDialog("restoreDialog", "");
    int barWhenPressed = -1;
    QStringList onDuringRun;
    QString actedDuringRun;
    bool exitOn = false, forceFindOn = false;
    // The commands that only read stay on during the run.
    const std::vector<QAction*> readers = {w.dumpShortcut, w.helpAction, w.feedbackAction, w.checkVersionAction,
                                           w.aboutAction};
    QStringList readersOffDuringRun;
    // Fires once, at the first progress report of 40 or more during the upload. The commands then
    // run in a later event, while the run goes on.
    w.onProgress = [&](int bar) {
      if (barWhenPressed >= 0 || bar < 40 || w.statuses.last() != "Uploading new firmware code...") return;
      barWhenPressed = bar;
      // Delivered as a person's click would be, while the run goes on.
      QTimer::singleShot(0, &w, [&] {
        // Exit and Force Find All Comm Ports are only recorded here; they are checked separately
        // below.
        exitOn = w.exitAction->isEnabled();
        forceFindOn = w.findAllPortsAction->isEnabled();
        for (QAction* reader : readers) {
          if (!reader->isEnabled()) readersOffDuringRun << reader->text();
        }
        for (const RunCommand& c : commands) {
          if (c.item->isEnabled()) onDuringRun << c.name;
          // Each command is given three ways: its item's trigger, its keys when it has any, and
          // its handler past the enabled check.
          c.item->trigger();
          if (!c.keys.isEmpty()) QTest::keySequence(&w, c.keys);
          c.handler();
          // The first command that acted is the one to name; the next could
          // wait on a dialog nobody answers.
          if (openDialog.seen || restoreDialog.seen || !answerer.seen.empty()) {
            actedDuringRun = c.name;
            break;
          }
        }
      });
    };
    w.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.size() > kFullRunStatuses.size() && RunOver(w), 120000);

    // The commands were given with the bar between 40 and 90.
    QVERIFY2(barWhenPressed >= 40 && barWhenPressed < 90, qPrintable(QString::number(barWhenPressed)));
    QVERIFY2(actedDuringRun.isEmpty(), qPrintable(actedDuringRun));
    QVERIFY2(onDuringRun.isEmpty(), qPrintable(onDuringRun.join(", ")));
    // Quitting meets the guard, and the check mark is read only by the next
    // port list: both stay on.
    QVERIFY(exitOn);
    QVERIFY(forceFindOn);
    QVERIFY2(readersOffDuringRun.isEmpty(), qPrintable(readersOffDuringRun.join(", ")));
    QVERIFY2(answerer.seen.empty(), answerer.seen.empty() ? "" : qPrintable(answerer.seen[0].text));
    QVERIFY(!openDialog.seen);
    QVERIFY(!restoreDialog.seen);
    QVERIFY2(w.statuses.last().startsWith("Successfully updated firmware"), qPrintable(w.statuses.last()));
    const zorvsim::SimReport r = sim_->Report();
    QVERIFY(r.flashMatchesImage);
    QVERIFY(r.selfCheckGood);
    // The image title, product and sensor type are as they were before the commands were given.
    QCOMPARE(w.imageTitleLabel->text(), title);
    QCOMPARE(QString::fromStdString(w.State().productName), kProduct);
    QCOMPARE(static_cast<int>(w.State().selectedSensorType), 117);
    QVERIFY(!w.State().dontEraseData && !w.dontEraseDataAction->isChecked());
    QVERIFY(!w.State().replaceSerialNumber && !w.serialNumberEdit->isVisible());
    QVERIFY2(w.stateFaults.isEmpty(), qPrintable(w.stateFaults.join('\n')));

    ExpectReadyState(w);
    // A hidden item never counts as enabled; its command is its shortcut's.
    for (const RunCommand& c : commands)
      QVERIFY2(c.item->isEnabled() == (c.enabledWhenIdle && c.item->isVisible()), qPrintable(c.name));
    QCOMPARE(w.openFirmwareAction->isEnabled(), w.State().repMode);
    // And they act again.
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].caption, "Help");
  }

  void dataFolderAsCommandLine_data() {
    QTest::addColumn<QString>("xdgDataHome");  // {tmp}: the test's own folder
    QTest::addColumn<QString>("expected");     // empty: the program's folder
    // The rows: an absolute XDG_DATA_HOME is used; a relative one is ignored in favour of HOME's
    // .local/share; and a data home that is a plain file leaves the program's own folder.
    QTest::newRow("XDG_DATA_HOME") << "{tmp}/xdg" << "{tmp}/xdg/Zorvane/ZorvBSL";
    QTest::newRow("relative XDG_DATA_HOME: HOME") << "relative/data" << "{tmp}/home/.local/share/Zorvane/ZorvBSL";
    QTest::newRow("a folder that cannot be made") << "{tmp}/plain-file" << "";
  }
  // The window keeps its files where zorvbsl-cli keeps them, so either
  // finishes a run the other left.
  void dataFolderAsCommandLine() {
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    zorvtest::WriteFile(tmp.filePath("plain-file").toStdString(), "not a folder\n");
    ScopedEnv env;
    // {tmp} is replaced by this test's temporary folder before the variable is set.
    env.Set("XDG_DATA_HOME", xdgDataHome.replace("{tmp}", tmp.path()).toLocal8Bit());
    env.Set("HOME", tmp.filePath("home").toLocal8Bit());
    RecordingWindow& w = Open({}, kTwoPorts);
    // Computed under the same environment as the window, so the window and the command line must
    // name the same folder.
    const QString commandLine = QString::fromStdString(zorv::DefaultDataFolder());

    QCOMPARE(QString::fromStdString(w.State().dataFolder), commandLine);
    QCOMPARE(QString::fromStdString(w.State().errorFilePath), QDir(commandLine).filePath(kCaption + ".errors.txt"));
    if (expected.isEmpty()) {
      QCOMPARE(QDir(commandLine).absolutePath(), QCoreApplication::applicationDirPath());
      // The error file made beside the program goes with the test.
      window_.reset();
      QFile::remove(QDir(commandLine).filePath(kCaption + ".errors.txt"));
    } else {
      QCOMPARE(commandLine, expected.replace("{tmp}", tmp.path()));
      QVERIFY(QDir(commandLine).exists());
    }
  }

  // The folder picked in the File menu's dialog is the one the window's
  // files go to, and the one the next window starts with.
  void chooseDataFolder() {
    QTemporaryDir tmp;
    const QString chosen = tmp.filePath("chosen data");
    QVERIFY(QDir().mkpath(chosen));
    RecordingWindow& w = Open({}, kTwoPorts);
    QCOMPARE(w.dataFolderAction->text(), "Choose Data &Folder...");
    QVERIFY(w.dataFolderAction->isEnabled());
    {
      FileDialogAnswerer dialog("dataFolderDialog", chosen);
      w.dataFolderAction->trigger();
      QVERIFY(dialog.seen);
      QCOMPARE(dialog.title, "Choose Data Folder");
      // The dialog starts in the current data folder.
      QCOMPARE(dialog.directory, QDir(DataFolder()).absolutePath());
    }
    QCOMPARE(QString::fromStdString(w.State().dataFolder), chosen);
    QCOMPARE(QString::fromStdString(w.Log()->FileName()), QDir(chosen).filePath(kCaption + ".errors.txt"));
    // The face may break the path at any character.
    QCOMPARE(w.statusText->text().remove(QChar(0x200B)),
             "The settings files, the log and the update record now go in \"" + chosen + "\".");
    // The chosen folder is stored at once, so a window opened later starts with it.
    QCOMPARE(Stored().value(kKeyDataFolder).toString(), chosen);
    // The first window is destroyed before the second one opens.
    window_.reset();
    RecordingWindow& again = Open({}, kTwoPorts);
    QCOMPARE(QString::fromStdString(again.State().dataFolder), chosen);
  }

  void exitWhenIdleWritesSettings() {
    Stored().setValue(kKeyFindAllComms, 1);
    RecordingWindow& w = Open({}, kTwoPorts);
    QVERIFY(w.State().findAllComms);
    QVERIFY(w.findAllPortsAction->isChecked());
    BoxAnswerer answerer;
    // Ctrl+Q while idle closes the window without a guard box and writes the settings: the
    // find-all flag, verbose logging as 1, and the first port.
    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.isVisible());
    QVERIFY(answerer.seen.empty());
    QSettings stored = Stored();
    QCOMPARE(stored.value(kKeyFindAllComms).toInt(), 1);
    QCOMPARE(stored.value(kKeyVerboseLog).toInt(), 1);
    QCOMPARE(stored.value(kKeyCommPort).toString(), QString::fromStdString(kTwoPorts[0]));
  }
};

// The environment is set before QApplication exists, so QStandardPaths and QSettings use the
// temporary folders from the start.
int main(int argc, char** argv) {
  // Settings and the data folder go to a place of this process's own, so
  // tests running side by side never share them and the user's stay untouched.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toLocal8Bit());
  // Uses the offscreen platform unless the caller has already chosen one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
