/*
 * Implements the main window's MainView on Qt Widgets. It builds the controls, menu actions and
 * timers from the shared control table into arrays indexed by Control and Timer. It passes every
 * click, shortcut, timer tick, port choice and port-list drop-down on to the MainPresenter. The
 * presenter drives the window back through the MainView methods: text, enabled, visible and
 * checked states, status, progress, port list, modal dialogs, timers, queued calls and window
 * size. The presenter is made before the controls are built, because building them already calls
 * it.
 */
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "FeedbackDialog.h"
#include "FileDialogs.h"
#include "RunNumbers.h"
#include "StoredValues.h"
#include "WindowConstants.h"

namespace zorv::window {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A path has no spaces to wrap at; a status line naming one may break after
// any separator instead of running out of the fixed window.
QString Wrappable(const std::string& text) {
  QString shown = Q(text);
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  return shown;
}

// Confirmation gets the question icon; Custom, and any value the switch does not list, get no
// icon.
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

// Object names by which tests and tools find the controls; empty: none.
const char* ObjectName(Control c) {
  switch (c) {
    case Control::ProductImage: return "productImage";
    case Control::PurposeLabel: return "purposeLabel";
    case Control::ImageTitleLabel: return "imageTitleLabel";
    case Control::InstructionLabel: return "instructionLabel";
    case Control::PortLabel: return "portLabel";
    case Control::PortList: return "portList";
    case Control::StatusCaption: return "statusCaption";
    case Control::StatusText: return "statusText";
    case Control::ProgressBar: return "progressBar";
    case Control::SerialNumberLabel: return "serialNumberLabel";
    case Control::SerialNumberEdit: return "serialNumberEdit";
    case Control::StartButton: return "startButton";
    case Control::CloseButton: return "closeButton";
    case Control::OpenFirmwareItem: return "openFirmwareAction";
    case Control::UpdateFirmwareItem: return "updateFirmwareAction";
    case Control::DumpImageItem: return "dumpImageAction";
    case Control::RestoreSettingsItem: return "restoreSettingsAction";
    case Control::HistoryItem: return "historyAction";
    case Control::DataFolderItem: return "dataFolderAction";
    case Control::ExitItem: return "exitAction";
    case Control::VerboseLogItem: return "verboseLogAction";
    case Control::FindAllPortsItem: return "findAllPortsAction";
    case Control::DontEraseDataItem: return "dontEraseDataAction";
    case Control::ReplaceSerialNumberItem: return "replaceSerialNumberAction";
    case Control::FactorySeparator: return "factorySeparator";
    case Control::SensorTypeHeading: return "sensorTypeHeading";
    case Control::HelpItem: return "helpAction";
    case Control::FeedbackItem: return "feedbackAction";
    case Control::CheckVersionItem: return "checkVersionAction";
    case Control::AboutItem: return "aboutAction";
    default: return "";
  }
}

// Menu::None never gets a QMenu in BuildMenus, so it has no name.
const char* MenuObjectName(Menu menu) {
  switch (menu) {
    case Menu::File: return "fileMenu";
    case Menu::Settings: return "settingsMenu";
    case Menu::Help: return "helpMenu";
    case Menu::None: break;
  }
  return "";
}

const char* TimerObjectName(Timer t) {
  switch (t) {
    case Timer::RunStart: return "runStartTimer";
    case Timer::SetupError: return "setupErrorTimer";
    case Timer::VersionCheck: return "versionCheckTimer";
    case Timer::EraseWarning: return "eraseWarningTimer";
  }
  return "";
}

// The list asks the window for a fresh enumeration each time it opens.
class PortComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onDropDown;
  // The callback runs before the base class opens the popup, so entries it puts into the list
  // appear in this same opening.
  void showPopup() override {
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
  }
};

// The product picture: drawn, so the program carries no image files.
QPixmap ProductPicture() {
  // The transparent fill keeps the corners outside the rounded rectangle see-through. The 3-pixel
  // inset leaves room for the 2-pixel outline, so the outline is not cut off at the picture's
  // edge.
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
  // The letters are a third of the picture's height.
  font.setPixelSize(kImageSize / 3);
  p.setFont(font);
  p.drawText(QRect(0, 0, kImageSize, kImageSize), Qt::AlignCenter, QStringLiteral("Z9"));
  return picture;
}

// The presenter takes the command-line arguments as std::string.
std::vector<std::string> StdStrings(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

MainWindow::MainWindow(QStringList arguments, QWidget* parent) : QMainWindow(parent) {
  // CustomizeWindowHint turns off the default buttons, so only the listed ones stay: title, system
  // menu and close, with no minimise or maximise. The last hint gives a fixed-size frame on
  // Windows.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The dialog must exist before the presenter, which is given the dialog's FeedbackPresenter.
  feedback_ = new FeedbackDialog(this);
  // The presenter comes before BuildControls, which asks it for the default button and connects
  // lambdas that call it.
  presenter_ =
      std::make_unique<MainPresenter>(*this, feedback_->Presenter(), &web::OpenStoredValues, StdStrings(arguments));
  BuildControls();
  BuildMenus();
  BuildTimers();
  // Only ever a folder of the local disk: the record's own.
  folderOpener = [](const QUrl& url) { return url.isLocalFile() && QDesktopServices::openUrl(url); };
}

MainWindow::~MainWindow() {
  // The presenter is destroyed first, before any other member and before QMainWindow deletes the
  // child widgets and timers it may still refer to.
  presenter_.reset();
}

void MainWindow::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  // The caption comes from the control's entry in the shared table.
  auto text = [](Control c) { return QString::fromUtf8(InfoOf(c).text); };
  // Storing the widget at its Control index lets WidgetOf find it, and lets the loop after the
  // layout apply the table's defaults to it.
  auto label = [&](Control c) {
    auto* l = new QLabel(text(c), central);
    widgets_[static_cast<std::size_t>(c)] = l;
    return l;
  };

  auto* productImage = label(Control::ProductImage);
  productImage->setFixedSize(kImageSize, kImageSize);
  productImage->setPixmap(ProductPicture());
  QLabel* purposeLabel = label(Control::PurposeLabel);
  purposeLabel->setWordWrap(true);
  QLabel* imageTitleLabel = label(Control::ImageTitleLabel);
  imageTitleLabel->setTextFormat(Qt::PlainText);  // no accelerator characters, no markup
  imageTitleLabel->setWordWrap(true);
  // The minimum size keeps room for a long, wrapped title, so the window does not resize when the
  // title changes.
  imageTitleLabel->setMinimumSize(kImageTitleWidth, kImageTitleHeight);
  imageTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = imageTitleLabel->font();
  bold.setBold(true);
  imageTitleLabel->setFont(bold);
  auto* titles = new QVBoxLayout;
  titles->addWidget(purposeLabel);
  titles->addWidget(imageTitleLabel);
  titles->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(productImage, 0, Qt::AlignTop);
  top->addLayout(titles, 1);
  layout->addLayout(top);

  QLabel* instructionLabel = label(Control::InstructionLabel);
  instructionLabel->setFont(bold);
  instructionLabel->setWordWrap(true);
  // The instruction changes during a run and may take a second line; its
  // room is kept so the window does not grow under the person's eyes.
  instructionLabel->setMinimumHeight(QFontMetrics(bold).lineSpacing() * kInstructionLinesKept);
  instructionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(instructionLabel);

  QLabel* portLabel = label(Control::PortLabel);
  portLabel->setWordWrap(true);
  layout->addWidget(portLabel);

  auto* combo = new PortComboBox(central);
  // Each drop-down asks the presenter first, so it can enumerate the ports again.
  combo->onDropDown = [this] { presenter_->OnPortListOpening(); };
  portList_ = combo;
  widgets_[static_cast<std::size_t>(Control::PortList)] = portList_;
  portList_->setFont(bold);
  portList_->setToolTip(text(Control::PortList));
  // Device paths can be long: the list keeps the window's width and its
  // drop-down grows to show them whole.
  portList_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // A minimum of one character means the layout sets the box's width, not its longest entry.
  portList_->setMinimumContentsLength(1);
  // activated fires only on the person's choice, not on setCurrentIndex in FillPortList, so the
  // presenter hears only real choices.
  connect(portList_, &QComboBox::activated, this, [this](int index) { presenter_->OnPortChosen(index); });
  layout->addWidget(portList_);

  QLabel* statusCaption = label(Control::StatusCaption);
  statusCaption->setFont(bold);
  statusText_ = label(Control::StatusText);
  statusText_->setWordWrap(true);
  statusText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The status keeps room for kStatusLinesKept lines even while its text is short.
  statusText_->setMinimumHeight(statusText_->fontMetrics().lineSpacing() * kStatusLinesKept);
  QSizePolicy keepRoom = statusText_->sizePolicy();
  // The status row keeps its space while hidden, so the controls below do not move when ShowStatus
  // shows it again.
  keepRoom.setRetainSizeWhenHidden(true);
  statusText_->setSizePolicy(keepRoom);
  auto* status = new QHBoxLayout;
  status->addWidget(statusCaption, 0, Qt::AlignTop);
  status->addWidget(statusText_, 1);
  layout->addLayout(status);

  progressBar_ = new QProgressBar(central);
  widgets_[static_cast<std::size_t>(Control::ProgressBar)] = progressBar_;
  // The presenter gives SetBar its values on the 0..kBarMax scale.
  progressBar_->setRange(0, kBarMax);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  layout->addWidget(progressBar_);
  layout->addStretch();

  QLabel* serialNumberLabel = label(Control::SerialNumberLabel);
  serialNumberEdit_ = new QLineEdit(central);
  widgets_[static_cast<std::size_t>(Control::SerialNumberEdit)] = serialNumberEdit_;
  serialNumberEdit_->setMaxLength(kNewSerialNumberMaxChars);
  auto button = [&](Control c) {
    auto* b = new QPushButton(text(c), central);
    widgets_[static_cast<std::size_t>(c)] = b;
    // Each button captures its own Control, so every click reaches OnCommand as that control.
    connect(b, &QPushButton::clicked, this, [this, c] { presenter_->OnCommand(c); });
    return b;
  };
  // Close is created before Start, so by Qt's default creation-order tab chain, Tab reaches Close
  // first even though Start sits to its left.
  QPushButton* closeButton = button(Control::CloseButton);
  QPushButton* startButton = button(Control::StartButton);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(serialNumberLabel);
  buttons->addWidget(serialNumberEdit_);
  buttons->addStretch();
  buttons->addWidget(startButton);
  buttons->addWidget(closeButton);
  layout->addLayout(buttons);

  // Slots with no widget (menu items, which live in actions_, and the window itself) are skipped.
  // Each remaining widget gets its table defaults for object name, enabled state and visibility.
  for (std::size_t i = 0; i < widgets_.size(); ++i) {
    QWidget* w = widgets_[i];
    if (!w) continue;
    const ControlInfo& info = InfoOf(static_cast<Control>(i));
    w->setObjectName(ObjectName(info.control));
    w->setEnabled(info.enabled);
    if (!info.visible) w->hide();
  }
  // This must come after the loop above, because SetDefaultButton looks the button up in widgets_.
  SetDefaultButton(presenter_->DefaultButton());

  // Enter and Esc are the presenter's to interpret.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, this, [this] { presenter_->OnEnter(); });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { presenter_->OnEscape(); });
}

void MainWindow::BuildMenus() {
  // The array is indexed by the Menu value. Only File, Settings and Help get a QMenu; the other
  // slots stay null.
  QMenu* menus[] = {nullptr, nullptr, nullptr, nullptr};
  for (Menu m : {Menu::File, Menu::Settings, Menu::Help}) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(MenuTitle(m)));
    menu->setObjectName(MenuObjectName(m));
    menus[static_cast<int>(m)] = menu;
  }
  const auto& choices = SensorTypeChoices();
  for (const ControlInfo& info : ControlTable()) {
    // Only menu items and separators become actions; the other kinds of table entry were built as
    // widgets in BuildControls.
    if (info.kind != ControlKind::MenuItem && info.kind != ControlKind::MenuSeparator) continue;
    QMenu* menu = menus[static_cast<int>(info.menu)];
    const Control c = info.control;
    // Separators are kept in actions_ as well, so SetVisible can hide one, such as the factory
    // separator.
    QAction* action =
        info.kind == ControlKind::MenuSeparator ? menu->addSeparator() : menu->addAction(QString::fromUtf8(info.text));
    actions_[static_cast<std::size_t>(c)] = action;
    // A sensor-type item is named and tagged by its type, so type 3 becomes "sensorType3" with
    // data 3.
    if (const int index = SensorTypeIndex(c); index >= 0) {
      const SensorType type = choices[static_cast<std::size_t>(index)].type;
      action->setObjectName(QStringLiteral("sensorType%1").arg(type));
      action->setData(type);
    } else {
      action->setObjectName(ObjectName(c));
    }
    // An empty shortcut string means the item has none. PortableText reads the table's text the
    // same way on every platform.
    if (*info.shortcut)
      action->setShortcut(QKeySequence::fromString(QString::fromLatin1(info.shortcut), QKeySequence::PortableText));
    action->setCheckable(info.checkable);
    action->setChecked(info.checked);
    action->setEnabled(info.enabled);
    action->setVisible(info.visible);
    // Separators are never connected; items all go through OnCommand with their own Control.
    if (info.kind == ControlKind::MenuItem)
      connect(action, &QAction::triggered, this, [this, c] { presenter_->OnCommand(c); });
  }
  // A hidden item's own shortcut never fires; this action carries it.
  auto* dumpShortcut = new QAction(this);
  dumpShortcut->setObjectName("dumpShortcut");
  // This copies the shortcut from the Dump Image action the loop made, so it must run after the
  // loop.
  dumpShortcut->setShortcut(ActionOf(Control::DumpImageItem)->shortcut());
  addAction(dumpShortcut);
  connect(dumpShortcut, &QAction::triggered, this, [this] { presenter_->OnCommand(Control::DumpImageItem); });
}

void MainWindow::BuildTimers() {
  // QTimer repeats by default, so OnTimer keeps arriving at each interval until StopTimer is
  // called.
  for (Timer t : {Timer::RunStart, Timer::SetupError, Timer::VersionCheck, Timer::EraseWarning}) {
    auto* timer = new QTimer(this);
    timer->setObjectName(TimerObjectName(t));
    connect(timer, &QTimer::timeout, this, [this, t] { presenter_->OnTimer(t); });
    timers_[static_cast<std::size_t>(t)] = timer;
  }
}

QPushButton* MainWindow::DefaultButton() const { return defaultButton_; }

// The first show runs OnFirstShow once, then centres the window on the available screen area using
// the size the window has after that call.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  presenter_->OnFirstShow();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The presenter decides; an ignored event leaves the window open.
  if (presenter_->OnCloseRequest()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// MainView.

void MainWindow::SetText(Control control, const std::string& text) {
  const QString t = Q(text);
  // Actions are checked before widgets, because menu items have no widget. A control that matches
  // none of these kinds drops the text.
  if (control == Control::Window) {
    setWindowTitle(t);
  } else if (QAction* action = ActionOf(control)) {
    action->setText(t);
  } else if (auto* label = qobject_cast<QLabel*>(WidgetOf(control))) {
    label->setText(t);
  } else if (auto* edit = qobject_cast<QLineEdit*>(WidgetOf(control))) {
    edit->setText(t);
  } else if (auto* button = qobject_cast<QPushButton*>(WidgetOf(control))) {
    button->setText(t);
  }
}

std::string MainWindow::Text(Control control) const {
  // Only line edits give text back; any other control gives an empty string.
  if (auto* edit = qobject_cast<QLineEdit*>(WidgetOf(control))) return edit->text().toStdString();
  return {};
}

// Actions are checked first, because menu controls live only in actions_.
void MainWindow::SetEnabled(Control control, bool enabled) {
  if (QAction* action = ActionOf(control)) {
    action->setEnabled(enabled);
  } else if (QWidget* w = WidgetOf(control)) {
    w->setEnabled(enabled);
  }
}

void MainWindow::SetVisible(Control control, bool visible) {
  if (QAction* action = ActionOf(control)) {
    action->setVisible(visible);
  } else if (QWidget* w = WidgetOf(control)) {
    w->setVisible(visible);
  }
}

// Only menu actions can be checked; other controls ignore this.
void MainWindow::SetChecked(Control control, bool checked) {
  if (QAction* action = ActionOf(control)) action->setChecked(checked);
}

void MainWindow::ShowStatus(const std::string& text) {
  // show() undoes any earlier hide. Because the room is kept while hidden, nothing else in the
  // window moves.
  statusText_->setText(Wrappable(text));
  statusText_->show();
}

void MainWindow::SetBar(int value) { progressBar_->setValue(value); }

void MainWindow::FillPortList(const std::vector<std::string>& items, int selected) {
  // The list is cleared and refilled; a selected value of -1 leaves no entry current.
  portList_->clear();
  for (const std::string& item : items) portList_->addItem(Q(item));
  portList_->setCurrentIndex(selected);
  // The drop-down shows every entry whole, however narrow the window.
  QAbstractItemView* view = portList_->view();
  // The popup is as wide as its widest entry plus a scrollbar, so a long path is shown whole while
  // the closed box keeps the window's width.
  view->setMinimumWidth(view->sizeHintForColumn(0) + view->verticalScrollBar()->sizeHint().width());
}

void MainWindow::SetDefaultButton(Control button) {
  // Only one button is the default at a time. A control that is not a push button leaves no
  // default at all.
  if (defaultButton_) defaultButton_->setDefault(false);
  defaultButton_ = qobject_cast<QPushButton*>(WidgetOf(button));
  if (defaultButton_) defaultButton_->setDefault(true);
}

void MainWindow::Focus(Control control) {
  if (QWidget* w = WidgetOf(control)) w->setFocus();
}

void MainWindow::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  // Every kind of message uses the object name "ErrorOK" and runs modally until it is closed.
  QMessageBox box(IconFor(kind), Q(caption), Q(text), QMessageBox::Ok, this);
  box.setObjectName("ErrorOK");
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}

QuestionAnswer MainWindow::Ask(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName("question");
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  // Esc maps to Cancel, and any way of closing the box other than OK counts as Cancel.
  return box.clickedButton() == box.button(QMessageBox::Ok) ? QuestionAnswer::OK : QuestionAnswer::Cancel;
}

int MainWindow::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
  // With no choices, no dialog is shown; -1 also means cancelled.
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
  // The first row is preselected, so accepting without a click still returns a valid index.
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A double-click makes that row current and accepts it.
  connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

bool MainWindow::ChooseFile(const web::FileDialogRequest& request, std::string* path) {
  return RunFileDialog(this, request, path);
}

void MainWindow::ShowHistory(const HistoryTable& table) {
  QDialog dialog(this);
  dialog.setObjectName("historyDialog");
  dialog.setWindowTitle(Q(table.caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* note = new QLabel(Q(table.note), &dialog);
  note->setObjectName("historyNote");
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(note);
  // Cells past the column count are left out in the loop below, and a short row leaves its last
  // cells empty.
  auto* grid = new QTableWidget(static_cast<int>(table.rows.size()), static_cast<int>(table.columns.size()), &dialog);
  grid->setObjectName("historyTable");
  // A caption of several words takes two lines, so that a column is as
  // wide as its values rather than its caption.
  QStringList captions;
  for (const std::string& c : table.columns) {
    QString caption = Q(c);
    // The break goes at the space nearest the middle, and a tie goes to the earlier one. For
    // "Serial number" (13 characters), middle is 6, and before and after are both 6, so it becomes
    // "Serial\nnumber". A caption with no space gives -1 for both and is left on one line.
    const int middle = static_cast<int>(caption.size() / 2);
    const int before = static_cast<int>(caption.lastIndexOf(QLatin1Char(' '), middle));
    const int after = static_cast<int>(caption.indexOf(QLatin1Char(' '), middle));
    const int at = before < 0 ? after : after < 0 || middle - before <= after - middle ? before : after;
    if (at > 0) caption[at] = QLatin1Char('\n');
    captions << caption;
  }
  grid->setHorizontalHeaderLabels(captions);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setWordWrap(false);
  grid->verticalHeader()->hide();
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    for (std::size_t c = 0; c < row.size() && c < table.columns.size(); ++c)
      grid->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(Q(row[c])));
  }
  grid->resizeColumnsToContents();
  // An empty history hides the grid and shows only the note.
  grid->setHidden(table.rows.empty());
  layout->addWidget(grid, 1);
  auto* buttons = new QDialogButtonBox(&dialog);
  auto* openFolder = buttons->addButton(tr("Open &Folder"), QDialogButtonBox::ActionRole);
  openFolder->setObjectName("openFolderButton");
  // With no folder, the button stays disabled.
  openFolder->setEnabled(!table.folder.empty());
  auto* close = buttons->addButton(QDialogButtonBox::Close);
  close->setObjectName("closeHistoryButton");
  close->setDefault(true);
  const QUrl folder = QUrl::fromLocalFile(Q(table.folder));
  // The folder is copied into the lambda and opened through folderOpener, which accepts only local
  // files.
  connect(openFolder, &QPushButton::clicked, &dialog, [this, folder] {
    if (folderOpener) folderOpener(folder);
  });
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // As wide as the columns need, within most of the screen; the table
  // scrolls beyond that.
  int width = grid->verticalScrollBar()->sizeHint().width() + 2 * grid->frameWidth();
  for (int c = 0; c < grid->columnCount(); ++c) width += grid->columnWidth(c);
  int height = grid->horizontalHeader()->sizeHint().height() + 2 * grid->frameWidth() +
               grid->horizontalScrollBar()->sizeHint().height();
  // The height fits at most kHistoryRowsShown rows; more rows scroll.
  for (int r = 0; r < std::min(grid->rowCount(), kHistoryRowsShown); ++r) height += grid->rowHeight(r);
  grid->setMinimumHeight(table.rows.empty() ? 0 : height);
  // Without a screen, a 1024x768 area is assumed.
  const QRect screenArea = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const QMargins m = layout->contentsMargins();
  dialog.resize(std::min(std::max(width, kHistoryMinWidth) + m.left() + m.right(), screenArea.width() * 9 / 10),
                dialog.minimumSizeHint().height());
  dialog.exec();
}

void MainWindow::ShowQuitGuard(const std::string& text, const std::string& caption) {
  // One box is made and reused; a later call only replaces its caption and text.
  if (!quitGuard_) {
    quitGuard_ = new QMessageBox(QMessageBox::Warning, Q(caption), Q(text), QMessageBox::Ok, this);
    quitGuard_->setObjectName("quitGuard");
  } else {
    quitGuard_->setWindowTitle(Q(caption));
    quitGuard_->setText(Q(text));
  }
  // open() is window-modal and returns at once, so the caller goes on while the box is showing.
  quitGuard_->open();
  // This brings an already open box to the front.
  quitGuard_->raise();
}

void MainWindow::StartTimer(Timer timer, int ms) {
  QTimer* t = timers_[static_cast<std::size_t>(timer)];
  t->setInterval(ms);
  // start() restarts a timer that is already running, with the new interval.
  t->start();
}

void MainWindow::StopTimer(Timer timer) { timers_[static_cast<std::size_t>(timer)]->stop(); }

// Qt has one sound for every kind.
void MainWindow::Beep(MessageKind) { QApplication::beep(); }

void MainWindow::SetBusyCursor(bool busy) { busyCursor_.Set(busy); }

void MainWindow::CloseWindow() { close(); }

// Queued calls to one object from one thread are delivered in the order
// they were posted, by whichever event loop runs: the application's or a
// modal box's. Gone with the window: a call still queued then is dropped.
void MainWindow::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void MainWindow::FitWindow() {
  QWidget* central = centralWidget();
  // Activating the layout first makes the size hints reflect the latest text changes before
  // anything is measured.
  central->layout()->activate();
  const int width = std::max(kClientWidth, central->minimumSizeHint().width());
  // A layout with height-for-width, such as one holding wrapped labels, is measured at the chosen
  // width, so the number of wrapped lines matches what will be shown.
  int height = central->layout()->hasHeightForWidth() ? central->layout()->totalHeightForWidth(width)
                                                      : central->sizeHint().height();
  // Never shrinks: a window that jumps between steps is harder to read.
  height = std::max({kClientHeight, height, fittedHeight_});
  // Remembered, so a later, shorter step keeps this height.
  fittedHeight_ = height;
  // The fixed size is for the whole QMainWindow, so the menu bar's height is added to the
  // content's.
  setFixedSize(width, height + menuBar()->sizeHint().height());
}

}  // namespace zorv::window
