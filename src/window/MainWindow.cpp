/*
 * A Qt window for the updater that holds its logic itself: it builds its widgets and menus, reads
 * the command line and the stored QSettings, fills the port list, and implements UpdateUI, through
 * which UpdateRun shows status, progress, questions and whether it is running. The run works on
 * the window's thread, and the window's events get in only at its pumps (PumpWindowEvents through
 * the delay hook, and PumpMessages). Handlers can therefore fire in the middle of a run, which is
 * why commands are switched off and also check RunUnderway. Start-up is done once, in OnFirstShow
 * from the first showEvent. Start arms a timer that configures and starts the run,
 * SetRunning(false) brings the controls back, and closing stores the settings unless a run is
 * going, in which case the quit guard appears.
 */
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "AppConstants.h"
#include "AppPaths.h"
#include "FeedbackDialog.h"
#include "ProductTypes.h"
#include "VersionCheck.h"
#include "WindowConstants.h"
#include "LoaderHost.h"
#include "SerialPort.h"

namespace zorv::window {
namespace {

// A caption with "&&", as in "HX-1 && HX-4", shows as one "&" in a menu. The type also becomes the
// action's data and part of its object name.
struct SensorTypeItem {
  const char* caption;
  SensorType type;
};

// The factory's sensor-type choices, in menu order.
constexpr SensorTypeItem kSensorTypeItems[] = {
    {"Q7A", 122},        {"Q7B", 120}, {"QP4", 119},  {"QP5", 118},  {"HX-1 && HX-4", 261}, {"Z9DG", 117},
    {"LQ3 Family", 262}, {"YC-5", 113}, {"YC-5W", 109}, {"AH-6", 112}, {"FLQ Family", 260},
};

// fromStdString reads the bytes as UTF-8, which every text from the run uses.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A path has no spaces to wrap at; a status line naming one may break after
// any separator instead of running out of the fixed window.
QString Wrappable(const std::string& text) {
  QString shown = Q(text);
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  return shown;
}

// Custom maps to no icon. The return after the switch covers a value outside the listed kinds.
QMessageBox::Icon IconFor(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Information: return QMessageBox::Information;
    case MessageKind::Confirmation: return QMessageBox::Question;
    case MessageKind::Custom: return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

// The list asks the window for a fresh enumeration each time it opens.
class PortComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onDropDown;
  // The callback runs before the popup opens, so the list already holds ports plugged in since the
  // last look.
  void showPopup() override {
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
  }
};

// The product picture: drawn, so the program carries no image files.
QPixmap ProductPicture() {
  // The picture is a transparent kImageSize square with a rounded, filled rectangle inset by 3
  // pixels and bold text at a third of the size, centred on it.
  QPixmap picture(kImageSize, kImageSize);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 2));
  p.setBrush(QColor(0x2e, 0x75, 0xb6));
  p.drawRoundedRect(QRectF(3, 3, kImageSize - 6, kImageSize - 6), 8, 8);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(kImageSize / 3);
  p.setFont(font);
  p.drawText(QRect(0, 0, kImageSize, kImageSize), Qt::AlignCenter, QStringLiteral("Z9"));
  return picture;
}

// Lets window events through for at most maxMs while the serial layer
// pauses; 0 handles what is pending and returns.
void PumpWindowEvents(std::uint32_t maxMs) {
  // With zero, one pass handles what is queued and returns at once. Otherwise a local loop handles
  // events until the single-shot timer quits it, so the call takes about maxMs even when nothing
  // arrives.
  if (maxMs == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(maxMs), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

// The flags give a title bar, a system menu and a close button, and no minimise or maximise hints,
// which suits the fixed size FitWindow sets. Everything that depends on arguments or settings
// waits for OnFirstShow.
MainWindow::MainWindow(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  BuildControls();
  BuildMenus();
}

// Clearing the hook first means that no later pause of the serial layer calls into a destroyed
// window. Override cursors stack, so a cursor left by an unfinished run is undone exactly once.
MainWindow::~MainWindow() {
  SetDelayPumpHook({});
  if (cursorBusy_) QApplication::restoreOverrideCursor();
}

void MainWindow::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

  productImage_ = new QLabel(central);
  productImage_->setObjectName("productImage");
  productImage_->setFixedSize(kImageSize, kImageSize);
  productImage_->setPixmap(ProductPicture());
  purposeLabel_ = new QLabel(QStringLiteral("This utility updates instrument firmware to"), central);
  purposeLabel_->setObjectName("purposeLabel");
  purposeLabel_->setWordWrap(true);
  imageTitleLabel_ = new QLabel(QStringLiteral("Instrument x.yy"), central);
  imageTitleLabel_->setObjectName("imageTitleLabel");
  imageTitleLabel_->setTextFormat(Qt::PlainText);  // no accelerator characters, no markup
  imageTitleLabel_->setWordWrap(true);
  // The minimum size keeps room for a longer image title, such as one loaded with Open Firmware.
  imageTitleLabel_->setMinimumSize(kImageTitleWidth, kImageTitleHeight);
  imageTitleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = imageTitleLabel_->font();
  bold.setBold(true);
  imageTitleLabel_->setFont(bold);
  auto* titles = new QVBoxLayout;
  titles->addWidget(purposeLabel_);
  titles->addWidget(imageTitleLabel_);
  titles->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(productImage_, 0, Qt::AlignTop);
  top->addLayout(titles, 1);
  layout->addLayout(top);

  instructionLabel_ = new QLabel(QStringLiteral("Connect instrument to computer comm port."), central);
  instructionLabel_->setObjectName("instructionLabel");
  instructionLabel_->setFont(bold);
  instructionLabel_->setWordWrap(true);
  // The instruction changes during a run and may take a second line; its
  // room is kept so the window does not grow under the person's eyes.
  instructionLabel_->setMinimumHeight(QFontMetrics(bold).lineSpacing() * kInstructionLinesKept);
  instructionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(instructionLabel_);

  portLabel_ = new QLabel(QStringLiteral("Use computer comm port:"), central);
  portLabel_->setObjectName("portLabel");
  portLabel_->setWordWrap(true);
  layout->addWidget(portLabel_);

  auto* combo = new PortComboBox(central);
  // Each drop-down enumerates again, through OnPortListOpening.
  combo->onDropDown = [this] { OnPortListOpening(); };
  portList_ = combo;
  portList_->setObjectName("portList");
  portList_->setFont(bold);
  portList_->setToolTip(QString::fromLatin1(wtext::kPortHint));
  // Device paths can be long: the list keeps the window's width and its
  // drop-down grows to show them whole.
  portList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // A minimum of one character lets the combo stay as narrow as the window. The drop-down's own
  // width is set in ShowPortEntries.
  portList_->setMinimumContentsLength(1);
  // activated fires only for a choice the person makes, not for setCurrentIndex, so refilling the
  // list never calls OnPortChosen.
  connect(portList_, &QComboBox::activated, this, [this](int index) { OnPortChosen(index); });
  layout->addWidget(portList_);

  statusCaption_ = new QLabel(QStringLiteral("Status:"), central);
  statusCaption_->setObjectName("statusCaption");
  statusCaption_->setFont(bold);
  statusText_ = new QLabel(QStringLiteral("statusText"), central);
  statusText_->setObjectName("statusText");
  statusText_->setWordWrap(true);
  statusText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The status text keeps kStatusLinesKept lines and, with retain-size-when-hidden, its room while
  // hidden. HideStatus between steps therefore does not move the progress bar and buttons.
  statusText_->setMinimumHeight(statusText_->fontMetrics().lineSpacing() * kStatusLinesKept);
  QSizePolicy keepRoom = statusText_->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  statusText_->setSizePolicy(keepRoom);
  statusText_->hide();
  auto* status = new QHBoxLayout;
  status->addWidget(statusCaption_, 0, Qt::AlignTop);
  status->addWidget(statusText_, 1);
  layout->addLayout(status);

  progressBar_ = new QProgressBar(central);
  progressBar_->setObjectName("progressBar");
  progressBar_->setRange(0, kBarMax);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  layout->addWidget(progressBar_);
  layout->addStretch();

  serialNumberLabel_ = new QLabel(QStringLiteral("New Serial Number"), central);
  serialNumberLabel_->setObjectName("serialNumberLabel");
  serialNumberLabel_->hide();
  serialNumberEdit_ = new QLineEdit(central);
  serialNumberEdit_->setObjectName("serialNumberEdit");
  // The field takes at most kNewSerialNumberMaxChars characters; FillRunSettings trims what was
  // typed before the run gets it.
  serialNumberEdit_->setMaxLength(kNewSerialNumberMaxChars);
  serialNumberEdit_->hide();
  closeButton_ = new QPushButton(QStringLiteral("Close"), central);
  closeButton_->setObjectName("closeButton");
  startButton_ = new QPushButton(QStringLiteral("Start"), central);
  startButton_->setObjectName("startButton");
  connect(closeButton_, &QPushButton::clicked, this, [this] { OnClose(); });
  connect(startButton_, &QPushButton::clicked, this, [this] { OnStart(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(serialNumberLabel_);
  buttons->addWidget(serialNumberEdit_);
  buttons->addStretch();
  buttons->addWidget(startButton_);
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  // A main window has no default or cancel button of its own: Enter presses
  // the default button, Esc the Close button.
  SetDefaultButton(startButton_);
  // Both the main Return key and the keypad Enter press the default button.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, [this] { PressDefaultButton(); });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    // Esc clicks Close only while Close is enabled, so during a run it does nothing.
    if (closeButton_->isEnabled()) closeButton_->click();
  });

  // The timers are not marked single-shot. Each handler stops its own timer first, and that is
  // what makes it fire once per start().
  auto oneShot = [this](QTimer*& timer, int ms, const char* name, void (MainWindow::*handler)()) {
    timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, handler);
  };
  oneShot(runStartTimer_, kRunStartDelayMs, "runStartTimer", &MainWindow::OnRunStartTimer);
  oneShot(setupErrorTimer_, kSetupErrorDelayMs, "setupErrorTimer", &MainWindow::OnSetupErrorTimer);
  oneShot(versionCheckTimer_, kVersionCheckDelayMs, "versionCheckTimer", &MainWindow::OnVersionCheckTimer);
  oneShot(eraseWarningTimer_, kEraseWarningDelayMs, "eraseWarningTimer", &MainWindow::OnEraseWarningTimer);
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName("fileMenu");
  openFirmwareAction_ = file->addAction(QStringLiteral("&Open Firmware File..."));
  openFirmwareAction_->setObjectName("openFirmwareAction");
  openFirmwareAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  openFirmwareAction_->setEnabled(false);
  connect(openFirmwareAction_, &QAction::triggered, this, [this] { OnOpenFirmware(); });
  updateFirmwareAction_ = file->addAction(QStringLiteral("&Update Firmware"));
  updateFirmwareAction_->setObjectName("updateFirmwareAction");
  updateFirmwareAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(updateFirmwareAction_, &QAction::triggered, this, [this] { OnUpdateFirmware(); });
  dumpImageAction_ = file->addAction(QStringLiteral("&Dump Firmware Image..."));
  dumpImageAction_->setObjectName("dumpImageAction");
  dumpImageAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  dumpImageAction_->setVisible(false);
  connect(dumpImageAction_, &QAction::triggered, this, [this] { OnDumpImage(); });
  // A hidden QAction cannot be triggered by its shortcut, so this second action, added to the
  // window itself, carries the same key combination while the Dump item stays hidden.
  dumpShortcut_ = new QAction(this);
  dumpShortcut_->setObjectName("dumpShortcut");
  dumpShortcut_->setShortcut(dumpImageAction_->shortcut());
  addAction(dumpShortcut_);
  connect(dumpShortcut_, &QAction::triggered, this, [this] { OnDumpImage(); });
  restoreSettingsAction_ = file->addAction(QStringLiteral("&Restore Settings..."));
  restoreSettingsAction_->setObjectName("restoreSettingsAction");
  restoreSettingsAction_->setVisible(false);
  connect(restoreSettingsAction_, &QAction::triggered, this, [this] { OnRestoreSettings(); });
  file->addSeparator();
  exitAction_ = file->addAction(QStringLiteral("&Exit"));
  exitAction_->setObjectName("exitAction");
  exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exitAction_, &QAction::triggered, this, [this] { OnExit(); });

  QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
  settings->setObjectName("settingsMenu");
  verboseLogAction_ = settings->addAction(QStringLiteral("&Verbose Error File"));
  verboseLogAction_->setObjectName("verboseLogAction");
  verboseLogAction_->setCheckable(true);
  // The error file always records in detail.
  verboseLogAction_->setEnabled(false);
  findAllPortsAction_ = settings->addAction(QStringLiteral("Force Find All &Comm Ports"));
  findAllPortsAction_->setObjectName("findAllPortsAction");
  findAllPortsAction_->setCheckable(true);
  connect(findAllPortsAction_, &QAction::triggered, this, [this] { OnFindAllPorts(); });
  dontEraseDataAction_ = settings->addAction(QStringLiteral("&Don't Erase Data"));
  dontEraseDataAction_->setObjectName("dontEraseDataAction");
  dontEraseDataAction_->setCheckable(true);
  dontEraseDataAction_->setVisible(false);
  connect(dontEraseDataAction_, &QAction::triggered, this, [this] { OnDontEraseData(); });
  replaceSerialNumberAction_ = settings->addAction(QStringLiteral("&Replace Serial Number"));
  replaceSerialNumberAction_->setObjectName("replaceSerialNumberAction");
  replaceSerialNumberAction_->setCheckable(true);
  replaceSerialNumberAction_->setVisible(false);
  connect(replaceSerialNumberAction_, &QAction::triggered, this, [this] { OnReplaceSerialNumber(); });
  factorySeparator_ = settings->addSeparator();
  factorySeparator_->setObjectName("factorySeparator");
  factorySeparator_->setVisible(false);
  sensorTypeHeading_ = settings->addAction(QStringLiteral("Set Digital Sensor to:"));
  sensorTypeHeading_->setObjectName("sensorTypeHeading");
  sensorTypeHeading_->setEnabled(false);
  sensorTypeHeading_->setVisible(false);
  // Each action stores its type as data; SelectSensorType ticks the one whose data matches, so the
  // menu works like a radio group.
  for (const auto& item : kSensorTypeItems) {
    QAction* action = settings->addAction(QString::fromLatin1(item.caption));
    action->setObjectName(QStringLiteral("sensorType%1").arg(item.type));
    action->setCheckable(true);
    action->setData(item.type);
    action->setVisible(false);
    const SensorType type = item.type;
    // The type is captured by value, so each action reports its own type, not the loop variable's.
    connect(action, &QAction::triggered, this, [this, type] { OnSensorType(type); });
    sensorTypeActions_.push_back(action);
  }

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName("helpMenu");
  helpAction_ = help->addAction(QStringLiteral("&Help"));
  helpAction_->setObjectName("helpAction");
  helpAction_->setShortcut(QKeySequence(Qt::Key_F1));
  feedbackAction_ = help->addAction(QStringLiteral("Send Feedback to Zorvane..."));
  feedbackAction_->setObjectName("feedbackAction");
  connect(helpAction_, &QAction::triggered, this, [this] { OnHelp(); });
  connect(feedbackAction_, &QAction::triggered, this, [this] { OnSendFeedback(); });
  checkVersionAction_ = help->addAction(QStringLiteral("Check for Newer Firmware Version"));
  checkVersionAction_->setObjectName("checkVersionAction");
  connect(checkVersionAction_, &QAction::triggered, this, [this] { OnCheckVersion(); });
  help->addSeparator();
  aboutAction_ = help->addAction(QStringLiteral("&About..."));
  aboutAction_->setObjectName("aboutAction");
  connect(aboutAction_, &QAction::triggered, this, [this] { OnAbout(); });

  // These actions are switched as a group by EnableRunCommands. Start, Close, Update Firmware and
  // the port list are handled one by one in OnStart and SetRunning.
  runCommands_ = {openFirmwareAction_, restoreSettingsAction_, dontEraseDataAction_, replaceSerialNumberAction_};
  runCommands_.insert(runCommands_.end(), sensorTypeActions_.begin(), sensorTypeActions_.end());
}

std::string MainWindow::Caption() const { return windowTitle().toStdString(); }

// {caption} comes from the current window title, so before OnFirstShow sets the title it fills in
// whatever title the window had.
std::string MainWindow::Fill(const char* pattern) const {
  return FillText(pattern, {{"{productName}", state_.productName},
                            {"{caption}", Caption()},
                            {"{connectionName}", kConnectionName},
                            {"{commDeviceName}", kCommDeviceName}});
}

// Qt sends a show event each time the window appears again, for example after being minimised;
// shown_ limits start-up to the first one.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    OnFirstShow();
  }
}

// Only the matching action stays ticked. A type with no version-finder path keeps the previous
// path, while the product name and purpose label always follow the type.
void MainWindow::SelectSensorType(SensorType type) {
  for (QAction* item : sensorTypeActions_) item->setChecked(item->data().toInt() == type);
  state_.selectedSensorType = type;
  if (const char* path = GetSensorVersionFinderPath(type)) state_.versionFinderPath = path;
  state_.productName = GetSensorName(type);
  purposeLabel_->setText(Q(Fill(wtext::kUpdatesFirmwareTo)));
}

// "-factory" turns on both modes, so every rep-mode command is there in factory mode too. The
// add-port option takes the next argument as a port and skips it; given last, with nothing after
// it, it is ignored.
void MainWindow::ScanArguments() {
  for (int i = 0; i < arguments_.size(); ++i) {
    const QString& a = arguments_[i];
    if (a == QLatin1String(kOptionFactory)) {
      state_.factoryMode = state_.repMode = true;
    } else if (a == QLatin1String(kOptionRep)) {
      state_.repMode = true;
    } else if (a == QLatin1String(kOptionAddPort) && i + 1 < arguments_.size()) {
      addedPorts_.push_back(arguments_[++i].toStdString());
    }
  }
}

// A missing or zero stored value leaves Find All off. portRemembered tells FillPortListAtStart
// whether to look for the stored port name at all, since an empty stored name is still a
// remembered one.
void MainWindow::ReadSettings(bool* portRemembered) {
  QSettings stored(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  state_.findAllComms = stored.contains(kKeyFindAllComms) && stored.value(kKeyFindAllComms).toInt() != 0;
  findAllPortsAction_->setChecked(state_.findAllComms);
  // The error file always records in detail, whatever was stored.
  state_.verboseLog = true;
  verboseLogAction_->setChecked(true);
  *portRemembered = stored.contains(kKeyCommPort);
  state_.commPortName = *portRemembered ? stored.value(kKeyCommPort).toString().toStdString() : std::string();
}

void MainWindow::FindDataFolder() {
  // The command line's own function: a run cut off in one program is
  // finished from the same snapshots by the other.
  state_.dataFolder = DefaultDataFolder();
}

// UpdateRun is given the log and this window as its UI, so log_ must exist before this call;
// OnFirstShow creates the log first.
void MainWindow::CreateEngineObjects() {
  run_ = std::make_unique<UpdateRun>(log_.get(), *this);
  imageTitleLabel_->setText(Q(run_->ImageTitle()));
}

void MainWindow::OnFirstShow() {
  // The steps below depend on their order. The sensor type provides the product name for the
  // caption; the caption must be set before Fill uses {caption}; arguments decide which items are
  // shown; and the data folder gives the error file path, which the log needs, which the run
  // needs.
  SelectSensorType(kDefaultSensorType);
  setWindowTitle(Q(state_.productName + kCaptionSuffix));
  aboutAction_->setText(Q(Fill(wtext::kAboutCaption)));

  ScanArguments();
  openFirmwareAction_->setEnabled(state_.repMode);
  restoreSettingsAction_->setVisible(state_.repMode);
  for (QAction* item : {dontEraseDataAction_, replaceSerialNumberAction_, factorySeparator_, sensorTypeHeading_})
    item->setVisible(state_.factoryMode);
  for (QAction* item : sensorTypeActions_) item->setVisible(state_.factoryMode);

  bool portRemembered = false;
  ReadSettings(&portRemembered);
  FindDataFolder();
  // The error file is named after the window title plus kErrorFileSuffix, inside the data folder.
  state_.errorFilePath =
      QDir(Q(state_.dataFolder)).filePath(windowTitle() + QString::fromLatin1(kErrorFileSuffix)).toStdString();
  // verboseLog is always true after ReadSettings, so the log opens at kLogDetail.
  log_ = std::make_unique<LogFile>(state_.errorFilePath.c_str(), state_.verboseLog ? kLogDetail : kLogError);

  CreateEngineObjects();
  // The dialog has the window as its Qt parent and is deleted with it. CheckVersion and
  // OnSendFeedback dereference feedback_, so neither may run before this line.
  feedback_ = new web::FeedbackDialog(this);
  FillPortListAtStart(portRemembered);

  purposeLabel_->setText(Q(Fill(wtext::kUpdatesFirmwareTo)));
  portLabel_->setText(Q(Fill(wtext::kCommLabel)));
  instructionLabel_->setText(Q(Fill(wtext::kConnectDevice)));

  // The run's pauses and waits keep the window alive through this hook.
  SetDelayPumpHook(&PumpWindowEvents);

  // In a build that erases data, and outside "-rep" and "-factory", the erase warning comes first
  // and its handler then starts the version check. Otherwise the version check is armed at once.
  if (kBuildErasesData && !state_.repMode && !state_.factoryMode) {
    eraseWarningTimer_->start();
  } else {
    versionCheckTimer_->start();
  }
  // A negative result from building the run arms the setup-error timer, which reports the error
  // once the window is up and then closes it.
  if (run_->ConstructorResult() < 0) setupErrorTimer_->start();

  // The window is fitted first so that centring on the screen's available area uses its final
  // size.
  FitWindow();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

// The width is at least kClientWidth. With word-wrapped labels the height depends on that width,
// so the height is asked for at that width when the layout supports it.
void MainWindow::FitWindow() {
  QWidget* central = centralWidget();
  central->layout()->activate();
  const int width = std::max(kClientWidth, central->minimumSizeHint().width());
  int height = central->layout()->hasHeightForWidth() ? central->layout()->totalHeightForWidth(width)
                                                      : central->sizeHint().height();
  // Never shrinks: a window that jumps between steps is harder to read.
  height = std::max({kClientHeight, height, fittedHeight_});
  fittedHeight_ = height;
  // The fixed size is for the whole main window, so the menu bar's height is added to the client
  // height.
  setFixedSize(width, height + menuBar()->sizeHint().height());
}

// All three keys are written each time, the verbose flag always as 1. sync writes them out now
// rather than at some later point.
void MainWindow::StoreSettings() {
  QSettings stored(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  stored.setValue(kKeyFindAllComms, state_.findAllComms ? 1 : 0);
  stored.setValue(kKeyVerboseLog, state_.verboseLog ? 1 : 0);
  stored.setValue(kKeyCommPort, Q(state_.commPortName));
  stored.sync();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window's own Close command meets the same guard as Exit.
  if (state_.updateRunning) {
    event->ignore();
    ShowQuitGuard();
    return;
  }
  // run_ is null only if the window closes before its first show.
  if (run_) run_->Stop();
  StoreSettings();
  event->accept();
}

void MainWindow::OnExit() {
  if (state_.updateRunning) {
    ShowQuitGuard();
    return;
  }
  close();
}

void MainWindow::ShowQuitGuard() {
  // Shown without a modal loop of its own: the request may arrive inside a
  // pump of the run, and a loop there would hold the loader's line until
  // the person answers. Whatever the answer, the run goes on.
  if (!quitGuard_) {
    quitGuard_ = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(wtext::kCapDontQuit),
                                 Q(Fill(wtext::kDontQuit)), QMessageBox::Ok, this);
    quitGuard_->setObjectName("quitGuard");
  }
  QApplication::beep();
  // open() shows the box window-modal and returns at once; beep and raise mark a request repeated
  // while it is open.
  quitGuard_->open();
  quitGuard_->raise();
}

// Close is disabled during a run, so it never meets the guard.
void MainWindow::OnClose() { close(); }

void MainWindow::SetDefaultButton(QPushButton* button) {
  // The old button loses its flag first, so only one button is ever drawn as the default.
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (button) button->setDefault(true);
}

void MainWindow::PressDefaultButton() {
  // A disabled or hidden default button makes Enter do nothing, for example Start while no port is
  // listed.
  if (defaultButton_ && defaultButton_->isEnabled() && defaultButton_->isVisible()) defaultButton_->click();
}

// The armed timer covers the gap between OnStart and the run's own SetRunning(true). Without it, a
// second Start or a menu command queued in that gap would act before updateRunning is set.
bool MainWindow::RunUnderway() const { return state_.updateRunning || (runStartTimer_ && runStartTimer_->isActive()); }

void MainWindow::OnStart() {
  if (RunUnderway()) return;
  // The run starts from the timer, so these are drawn disabled before it
  // holds the thread.
  startButton_->setEnabled(false);
  closeButton_->setEnabled(false);
  updateFirmwareAction_->setEnabled(false);
  portList_->setEnabled(false);
  // EnableRunCommands(false) turns off Open Firmware too, whatever the mode.
  EnableRunCommands(false);
  runStartTimer_->start();
}

void MainWindow::OnUpdateFirmware() { OnStart(); }

// Run holds the window's thread until the run ends; from here on, window events come in only
// through the pumps.
void MainWindow::OnRunStartTimer() {
  runStartTimer_->stop();
  portList_->setEnabled(false);
  FillRunSettings();
  run_->Run();
}

void MainWindow::FillRunSettings() {
  // The settings start from the run's own, so fields not set here, such as those a loaded image
  // gave, keep their values.
  UpdateSettings s = run_->Settings();
  // A new serial number is passed only while Replace Serial Number is ticked; otherwise an empty
  // string is sent, whatever is in the field.
  s.newSerialNumber = state_.replaceSerialNumber ? serialNumberEdit_->text().trimmed().toStdString() : std::string();
  s.productName = state_.productName;
  s.selectedSensorType = static_cast<std::uint32_t>(state_.selectedSensorType);
  s.factoryMode = state_.factoryMode;
  s.repMode = state_.repMode;
  s.commPortName = state_.commPortName;
  s.portDescription.clear();
  // The description is the list's shown text (name, dash, description). It is copied only when the
  // selected entry still has the chosen port's name, so a refill that moved the entries leaves it
  // empty rather than wrong.
  if (selectedPort_ >= 0 && static_cast<std::size_t>(selectedPort_) < portEntries_.size() &&
      portEntries_[static_cast<std::size_t>(selectedPort_)].name == state_.commPortName) {
    s.portDescription = portList_->itemText(selectedPort_).toStdString();
  }
  s.dataFolder = state_.dataFolder;
  s.caption = Caption();
  run_->Configure(s);
}

void MainWindow::OnSetupErrorTimer() {
  setupErrorTimer_->stop();
  // close() then goes through closeEvent, so the settings are stored even on this path.
  run_->ReportConstructorError();
  close();
}

void MainWindow::OnEraseWarningTimer() {
  eraseWarningTimer_->stop();
  // The warning box waits for the person; the version check is armed only after it is dismissed.
  run_->ErrorOK(Fill(wtext::kDataErase), wtext::kCapDataErase, MessageKind::Warning);
  versionCheckTimer_->start();
}

void MainWindow::OnVersionCheckTimer() {
  versionCheckTimer_->stop();
  CheckVersion(true);
}

void MainWindow::OnCheckVersion() { CheckVersion(false); }

void MainWindow::CheckVersion(bool quiet) {
  // quiet is true only when the start-up timer calls this, and false for the menu item. The
  // version sent is the image's updater version once a file was loaded.
  web::CheckForNewerVersion(*feedback_, static_cast<int>(updaterFirmwareVersion_), state_.versionFinderPath, quiet,
                            state_.productName + kCaptionSuffix);
}

// Menus.

void MainWindow::OnOpenFirmware() {
  // The guard catches a click queued before the item was switched off. The dialog starts in the
  // process's current directory and accepts only an existing file.
  if (RunUnderway()) return;
  QFileDialog dialog(this, QString::fromLatin1(wtext::kOpenDialogTitle), QDir::currentPath(),
                     QString::fromLatin1(wtext::kOpenDialogFilter));
  dialog.setObjectName("openDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QString::fromLatin1(kFirmwareFileSuffix));
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();

  const ResultCode r = run_->LoadFirmwareFile(path);
  // A negative result shows the error and leaves every label, the product name and the version as
  // they were.
  if (r < 0) {
    run_->ErrorOK(FirmwareFileErrorText(r, path, Caption()), text::kCapFileError, MessageKind::Error);
    return;
  }
  // The run took the image's instrument name and version.
  const std::string typeName = run_->Settings().productName;
  imageTitleLabel_->setText(Q(run_->ImageTitle()));
  purposeLabel_->setText(Q(FillText(wtext::kUpdatesFirmwareTo, {{"{productName}", typeName}})));
  portLabel_->setText(Q(FillText(wtext::kCommLabelImage, {{"{typeName}", typeName}})));
  // The product name changes before the next Fill, so {productName} in the instruction already
  // names the loaded image's instrument.
  state_.productName = typeName;
  instructionLabel_->setText(Q(Fill(wtext::kConnectProduct)));
  // The loaded image's updater version replaces the built-in one in later version checks.
  updaterFirmwareVersion_ = run_->Settings().updaterFirmwareVersion;
  QApplication::beep();
  startButton_->setEnabled(true);
  updateFirmwareAction_->setEnabled(true);
}

void MainWindow::OnRestoreSettings() {
  // The dialog opens in the data folder, where the run's settings snapshots are kept.
  if (RunUnderway()) return;
  QFileDialog dialog(this, QString::fromLatin1(wtext::kRestoreDialogTitle), Q(state_.dataFolder),
                     QString::fromLatin1(kSettingsFileFilter));
  dialog.setObjectName("restoreDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The run gets the current port, sensor type and modes before it restores into the sensor.
  FillRunSettings();
  // The person's own file stays: only snapshots the run made go.
  run_->RestoreSettings(dialog.selectedFiles().first().toStdString(), false);
}

void MainWindow::OnDumpImage() {
  // Dump has no run check: it stays available during a run, as the list above SetRunning explains.
  // Its error box shows the negative code as a decimal number.
  QFileDialog dialog(this, QString::fromLatin1(wtext::kSaveDialogTitle));
  dialog.setObjectName("saveDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromLatin1(kFirmwareFileSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const ResultCode r = run_->Host().SaveImage(dialog.selectedFiles().first().toStdString().c_str());
  if (r < 0) {
    run_->ErrorOK(FillText(wtext::kDumpFailed, {{"{code}", std::to_string(r)}}), wtext::kCapError,
                  MessageKind::Warning);
  }
}

// There is no run check here: the mark is read only when the port list is enumerated again, and
// the list stays off during a run.
void MainWindow::OnFindAllPorts() { state_.findAllComms = findAllPortsAction_->isChecked(); }

void MainWindow::OnDontEraseData() {
  if (RunUnderway()) return;
  state_.dontEraseData = dontEraseDataAction_->isChecked();
}

void MainWindow::OnReplaceSerialNumber() {
  if (RunUnderway()) return;
  // Ticking shows the serial-number field and focuses it; unticking hides it but keeps what was
  // typed until SetRunning(false) clears it.
  state_.replaceSerialNumber = replaceSerialNumberAction_->isChecked();
  serialNumberLabel_->setVisible(state_.replaceSerialNumber);
  serialNumberEdit_->setVisible(state_.replaceSerialNumber);
  if (state_.replaceSerialNumber) serialNumberEdit_->setFocus();
}

std::string MainWindow::HelpText() const {
  std::string text = Fill(wtext::kHelpIntro);
  // The erase paragraph appears only in builds that erase data, the same condition that arms the
  // erase warning at start-up.
  if (kBuildErasesData) text += Fill(wtext::kHelpEraseWarning);
  return text + Fill(wtext::kHelpSteps) + wtext::kMakerContact;
}

void MainWindow::OnSensorType(SensorType type) {
  if (RunUnderway()) return;
  SelectSensorType(type);
}

// Help, like About, goes through the run's message box, so it looks the same as the run's own
// messages.
void MainWindow::OnHelp() { run_->ErrorOK(HelpText(), wtext::kCapHelp, MessageKind::Custom); }

std::string MainWindow::AboutText() const {
  // The program's own version is what its build was given; an empty one is
  // a build without it.
  const std::string engine = std::string(ZORV_VERSION_TEXT).empty() ? wtext::kUnknownVersion : ZORV_VERSION_TEXT;
  return FillText(wtext::kAboutText, {{"{engineVersion}", engine}, {"{protocolVersion}", kProtocolVersion}});
}

void MainWindow::OnAbout() {
  run_->ErrorOK(AboutText(), Fill(wtext::kAboutCaption), MessageKind::Information);
}

void MainWindow::OnSendFeedback() {
  web::FeedbackInfo info;
  // The report names the window title and the shown image title, and attaches the error file from
  // the data folder.
  info.appName = windowTitle();
  info.appVersion = imageTitleLabel_->text();
  info.defaultEmailTo = QString::fromLatin1(web::kSupportEmail);
  info.attachment1 = Q(state_.errorFilePath);
  info.initialFolder = QCoreApplication::applicationDirPath();
  web::LaunchFeedback(*feedback_, info, log_.get(), Caption());
}

// Port list.

int MainWindow::FillPortEntries() {
  // Ports from the command line come first, in their given order. Each found port follows unless
  // its name is already listed, and a name the enumeration repeats is dropped too. For example,
  // with the added "/dev/a" and found "/dev/a" and "/dev/b", the list is "/dev/a" with no
  // description, then "/dev/b". Cutting to kPortEntriesMax drops entries from the end, so found
  // ports go first.
  portEntries_.clear();
  for (const auto& path : addedPorts_) portEntries_.push_back({path, {}});
  std::vector<PortListEntry> found;
  if (portSource_) {
    for (const auto& path : portSource_()) found.push_back({path, {}});
  } else {
    for (const auto& e : ListSerialPorts(state_.findAllComms)) found.push_back({e.name.data(), PortDescription(e)});
  }
  for (auto& entry : found) {
    const bool listed = std::any_of(portEntries_.begin(), portEntries_.end(),
                                    [&](const PortListEntry& e) { return e.name == entry.name; });
    if (!listed) portEntries_.push_back(std::move(entry));
  }
  if (portEntries_.size() > kPortEntriesMax) portEntries_.resize(kPortEntriesMax);
  return static_cast<int>(portEntries_.size());
}

void MainWindow::ShowPortEntries() {
  portList_->clear();
  for (const auto& entry : portEntries_) {
    // An entry with a description shows as "name — description"; one without shows its name alone.
    const QString shown =
        entry.description.empty() ? Q(entry.name) : Q(entry.name) + QStringLiteral("  \u2014  ") + Q(entry.description);
    portList_->addItem(shown);
  }
  // With no ports, the combo holds a single placeholder while portEntries_ is empty, so index 0 of
  // the combo matches no entry.
  if (portEntries_.empty()) portList_->addItem(QString::fromLatin1(wtext::kNoCommPorts));
  // The drop-down shows every entry whole, however narrow the window.
  QAbstractItemView* view = portList_->view();
  // The scroll bar's width is added so that the longest entry is not covered when the list
  // scrolls.
  view->setMinimumWidth(view->sizeHintForColumn(0) + view->verticalScrollBar()->sizeHint().width());
}

void MainWindow::FillPortListAtStart(bool portRemembered) {
  const int count = FillPortEntries();
  ShowPortEntries();
  // If the remembered port is not found, or none was stored, the first entry is chosen and its
  // name replaces the stored one.
  selectedPort_ = 0;
  if (portRemembered) {
    for (int i = 0; i < count; ++i) {
      if (portEntries_[static_cast<std::size_t>(i)].name == state_.commPortName) {
        selectedPort_ = i;
        break;
      }
    }
  }
  portList_->setCurrentIndex(selectedPort_);
  if (count > 0) {
    state_.commPortName = portEntries_[static_cast<std::size_t>(selectedPort_)].name;
  } else {
    state_.commPortName.clear();
    // With no ports at all, no name is kept and Start is switched off; OnPortChosen switches it on
    // again once a real port is chosen.
    startButton_->setEnabled(false);
  }
}

void MainWindow::OnPortListOpening() {
  const int count = FillPortEntries();
  ShowPortEntries();
  // Only the shown selection is restored here: the old index if the refilled list still reaches
  // it, else 0. selectedPort_ and commPortName change only when the person chooses, in
  // OnPortChosen.
  if (count > 0) portList_->setCurrentIndex(selectedPort_ < portList_->count() ? selectedPort_ : 0);
}

void MainWindow::OnPortChosen(int index) {
  // The index is −1 when the combo has no current item.
  if (index < 0) return;
  selectedPort_ = index;
  const std::size_t at = static_cast<std::size_t>(index);
  // Choosing the placeholder gives an index past the entries, so the name becomes empty and Start
  // stays as it was.
  state_.commPortName = at < portEntries_.size() ? portEntries_[at].name : std::string();
  if (!state_.commPortName.empty()) startButton_->setEnabled(true);
}

// UpdateUI.

void MainWindow::StatusStep(const std::string& text) {
  // The text is set, the window refitted and the events pumped, so each step shows while the run
  // keeps the thread.
  statusText_->setText(Wrappable(text));
  statusText_->show();
  FitWindow();
  PumpMessages();
}

// Because of retain-size-when-hidden, hiding the text leaves its room in place.
void MainWindow::HideStatus() { statusText_->hide(); }

// The bar's range is 0..kBarMax; Qt ignores a value outside it and keeps the last one.
void MainWindow::SetProgress(int value) { progressBar_->setValue(value); }

void MainWindow::SetConnectLabel(const std::string& text) { instructionLabel_->setText(Q(text)); }

// What a person may do while a run holds the thread and lets the window's
// events in at each pump:
// - Start, Close, the port list and "Update Firmware" (Ctrl+F) are off: a
//   second run, or a port taken from under this one.
// - "Open Firmware File..." (Ctrl+O), "Restore Settings...", the sensor
//   types, "Replace Serial Number" and "Don't Erase Data" are off: each
//   changes what the run is reading (the image being uploaded, the sensor
//   type it writes back, the serial number it restores).
// - "Dump Firmware Image..." and its Ctrl+Alt+D shortcut (an action of its
//   own, as the item is hidden), "Help" (F1), "About...", "Check for Newer
//   Firmware Version" and "Send Feedback to Zorvane..." stay: they only read
//   (the image cannot be replaced while the run holds it). Their dialogs and
//   web requests run inside the run's pump, so the run waits with the line
//   idle until they are done, as it does for its own questions.
// - Exit (Ctrl+Q) and the window's own Close stay: they meet the quit
//   guard, which is shown without a modal loop.
// - "Force Find All Comm Ports" stays: it is a check mark read only when the
//   port list is opened again, and the list is off until the run ends.
// - "Verbose Error File" and the "Set Digital Sensor to:" heading are never
//   enabled. Enter and Esc press only enabled buttons.
// Each handler of an item that is off also does nothing during a run, for
// an event queued before the item was turned off.
void MainWindow::SetRunning(bool running) {
  if (running) {
    state_.updateRunning = true;
    startButton_->setEnabled(false);
    closeButton_->setEnabled(false);
    updateFirmwareAction_->setEnabled(false);
    portList_->setEnabled(false);
    EnableRunCommands(false);
    // Override cursors stack, and cursorBusy_ makes sure a repeated SetRunning(true) pushes only
    // one.
    if (!cursorBusy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    cursorBusy_ = true;
    return;
  }
  startButton_->setEnabled(true);
  closeButton_->setEnabled(true);
  // After a run, Enter presses Close; Start stays enabled for another run.
  SetDefaultButton(closeButton_);
  updateFirmwareAction_->setEnabled(true);
  // The serial-number choice is cleared after each run, so every run that should change the number
  // needs the item ticked and a number typed again.
  replaceSerialNumberAction_->setChecked(false);
  state_.replaceSerialNumber = false;
  serialNumberEdit_->hide();
  serialNumberLabel_->hide();
  serialNumberEdit_->clear();
  portList_->setEnabled(true);
  if (cursorBusy_) QApplication::restoreOverrideCursor();
  cursorBusy_ = false;
  state_.updateRunning = false;
  EnableRunCommands(true);
}

void MainWindow::EnableRunCommands(bool idle) {
  // Every run command is set first; Open Firmware is then set again, since it is one of them but
  // applies only in "-rep" and "-factory". Hidden items are enabled too but stay hidden.
  for (QAction* item : runCommands_) item->setEnabled(idle);
  // Loading another image is for "-rep" and "-factory" only.
  openFirmwareAction_->setEnabled(idle && state_.repMode);
}

void MainWindow::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  // The box stays on top and beeps before its own loop, which blocks this call until OK is
  // pressed, while a run waits with it.
  QMessageBox box(IconFor(kind), Q(caption), Q(text), QMessageBox::Ok, this);
  box.setObjectName("ErrorOK");
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QApplication::beep();
  box.exec();
}

QuestionAnswer MainWindow::Ask(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName("question");
  // Esc and the window's close button both count as Cancel; anything but OK gives Cancel.
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Ok) ? QuestionAnswer::OK : QuestionAnswer::Cancel;
}

int MainWindow::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
  // With no choices, no dialog appears and the result is −1, as for Cancel.
  if (choices.empty()) return -1;
  QDialog dialog(this);
  dialog.setObjectName("choose");
  dialog.setWindowTitle(Q(caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* question = new QLabel(Q(text), &dialog);
  question->setWordWrap(true);
  layout->addWidget(question);
  auto* list = new QListWidget(&dialog);
  for (const auto& choice : choices) list->addItem(Q(choice));
  // The first row starts selected, so OK without a click picks choice 0; a double-click accepts
  // the row clicked.
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return -1;
  // The result is the row selected when the dialog closed, an index into choices.
  return list->currentRow();
}

void MainWindow::Beep() { QApplication::beep(); }

void MainWindow::PumpMessages() {
  // repaint paints now instead of scheduling a paint, so the text changed just before shows even
  // if the run does not pump again for a while.
  repaint();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace zorv::window
