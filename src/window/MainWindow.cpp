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
#include "VersionCheck.h"
#include "ProductTypes.h"
#include "WindowConstants.h"
#include "ZorvBSLHost.h"
#include "ZorvSerial.h"

using namespace zorv;
using namespace zorv::window;

namespace {

struct SensorTypeItem {
  const char* caption;
  SensorType type;
};

// The factory's sensor-type choices, in menu order.
constexpr SensorTypeItem kSensorTypeItems[] = {
    {"Q7A", 122},        {"Q7B", 120}, {"QP4", 119},  {"QP5", 118},  {"HX-1 && HX-4", 261}, {"Z9DG", 117},
    {"LQ3 Family", 262}, {"YC-5", 113}, {"YC-5W", 109}, {"AH-6", 112}, {"FLQ Family", 260},
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A path has no spaces to wrap at; a status line naming one may break after
// any separator instead of running out of the fixed window.
QString Wrappable(const std::string& text) {
  QString shown = Q(text);
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  return shown;
}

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
  void showPopup() override {
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
  }
};

// The product picture: drawn, so the program carries no image files.
QPixmap ProductPicture() {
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
  if (maxMs == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(maxMs), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

TfrmMain::TfrmMain(QStringList arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  BuildControls();
  BuildMenus();
}

TfrmMain::~TfrmMain() {
  SetDelayPumpHook({});
  if (cursorBusy_) QApplication::restoreOverrideCursor();
}

void TfrmMain::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

  Image1 = new QLabel(central);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kImageSize, kImageSize);
  Image1->setPixmap(ProductPicture());
  userText1 = new QLabel(QStringLiteral("This utility updates instrument firmware to"), central);
  userText1->setObjectName("userText1");
  userText1->setWordWrap(true);
  userText2 = new QLabel(QStringLiteral("Instrument x.yy"), central);
  userText2->setObjectName("userText2");
  userText2->setTextFormat(Qt::PlainText);  // no accelerator characters, no markup
  userText2->setWordWrap(true);
  userText2->setMinimumSize(kImageTitleWidth, kImageTitleHeight);
  userText2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = userText2->font();
  bold.setBold(true);
  userText2->setFont(bold);
  auto* titles = new QVBoxLayout;
  titles->addWidget(userText1);
  titles->addWidget(userText2);
  titles->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addLayout(titles, 1);
  layout->addLayout(top);

  lblConnect = new QLabel(QStringLiteral("Connect instrument to computer comm port."), central);
  lblConnect->setObjectName("lblConnect");
  lblConnect->setFont(bold);
  lblConnect->setWordWrap(true);
  // The instruction changes during a run and may take a second line; its
  // room is kept so the window does not grow under the person's eyes.
  lblConnect->setMinimumHeight(QFontMetrics(bold).lineSpacing() * kInstructionLinesKept);
  lblConnect->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(lblConnect);

  commLabel = new QLabel(QStringLiteral("Use computer comm port:"), central);
  commLabel->setObjectName("commLabel");
  commLabel->setWordWrap(true);
  layout->addWidget(commLabel);

  auto* combo = new PortComboBox(central);
  combo->onDropDown = [this] { cbCommPortDropDown(); };
  cbCommPort = combo;
  cbCommPort->setObjectName("cbCommPort");
  cbCommPort->setFont(bold);
  cbCommPort->setToolTip(QString::fromLatin1(wtext::kPortHint));
  // Device paths can be long: the list keeps the window's width and its
  // drop-down grows to show them whole.
  cbCommPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbCommPort->setMinimumContentsLength(1);
  connect(cbCommPort, &QComboBox::activated, this, [this](int index) { cbCommPortChange(index); });
  layout->addWidget(cbCommPort);

  Label1 = new QLabel(QStringLiteral("Status:"), central);
  Label1->setObjectName("Label1");
  Label1->setFont(bold);
  statusText = new QLabel(QStringLiteral("statusText"), central);
  statusText->setObjectName("statusText");
  statusText->setWordWrap(true);
  statusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  statusText->setMinimumHeight(statusText->fontMetrics().lineSpacing() * kStatusLinesKept);
  QSizePolicy keepRoom = statusText->sizePolicy();
  keepRoom.setRetainSizeWhenHidden(true);
  statusText->setSizePolicy(keepRoom);
  statusText->hide();
  auto* status = new QHBoxLayout;
  status->addWidget(Label1, 0, Qt::AlignTop);
  status->addWidget(statusText, 1);
  layout->addLayout(status);

  statusBar = new QProgressBar(central);
  statusBar->setObjectName("statusBar");
  statusBar->setRange(0, kBarMax);
  statusBar->setValue(0);
  statusBar->setTextVisible(false);
  layout->addWidget(statusBar);
  layout->addStretch();

  newSN = new QLabel(QStringLiteral("New Serial Number"), central);
  newSN->setObjectName("newSN");
  newSN->hide();
  newSNstr = new QLineEdit(central);
  newSNstr->setObjectName("newSNstr");
  newSNstr->setMaxLength(kNewSerialNumberMaxChars);
  newSNstr->hide();
  btnClose = new QPushButton(QStringLiteral("Close"), central);
  btnClose->setObjectName("btnClose");
  btnStart = new QPushButton(QStringLiteral("Start"), central);
  btnStart->setObjectName("btnStart");
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(newSN);
  buttons->addWidget(newSNstr);
  buttons->addStretch();
  buttons->addWidget(btnStart);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);

  // A main window has no default or cancel button of its own: Enter presses
  // the default button, Esc the Close button.
  SetDefaultButton(btnStart);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, [this] { PressDefaultButton(); });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (btnClose->isEnabled()) btnClose->click();
  });

  auto oneShot = [this](QTimer*& timer, int ms, const char* name, void (TfrmMain::*handler)()) {
    timer = new QTimer(this);
    timer->setObjectName(name);
    timer->setInterval(ms);
    connect(timer, &QTimer::timeout, this, handler);
  };
  oneShot(timerStart, kTimerStartMs, "timerStart", &TfrmMain::timerStartTimer);
  oneShot(timerConstructorErrors, kTimerConstructorErrorsMs, "timerConstructorErrors",
          &TfrmMain::timerConstructorErrorsTimer);
  oneShot(tWebCheck, kTimerWebCheckMs, "tWebCheck", &TfrmMain::tWebCheckTimer);
  oneShot(timerEraseWarn, kTimerEraseWarnMs, "timerEraseWarn", &TfrmMain::timerEraseWarnTimer);
}

void TfrmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  OpenFirmwareFile1 = file->addAction(QStringLiteral("&Open Firmware File..."));
  OpenFirmwareFile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenFirmwareFile1->setEnabled(false);
  connect(OpenFirmwareFile1, &QAction::triggered, this, [this] { OpenFirmwareFile1Click(); });
  UpdateFirmware1 = file->addAction(QStringLiteral("&Update Firmware"));
  UpdateFirmware1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(UpdateFirmware1, &QAction::triggered, this, [this] { UpdateFirmware1Click(); });
  DumpFirmwareImage1 = file->addAction(QStringLiteral("&Dump Firmware Image..."));
  DumpFirmwareImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  DumpFirmwareImage1->setVisible(false);
  connect(DumpFirmwareImage1, &QAction::triggered, this, [this] { DumpFirmwareImage1Click(); });
  DumpShortcut = new QAction(this);
  DumpShortcut->setObjectName("DumpShortcut");
  DumpShortcut->setShortcut(DumpFirmwareImage1->shortcut());
  addAction(DumpShortcut);
  connect(DumpShortcut, &QAction::triggered, this, [this] { DumpFirmwareImage1Click(); });
  RestoreSettings1 = file->addAction(QStringLiteral("&Restore Settings..."));
  RestoreSettings1->setVisible(false);
  connect(RestoreSettings1, &QAction::triggered, this, [this] { RestoreSettings1Click(); });
  file->addSeparator();
  Exit1 = file->addAction(QStringLiteral("&Exit"));
  Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });

  QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
  VerboseErrorFile1 = settings->addAction(QStringLiteral("&Verbose Error File"));
  VerboseErrorFile1->setCheckable(true);
  // The error file always records in detail.
  VerboseErrorFile1->setEnabled(false);
  ForceFindAllCommPorts1 = settings->addAction(QStringLiteral("Force Find All &Comm Ports"));
  ForceFindAllCommPorts1->setCheckable(true);
  connect(ForceFindAllCommPorts1, &QAction::triggered, this, [this] { ForceFindAllCommPorts1Click(); });
  DontEraseData1 = settings->addAction(QStringLiteral("&Don't Erase Data"));
  DontEraseData1->setCheckable(true);
  DontEraseData1->setVisible(false);
  connect(DontEraseData1, &QAction::triggered, this, [this] { DontEraseData1Click(); });
  PromptforSerialNumber1 = settings->addAction(QStringLiteral("&Replace Serial Number"));
  PromptforSerialNumber1->setCheckable(true);
  PromptforSerialNumber1->setVisible(false);
  connect(PromptforSerialNumber1, &QAction::triggered, this, [this] { PromptforSerialNumber1Click(); });
  FactorySeparator1 = settings->addSeparator();
  FactorySeparator1->setVisible(false);
  SetDigitalSensorTo1 = settings->addAction(QStringLiteral("Set Digital Sensor to:"));
  SetDigitalSensorTo1->setEnabled(false);
  SetDigitalSensorTo1->setVisible(false);
  for (const auto& item : kSensorTypeItems) {
    QAction* action = settings->addAction(QString::fromLatin1(item.caption));
    action->setCheckable(true);
    action->setData(item.type);
    action->setVisible(false);
    const SensorType type = item.type;
    connect(action, &QAction::triggered, this, [this, type] { SensorTypeClick(type); });
    sensorTypeItems.push_back(action);
  }

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  Help2 = help->addAction(QStringLiteral("&Help"));
  Help2->setShortcut(QKeySequence(Qt::Key_F1));
  SendFeedback1 = help->addAction(QStringLiteral("Send Feedback to Zorvane..."));
  connect(Help2, &QAction::triggered, this, [this] { Help2Click(); });
  connect(SendFeedback1, &QAction::triggered, this, [this] { SendFeedback1Click(); });
  CheckforUpdates1 = help->addAction(QStringLiteral("Check for Newer Firmware Version"));
  connect(CheckforUpdates1, &QAction::triggered, this, [this] { CheckforUpdates1Click(); });
  help->addSeparator();
  About1 = help->addAction(QStringLiteral("&About..."));
  connect(About1, &QAction::triggered, this, [this] { About1Click(); });

  runCommands_ = {OpenFirmwareFile1, RestoreSettings1, DontEraseData1, PromptforSerialNumber1};
  runCommands_.insert(runCommands_.end(), sensorTypeItems.begin(), sensorTypeItems.end());
}

std::string TfrmMain::Caption() const { return windowTitle().toStdString(); }

std::string TfrmMain::Fill(const char* pattern) const {
  return FillText(pattern, {{"{productName}", productName},
                            {"{caption}", Caption()},
                            {"{connectionName}", kConnectionName},
                            {"{commDeviceName}", kCommDeviceName}});
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TfrmMain::SelectSensorType(SensorType type) {
  for (QAction* item : sensorTypeItems) item->setChecked(item->data().toInt() == type);
  selectedSensorType = type;
  if (const char* path = GetSensorVersionFinderPath(type)) versionFinderPath = path;
  productName = GetSensorName(type);
  userText1->setText(Q(Fill(wtext::kUpdatesFirmwareTo)));
}

void TfrmMain::ScanArguments() {
  for (int i = 0; i < arguments_.size(); ++i) {
    const QString& a = arguments_[i];
    if (a == QLatin1String(kOptionFactory)) {
      factoryMode = repMode = true;
    } else if (a == QLatin1String(kOptionRep)) {
      repMode = true;
    } else if (a == QLatin1String(kOptionAddPort) && i + 1 < arguments_.size()) {
      addedPorts_.push_back(arguments_[++i].toStdString());
    }
  }
}

void TfrmMain::ReadSettings(bool* portRemembered) {
  QSettings stored(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  findAllComms = stored.contains(kKeyFindAllComms) && stored.value(kKeyFindAllComms).toInt() != 0;
  ForceFindAllCommPorts1->setChecked(findAllComms);
  // The error file always records in detail, whatever was stored.
  verboseLog = true;
  VerboseErrorFile1->setChecked(true);
  *portRemembered = stored.contains(kKeyCommPort);
  commPortName = *portRemembered ? stored.value(kKeyCommPort).toString().toStdString() : std::string();
}

void TfrmMain::FindDataFolder() {
  // The command line's own function: a run cut off in one program is
  // finished from the same snapshots by the other.
  dataFolder = DefaultDataFolder();
}

void TfrmMain::CreateEngineObjects() {
  run_ = std::make_unique<UpdateRun>(log_.get(), *this);
  userText2->setText(Q(run_->ImageTitle()));
}

void TfrmMain::FormShow() {
  SelectSensorType(kDefaultSensorType);
  setWindowTitle(Q(productName + kCaptionSuffix));
  About1->setText(Q(Fill(wtext::kAboutCaption)));

  ScanArguments();
  OpenFirmwareFile1->setEnabled(repMode);
  RestoreSettings1->setVisible(repMode);
  for (QAction* item : {DontEraseData1, PromptforSerialNumber1, FactorySeparator1, SetDigitalSensorTo1})
    item->setVisible(factoryMode);
  for (QAction* item : sensorTypeItems) item->setVisible(factoryMode);

  bool portRemembered = false;
  ReadSettings(&portRemembered);
  FindDataFolder();
  errorFilePath = QDir(Q(dataFolder)).filePath(windowTitle() + QString::fromLatin1(kErrorFileSuffix)).toStdString();
  log_ = std::make_unique<ZorvLog>(errorFilePath.c_str(), verboseLog ? kLogDetail : kLogError);

  CreateEngineObjects();
  web_ = new web::FeedbackDialog(this);
  FillPortListAtStart(portRemembered);

  userText1->setText(Q(Fill(wtext::kUpdatesFirmwareTo)));
  commLabel->setText(Q(Fill(wtext::kCommLabel)));
  lblConnect->setText(Q(Fill(wtext::kConnectDevice)));

  // The run's pauses and waits keep the window alive through this hook.
  SetDelayPumpHook(&PumpWindowEvents);

  if (kBuildErasesData && !repMode && !factoryMode) {
    timerEraseWarn->start();
  } else {
    tWebCheck->start();
  }
  if (run_->ConstructorResult() < 0) timerConstructorErrors->start();

  FitWindow();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void TfrmMain::FitWindow() {
  QWidget* central = centralWidget();
  central->layout()->activate();
  const int width = std::max(kClientWidth, central->minimumSizeHint().width());
  int height = central->layout()->hasHeightForWidth() ? central->layout()->totalHeightForWidth(width)
                                                      : central->sizeHint().height();
  // Never shrinks: a window that jumps between steps is harder to read.
  height = std::max({kClientHeight, height, fittedHeight_});
  fittedHeight_ = height;
  setFixedSize(width, height + menuBar()->sizeHint().height());
}

void TfrmMain::FormClose() {
  QSettings stored(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  stored.setValue(kKeyFindAllComms, findAllComms ? 1 : 0);
  stored.setValue(kKeyVerboseLog, verboseLog ? 1 : 0);
  stored.setValue(kKeyCommPort, Q(commPortName));
  stored.sync();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // The window's own Close command meets the same guard as Exit.
  if (updateRunning) {
    event->ignore();
    ShowQuitGuard();
    return;
  }
  if (run_) run_->Stop();
  FormClose();
  event->accept();
}

void TfrmMain::Exit1Click() {
  if (updateRunning) {
    ShowQuitGuard();
    return;
  }
  close();
}

void TfrmMain::ShowQuitGuard() {
  // Shown without a modal loop of its own: the request may arrive inside a
  // pump of the run, and a loop there would hold the loader's line until
  // the person answers. Whatever the answer, the run goes on.
  if (!quitGuard_) {
    quitGuard_ = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(wtext::kCapDontQuit),
                                 Q(Fill(wtext::kDontQuit)), QMessageBox::Ok, this);
    quitGuard_->setObjectName("quitGuard");
  }
  QApplication::beep();
  quitGuard_->open();
  quitGuard_->raise();
}

// Close is disabled during a run, so it never meets the guard.
void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::SetDefaultButton(QPushButton* button) {
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = button;
  if (button) button->setDefault(true);
}

void TfrmMain::PressDefaultButton() {
  if (defaultButton_ && defaultButton_->isEnabled() && defaultButton_->isVisible()) defaultButton_->click();
}

bool TfrmMain::RunUnderway() const { return updateRunning || (timerStart && timerStart->isActive()); }

void TfrmMain::btnStartClick() {
  if (RunUnderway()) return;
  // The run starts from the timer, so these are drawn disabled before it
  // holds the thread.
  btnStart->setEnabled(false);
  btnClose->setEnabled(false);
  UpdateFirmware1->setEnabled(false);
  cbCommPort->setEnabled(false);
  EnableRunCommands(false);
  timerStart->start();
}

void TfrmMain::UpdateFirmware1Click() { btnStartClick(); }

void TfrmMain::timerStartTimer() {
  timerStart->stop();
  cbCommPort->setEnabled(false);
  FillRunSettings();
  run_->Run();
}

void TfrmMain::FillRunSettings() {
  UpdateSettings& s = run_->settings;
  s.newSerialNumber = replaceSerialNumber ? newSNstr->text().trimmed().toStdString() : std::string();
  s.productName = productName;
  s.selectedSensorType = static_cast<std::uint32_t>(selectedSensorType);
  s.factoryMode = factoryMode;
  s.repMode = repMode;
  s.commPortName = commPortName;
  s.portDescription.clear();
  if (selectedPort >= 0 && static_cast<std::size_t>(selectedPort) < portEntries.size() &&
      portEntries[static_cast<std::size_t>(selectedPort)].name == commPortName) {
    s.portDescription = cbCommPort->itemText(selectedPort).toStdString();
  }
  s.dataFolder = dataFolder;
  s.caption = Caption();
}

void TfrmMain::timerConstructorErrorsTimer() {
  timerConstructorErrors->stop();
  run_->ReportConstructorError();
  close();
}

void TfrmMain::timerEraseWarnTimer() {
  timerEraseWarn->stop();
  run_->ErrorOK(Fill(wtext::kDataErase), wtext::kCapDataErase, MessageKind::Warning);
  tWebCheck->start();
}

void TfrmMain::tWebCheckTimer() {
  tWebCheck->stop();
  CheckVersion(true);
}

void TfrmMain::CheckforUpdates1Click() { CheckVersion(false); }

void TfrmMain::CheckVersion(bool quiet) {
  web::CheckForNewerVersion(*web_, static_cast<int>(updaterFirmwareVersion), versionFinderPath, quiet,
                            productName + kCaptionSuffix);
}

// Menus.

void TfrmMain::OpenFirmwareFile1Click() {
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
  if (r < 0) {
    run_->ErrorOK(FirmwareFileErrorText(r, path, Caption()), text::kCapFileError, MessageKind::Error);
    return;
  }
  // The run took the image's instrument name and version.
  const std::string typeName = run_->settings.productName;
  userText2->setText(Q(run_->ImageTitle()));
  userText1->setText(Q(FillText(wtext::kUpdatesFirmwareTo, {{"{productName}", typeName}})));
  commLabel->setText(Q(FillText(wtext::kCommLabelImage, {{"{typeName}", typeName}})));
  productName = typeName;
  lblConnect->setText(Q(Fill(wtext::kConnectProduct)));
  updaterFirmwareVersion = run_->settings.updaterFirmwareVersion;
  QApplication::beep();
  btnStart->setEnabled(true);
  UpdateFirmware1->setEnabled(true);
}

void TfrmMain::RestoreSettings1Click() {
  if (RunUnderway()) return;
  QFileDialog dialog(this, QString::fromLatin1(wtext::kRestoreDialogTitle), Q(dataFolder),
                     QString::fromLatin1(kSettingsFileFilter));
  dialog.setObjectName("restoreDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  FillRunSettings();
  // The person's own file stays: only snapshots the run made go.
  run_->RestoreSettings(dialog.selectedFiles().first().toStdString(), false);
}

void TfrmMain::DumpFirmwareImage1Click() {
  QFileDialog dialog(this, QString::fromLatin1(wtext::kSaveDialogTitle));
  dialog.setObjectName("saveDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromLatin1(kFirmwareFileSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const ResultCode r = run_->Host().BSLWriteTIFile(dialog.selectedFiles().first().toStdString().c_str());
  if (r < 0) {
    run_->ErrorOK(FillText(wtext::kDumpFailed, {{"{code}", std::to_string(r)}}), wtext::kCapError,
                  MessageKind::Warning);
  }
}

void TfrmMain::ForceFindAllCommPorts1Click() { findAllComms = ForceFindAllCommPorts1->isChecked(); }

void TfrmMain::DontEraseData1Click() {
  if (RunUnderway()) return;
  dontEraseData = DontEraseData1->isChecked();
}

void TfrmMain::PromptforSerialNumber1Click() {
  if (RunUnderway()) return;
  replaceSerialNumber = PromptforSerialNumber1->isChecked();
  newSN->setVisible(replaceSerialNumber);
  newSNstr->setVisible(replaceSerialNumber);
  if (replaceSerialNumber) newSNstr->setFocus();
}

std::string TfrmMain::HelpText() const {
  std::string text = Fill(wtext::kHelpIntro);
  if (kBuildErasesData) text += Fill(wtext::kHelpEraseWarning);
  return text + Fill(wtext::kHelpSteps) + wtext::kMakerContact;
}

void TfrmMain::SensorTypeClick(SensorType type) {
  if (RunUnderway()) return;
  SelectSensorType(type);
}

void TfrmMain::Help2Click() { run_->ErrorOK(HelpText(), wtext::kCapHelp, MessageKind::Custom); }

std::string TfrmMain::AboutText() const {
  // The program's own version is what its build was given; an empty one is
  // a build without it.
  const std::string engine = std::string(ZORV_VERSION_TEXT).empty() ? wtext::kUnknownVersion : ZORV_VERSION_TEXT;
  return FillText(wtext::kAboutText, {{"{engineVersion}", engine}, {"{protocolVersion}", kProtocolVersion}});
}

void TfrmMain::About1Click() {
  run_->ErrorOK(AboutText(), Fill(wtext::kAboutCaption), MessageKind::Information);
}

void TfrmMain::SendFeedback1Click() {
  web::FeedbackInfo info;
  info.appName = windowTitle();
  info.appVersion = userText2->text();
  info.defaultEmailTo = QString::fromLatin1(web::kSupportEmail);
  info.attachment1 = Q(errorFilePath);
  info.initialFolder = QCoreApplication::applicationDirPath();
  web::LaunchFeedback(*web_, info, log_.get(), Caption());
}

// Port list.

int TfrmMain::FillPortEntries() {
  portEntries.clear();
  for (const auto& path : addedPorts_) portEntries.push_back({path, {}});
  std::vector<PortListEntry> found;
  if (portSource_) {
    for (const auto& path : portSource_()) found.push_back({path, {}});
  } else {
    for (const auto& e : zorv::ListSerialPorts(findAllComms)) found.push_back({e.name.data(), zorv::PortDescription(e)});
  }
  for (auto& entry : found) {
    const bool listed = std::any_of(portEntries.begin(), portEntries.end(),
                                    [&](const PortListEntry& e) { return e.name == entry.name; });
    if (!listed) portEntries.push_back(std::move(entry));
  }
  if (portEntries.size() > kPortEntriesMax) portEntries.resize(kPortEntriesMax);
  return static_cast<int>(portEntries.size());
}

void TfrmMain::ShowPortEntries() {
  cbCommPort->clear();
  for (const auto& entry : portEntries) {
    const QString shown =
        entry.description.empty() ? Q(entry.name) : Q(entry.name) + QStringLiteral("  \u2014  ") + Q(entry.description);
    cbCommPort->addItem(shown);
  }
  if (portEntries.empty()) cbCommPort->addItem(QString::fromLatin1(wtext::kNoCommPorts));
  // The drop-down shows every entry whole, however narrow the window.
  QAbstractItemView* view = cbCommPort->view();
  view->setMinimumWidth(view->sizeHintForColumn(0) + view->verticalScrollBar()->sizeHint().width());
}

void TfrmMain::FillPortListAtStart(bool portRemembered) {
  const int count = FillPortEntries();
  ShowPortEntries();
  selectedPort = 0;
  if (portRemembered) {
    for (int i = 0; i < count; ++i) {
      if (portEntries[static_cast<std::size_t>(i)].name == commPortName) {
        selectedPort = i;
        break;
      }
    }
  }
  cbCommPort->setCurrentIndex(selectedPort);
  if (count > 0) {
    commPortName = portEntries[static_cast<std::size_t>(selectedPort)].name;
  } else {
    commPortName.clear();
    btnStart->setEnabled(false);
  }
}

void TfrmMain::cbCommPortDropDown() {
  const int count = FillPortEntries();
  ShowPortEntries();
  if (count > 0) cbCommPort->setCurrentIndex(selectedPort < cbCommPort->count() ? selectedPort : 0);
}

void TfrmMain::cbCommPortChange(int index) {
  if (index < 0) return;
  selectedPort = index;
  const std::size_t at = static_cast<std::size_t>(index);
  commPortName = at < portEntries.size() ? portEntries[at].name : std::string();
  if (!commPortName.empty()) btnStart->setEnabled(true);
}

// UpdateUI.

void TfrmMain::StatusStep(const std::string& text) {
  statusText->setText(Wrappable(text));
  statusText->show();
  FitWindow();
  PumpMessages();
}

void TfrmMain::HideStatus() { statusText->hide(); }

void TfrmMain::SetProgress(int value) { statusBar->setValue(value); }

void TfrmMain::SetConnectLabel(const std::string& text) { lblConnect->setText(Q(text)); }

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
void TfrmMain::SetRunning(bool running) {
  if (running) {
    updateRunning = true;
    btnStart->setEnabled(false);
    btnClose->setEnabled(false);
    UpdateFirmware1->setEnabled(false);
    cbCommPort->setEnabled(false);
    EnableRunCommands(false);
    if (!cursorBusy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    cursorBusy_ = true;
    return;
  }
  btnStart->setEnabled(true);
  btnClose->setEnabled(true);
  SetDefaultButton(btnClose);
  UpdateFirmware1->setEnabled(true);
  PromptforSerialNumber1->setChecked(false);
  replaceSerialNumber = false;
  newSNstr->hide();
  newSN->hide();
  newSNstr->clear();
  cbCommPort->setEnabled(true);
  if (cursorBusy_) QApplication::restoreOverrideCursor();
  cursorBusy_ = false;
  updateRunning = false;
  EnableRunCommands(true);
}

void TfrmMain::EnableRunCommands(bool idle) {
  for (QAction* item : runCommands_) item->setEnabled(idle);
  // Loading another image is for "-rep" and "-factory" only.
  OpenFirmwareFile1->setEnabled(idle && repMode);
}

void TfrmMain::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  QMessageBox box(IconFor(kind), Q(caption), Q(text), QMessageBox::Ok, this);
  box.setObjectName("ErrorOK");
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QApplication::beep();
  box.exec();
}

QuestionAnswer TfrmMain::Ask(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName("question");
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == box.button(QMessageBox::Ok) ? QuestionAnswer::OK : QuestionAnswer::Cancel;
}

int TfrmMain::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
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
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

void TfrmMain::Beep() { QApplication::beep(); }

void TfrmMain::PumpMessages() {
  repaint();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
