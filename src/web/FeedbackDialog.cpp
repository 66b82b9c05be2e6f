/*
 * Builds the feedback form as a Qt dialog, checks what was typed, keeps the contact fields in
 * QSettings and posts everything as a multipart form through its WebClient. OpenForm tests the
 * connection before showing the dialog, and each show from code reloads the fields through
 * ResetFields, which reads the info_ given by SetInfo. The Send button runs OnSend, which
 * validates, stores and calls PostForm, whose result picks the closing message. Client progress
 * callbacks set uploading_ and drive the bar, and closing or rejecting the dialog uses that state
 * to abort a running upload.
 */
#include "FeedbackDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QVBoxLayout>

#include "LogFile.h"

namespace zorv::web {
namespace {

// One row per feedback kind, in combo-box order: entry is the list text, kind names the feedback
// in the mail subject and messages, and label heads the description box.
struct FeedbackType {
  const char* entry;
  const char* kind;
  const char* label;
};
constexpr FeedbackType kFeedbackTypes[] = {
    {"General Feedback", "General Feedback", "Please describe the feedback below"},
    {"Feature Suggestion", "Feature Suggestion", "Please describe the feature suggestion below"},
    {"Bug Report", "Bug Report", "Please describe the bug or issue below"},
    {"Other", "Other Feedback", "Please describe the other feedback below"},
};
// Order matters: kRespondNone and kRespondEmail below are indices into this list and into
// respondViaList_.
constexpr const char* kRespondVia[] = {"No response necessary", "Email", "Telephone (morning is best)",
                                       "Telephone (mid day is best)", "Telephone (afternoon is best)"};
constexpr int kRespondNone = 0;
constexpr int kRespondEmail = 1;
constexpr const char* kUnknownRespondVia = "Unknown RespondVia";

// A fresh QSettings on each call, over the same organization and form application, so ResetFields
// reads the store that OnSend writes.
QSettings FormSettings() {
  return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kFormSettingsApplication));
}

QString L(const char* text) { return QString::fromLatin1(text); }

// Adds one text part; the value goes as UTF-8 and the name is quoted in the Content-Disposition
// header.
void AddField(QHttpMultiPart* form, const char* name, const QString& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(L(name)));
  part.setBody(value.toUtf8());
  form->append(part);
}

// False with *error set when the file cannot be read.
bool AddFile(QHttpMultiPart* form, const QString& path, QString* error) {
  // Parented to the form so deleting the form frees the file too; a file that fails to open is
  // deleted at once, leaving the form unchanged.
  auto* file = new QFile(path, form);
  if (!file->open(QIODevice::ReadOnly)) {
    *error = file->errorString();
    delete file;
    return false;
  }
  const QString name = QFileInfo(path).fileName();
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentTypeHeader, QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name());
  // One %1 serves both, so the part's name and its filename are the file's name, e.g.
  // name="log.txt"; filename="log.txt".
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"%1\"; filename=\"%1\"").arg(name));
  part.setBodyDevice(file);
  form->append(part);
  return true;
}

}  // namespace

QString ComputerInformation() {
  // The name and the kernel's version stand where a Windows system gives its
  // name and version numbers.
  return QSysInfo::prettyProductName() + QStringLiteral(" (Version ") + QSysInfo::kernelVersion() +
         QStringLiteral(")");
}

// Lays out captions and fields in a two-column grid and wires the widgets and the client's
// callbacks to this dialog; the client is a child of the dialog.
FeedbackDialog::FeedbackDialog(QWidget* mainWindow)
    : QDialog(mainWindow), mainWindow_(mainWindow), client_(new WebClient(this)) {
  setObjectName("feedbackDialog");
  setWindowTitle(L(wtext::kFormCaption));
  setModal(false);
  auto* layout = new QGridLayout(this);
  // Puts the caption at row and its field at row + 1, which is why the labelled rows below step by
  // two.
  auto labelled = [&](int row, int column, const char* caption, QWidget* field) {
    layout->addWidget(new QLabel(L(caption), this), row, column);
    layout->addWidget(field, row + 1, column);
  };
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("nameEdit");
  companyEdit_ = new QLineEdit(this);
  companyEdit_->setObjectName("companyEdit");
  emailEdit_ = new QLineEdit(this);
  emailEdit_->setObjectName("emailEdit");
  telephoneEdit_ = new QLineEdit(this);
  telephoneEdit_->setObjectName("telephoneEdit");
  kindList_ = new QComboBox(this);
  kindList_->setObjectName("kindList");
  for (const auto& t : kFeedbackTypes) kindList_->addItem(L(t.entry));
  respondViaList_ = new QComboBox(this);
  respondViaList_->setObjectName("respondViaList");
  for (const char* r : kRespondVia) respondViaList_->addItem(L(r));
  labelled(0, 0, "Name (required)", nameEdit_);
  labelled(0, 1, "Company Name", companyEdit_);
  labelled(2, 0, "Email Address", emailEdit_);
  labelled(2, 1, "Telephone (include area code)", telephoneEdit_);
  labelled(4, 0, "Type of feedback", kindList_);
  labelled(4, 1, "Please respond via", respondViaList_);
  descriptionLabel_ = new QLabel(this);
  descriptionLabel_->setObjectName("descriptionLabel");
  layout->addWidget(descriptionLabel_, 6, 0, 1, 2);
  descriptionEdit_ = new QPlainTextEdit(this);
  descriptionEdit_->setObjectName("descriptionEdit");
  descriptionEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(descriptionEdit_, 7, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Send the following file (file size can be up to 8 MB):"), this), 8, 0, 1, 2);
  sendFileEdit_ = new QLineEdit(this);
  sendFileEdit_->setObjectName("sendFileEdit");
  // Read-only so only the file chooser fills it, keeping the shown name and sendFilePath_ in step.
  sendFileEdit_->setReadOnly(true);
  chooseFileButton_ = new QPushButton(QStringLiteral("..."), this);
  chooseFileButton_->setObjectName("chooseFileButton");
  chooseFileButton_->setMaximumWidth(chooseFileButton_->fontMetrics().horizontalAdvance(QStringLiteral("....")) * 2);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(sendFileEdit_, 1);
  fileRow->addWidget(chooseFileButton_);
  layout->addLayout(fileRow, 9, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Send the feedback to my Zorvane Representative's email address:"), this),
                    10, 0, 1, 2);
  emailToEdit_ = new QLineEdit(this);
  emailToEdit_->setObjectName("emailToEdit");
  layout->addWidget(emailToEdit_, 11, 0, 1, 2);
  uploadBar_ = new QProgressBar(this);
  uploadBar_->setObjectName("uploadBar");
  uploadBar_->hide();
  layout->addWidget(uploadBar_, 12, 0, 1, 2);
  sendButton_ = new QPushButton(QStringLiteral("Send"), this);
  sendButton_->setObjectName("sendButton");
  sendButton_->setDefault(true);
  layout->addWidget(sendButton_, 13, 1, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed single border

  connect(kindList_, &QComboBox::currentIndexChanged, this, [this](int i) { OnKindChosen(i); });
  // Cuts pasted or typed text back to kDescriptionMaxChars and puts the cursor at its end;
  // setPlainText fires this handler once more, which then finds the text within the limit and
  // stops.
  connect(descriptionEdit_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = descriptionEdit_->toPlainText();
    if (text.size() > kDescriptionMaxChars) {
      descriptionEdit_->setPlainText(text.left(kDescriptionMaxChars));
      descriptionEdit_->moveCursor(QTextCursor::End);
    }
  });
  connect(chooseFileButton_, &QPushButton::clicked, this, [this] { OnChooseFile(); });
  connect(sendButton_, &QPushButton::clicked, this, [this] { OnSend(); });
  client_->onUploadProgress = [this](qint64 sent, qint64 total) { UploadProgress(sent, total); };
  // The request's own event loop keeps the windows going; a nested
  // processEvents() inside a progress signal stalls Qt's upload.
  client_->onDownloadProgress = [this](qint64 done, qint64 total) {
    // A fully received answer means the upload is over, so uploading_ is cleared even when no
    // upload report reached sent >= total.
    if (total > 0 && done >= total) uploading_ = false;
  };
  // Hands the address to the desktop's default handler and passes on its result.
  browser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// Maps the kind to an icon, beeps and blocks until the box is closed; with only an OK button the
// result is always false.
bool FeedbackDialog::ShowWebMessage(const QString& text, const QString& title, bool yesNo, WebMessageKind kind) {
  const QMessageBox::Icon icon = kind == WebMessageKind::Error     ? QMessageBox::Critical
                                 : kind == WebMessageKind::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
  QMessageBox box(icon, title, text, yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  mainWindow_ ? mainWindow_ : this);
  box.setObjectName("ShowWebMessage");
  QApplication::beep();
  return box.exec() == QMessageBox::Yes;
}

bool FeedbackDialog::OpenInBrowser(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  return browser && browser(url);
}

bool FeedbackDialog::OpenForm() {
  QByteArray body;
  QString error;
  // The body is not used; only whether the connection test succeeded matters.
  if (!client_->Get(At(FeedbackServer(), L(kFeedbackConnectionTestPath)), &body, &error)) {
    QString text = QString::fromLatin1(wtext::kInternetError).replace(QLatin1String("{site}"), L(kMakerWebSiteHost));
    if (!error.isEmpty()) text += L(wtext::kErrorSuffix) + error;
    ShowWebMessage(text, L(wtext::kCapInternet), false, WebMessageKind::Error);
    return false;
  }
  // show() on a form already visible sends no show event, so typed text is kept; raise and
  // activateWindow bring the form to the front.
  show();
  raise();
  activateWindow();
  return true;
}

// Only shows from code reload the fields; a spontaneous one, sent by the window system, keeps
// them.
void FeedbackDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) ResetFields();
  // Centres the dialog on the main window: with that window's centre at (500, 400) and this rect's
  // centre at (200, 150), the dialog moves to (300, 250).
  if (mainWindow_) move(mainWindow_->geometry().center() - rect().center());
}

// Stored values come first, and the registered name and company then overwrite them, so
// registration wins whenever it is set.
void FeedbackDialog::ResetFields() {
  QSettings stored = FormSettings();
  nameEdit_->setText(stored.value(kKeyName).toString());
  companyEdit_->setText(stored.value(kKeyCompany).toString());
  telephoneEdit_->setText(stored.value(kKeyPhone).toString());
  emailEdit_->setText(stored.value(kKeyEmail).toString());
  const QString emailTo = stored.value(kKeyEmailTo).toString();
  if (!info_.registeredName.isEmpty()) nameEdit_->setText(info_.registeredName);
  if (!info_.registeredCompany.isEmpty()) companyEdit_->setText(info_.registeredCompany);
  if (info_.appName.isEmpty()) info_.appName = QApplication::applicationDisplayName();
  emailToEdit_->setText(emailTo);
  sendFileEdit_->clear();
  sendFilePath_.clear();
  descriptionEdit_->clear();
  respondViaList_->setCurrentIndex(kRespondEmail);
  kindList_->setCurrentIndex(0);
  // Called directly because setCurrentIndex(0) emits no signal when index 0 is already current,
  // and the kind and caption must still be reset.
  OnKindChosen(0);
  uploadBar_->hide();
  uploading_ = false;
}

// An index outside the table, such as -1 from an empty list, falls back to the first kind.
void FeedbackDialog::OnKindChosen(int index) {
  const FeedbackType& t = index >= 0 && index < static_cast<int>(std::size(kFeedbackTypes)) ? kFeedbackTypes[index]
                                                                                            : kFeedbackTypes[0];
  feedbackKind_ = L(t.kind);
  descriptionLabel_->setText(L(t.label));
}

void FeedbackDialog::OnChooseFile() {
  // The old choice goes first, so cancelling the dialog leaves no file chosen.
  sendFileEdit_->clear();
  sendFilePath_.clear();
  QFileDialog dialog(this, L(wtext::kFileDialogTitle), info_.initialFolder, QStringLiteral("Any File Type (*)"));
  dialog.setObjectName("sendFileDialog");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ChooseSendFile(dialog.selectedFiles().first());
}

// A path QFileInfo cannot find has size 0 and so passes; reading it at send time reports what is
// wrong. A file of exactly kSendFileMaxBytes passes.
bool FeedbackDialog::ChooseSendFile(const QString& path) {
  sendFileEdit_->clear();
  sendFilePath_.clear();
  const QFileInfo file(path);
  if (file.size() <= kSendFileMaxBytes) {
    sendFileEdit_->setText(file.fileName());
    sendFilePath_ = file.absoluteFilePath();
    return true;
  }
  const QString text = QString::fromLatin1(wtext::kFileTooBig)
                           .replace(QLatin1String("{name}"), file.fileName())
                           .replace(QLatin1String("{size}"), QString::number(file.size() / kBytesPerMegabyte, 'f', 1));
  ShowWebMessage(text, L(wtext::kCapFileSize), false, WebMessageKind::Error);
  return false;
}

void FeedbackDialog::OnSend() {
  lastErrorText_.clear();
  auto refuse = [this](const QString& text, const char* title, QWidget* field) {
    ShowWebMessage(text, L(title), false, WebMessageKind::Warning);
    field->setFocus();
  };
  // Checks run in order and only the first failure is shown, with the focus moved to the field to
  // change.
  if (nameEdit_->text().isEmpty()) return refuse(L(wtext::kMissingName), wtext::kCapMissing, nameEdit_);
  // Email or telephone is needed unless "No response necessary" is chosen; the focus then goes to
  // the telephone field.
  if (emailEdit_->text().isEmpty() && telephoneEdit_->text().isEmpty() && respondViaList_->currentIndex() != kRespondNone)
    return refuse(L(wtext::kMissingContact), wtext::kCapMissing, telephoneEdit_);
  if (!emailToEdit_->text().isEmpty() && !emailToEdit_->text().contains(QLatin1Char('@')))
    return refuse(L(wtext::kBadEmailTo), wtext::kCapBadEmail, emailToEdit_);
  const QString email = emailEdit_->text();
  // A blank anywhere rejects the address, and the message then adds a note about blanks.
  const bool blank = email.contains(QLatin1Char(' '));
  if (!email.isEmpty() && (!email.contains(QLatin1Char('@')) || blank))
    return refuse(L(wtext::kBadEmail) + (blank ? L(wtext::kEmailBlanks) : QString()), wtext::kCapBadEmail, emailEdit_);

  // The post blocks; the disabled button and the wait cursor keep a second send from starting
  // meanwhile.
  sendButton_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // Stored before posting, so a failed post loses nothing typed; the block ends the QSettings
    // object's life before the post begins.
    QSettings stored = FormSettings();
    stored.setValue(kKeyName, nameEdit_->text());
    stored.setValue(kKeyCompany, companyEdit_->text());
    stored.setValue(kKeyPhone, telephoneEdit_->text());
    stored.setValue(kKeyEmail, emailEdit_->text());
    stored.setValue(kKeyEmailTo, emailToEdit_->text());
  }
  const int result = PostForm();
  sendButton_->setEnabled(true);
  QApplication::restoreOverrideCursor();

  const QString kind = feedbackKind_;
  if (result == kFeedbackSent) {
    // Hidden and events processed first, so the form is gone before the modal box appears.
    hide();
    QCoreApplication::processEvents();
    ShowWebMessage(L(wtext::kSent).replace(QLatin1String("{kind}"), kind), L(wtext::kCapSent), false,
                   WebMessageKind::Information);
    close();
  } else if (result == kFeedbackFailed && isVisible()) {
    QString text = L(wtext::kSendError).replace(QLatin1String("{kind}"), kind);
    if (!lastErrorText_.isEmpty()) text += L(wtext::kErrorSuffix) + lastErrorText_;
    ShowWebMessage(text, L(wtext::kCapSendError), false, WebMessageKind::Warning);
  }
}

// Builds the multipart body, attaches the silent files and the chosen one, then posts;
// kFeedbackNotSent only when the chosen file cannot be opened, and kFeedbackSent only when the
// answer holds kScriptCompleted.
int FeedbackDialog::PostForm() {
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  const QString appName = info_.appName;
  AddField(form, "EmailTo", emailToEdit_->text().isEmpty() ? info_.defaultEmailTo : emailToEdit_->text());
  AddField(form, "EmailSubject", appName + QLatin1Char(' ') + feedbackKind_);
  AddField(form, "Name", nameEdit_->text());
  AddField(form, "Company Name", companyEdit_->text());
  AddField(form, "Email", emailEdit_->text());
  AddField(form, "Telephone", telephoneEdit_->text());
  AddField(form, "Respond Via", respondViaList_->currentIndex() < 0 ? L(kUnknownRespondVia) : respondViaList_->currentText());
  AddField(form, "Registered Name", info_.registeredName);
  AddField(form, "Registered Company", info_.registeredCompany);
  AddField(form, "Software Version", appName + QStringLiteral(" version ") + info_.appVersion);
  AddField(form, "Installation Path", QCoreApplication::applicationFilePath());
  AddField(form, "Computer Information", ComputerInformation());
  AddField(form, "Feedback", descriptionEdit_->toPlainText());
  QString error;
  // Silent attachments that cannot be opened are left out without a message; their error text is
  // overwritten if the chosen file fails too.
  for (const QString& silent : {info_.attachment1, info_.attachment2, info_.attachment3}) {
    if (!silent.isEmpty()) AddFile(form, silent, &error);
  }
  if (!sendFileEdit_->text().isEmpty() && !AddFile(form, sendFilePath_, &error)) {
    // Nothing has been sent yet, so the form and the files parented to it are freed here.
    delete form;
    const QString name = QFileInfo(sendFilePath_).fileName();
    QString text = L(wtext::kReadFileHead).replace(QLatin1String("{name}"), name);
    // The message is picked by whether the path exists and by words in the system's error text,
    // checked in this order.
    if (!QFileInfo::exists(sendFilePath_) || error.contains(QLatin1String("cannot find the file"), Qt::CaseInsensitive)) {
      text += L(wtext::kReadFileMissing);
    } else if (error.contains(QLatin1String("used by another process"), Qt::CaseInsensitive)) {
      text += L(wtext::kReadFileInUse);
    } else {
      text += L(wtext::kReadFileOther);
      if (!error.isEmpty()) text += L(wtext::kErrorSuffix) + error;
    }
    ShowWebMessage(text, L(wtext::kCapReadFile), false, WebMessageKind::Error);
    return kFeedbackNotSent;
  }

  QByteArray answer;
  sendingStarted_ = false;
  const bool ok = client_->Post(At(FeedbackServer(), L(kFeedbackScriptPath)), form, &answer, &lastErrorText_);
  uploadBar_->hide();
  uploading_ = false;
  if (!ok) return kFeedbackFailed;
  // An HTTP success is not enough: the script's answer must contain kScriptCompleted.
  return answer.contains(kScriptCompleted) ? kFeedbackSent : kFeedbackFailed;
}

// The first report with a known total starts the upload state, showing the bar only above
// kUploadBarAboveBytes; values are clamped to INT_MAX for the int-ranged bar, and reaching the
// total ends the state.
void FeedbackDialog::UploadProgress(qint64 sent, qint64 total) {
  if (!sendingStarted_ && total > 0) {
    sendingStarted_ = true;
    if (total > kUploadBarAboveBytes) uploadBar_->show();
    uploading_ = true;
  }
  if (total > 0) {
    uploadBar_->setMaximum(static_cast<int>(std::min<qint64>(total, INT_MAX)));
    uploadBar_->setValue(static_cast<int>(std::min<qint64>(sent, INT_MAX)));
  }
  if (total > 0 && sent >= total) {
    uploadBar_->hide();
    uploading_ = false;
  }
}

void FeedbackDialog::AbortUpload() {
  // Closing the connection is all there is to stop an upload; what it
  // reports is of no interest.
  if (uploading_ || client_->Busy()) client_->Abort();
}

// Closing the window and rejecting it (Escape) both abort a running upload before the base
// handling.
void FeedbackDialog::closeEvent(QCloseEvent* event) {
  AbortUpload();
  QDialog::closeEvent(event);
}

void FeedbackDialog::reject() {
  AbortUpload();
  QDialog::reject();
}

// SetInfo comes before OpenForm so the show event's ResetFields sees the registered name and
// attachments.
void LaunchFeedback(FeedbackDialog& form, const FeedbackInfo& info, LogFile* log, const std::string& caption) {
  form.SetInfo(info);
  if (log && log->GetLogSize() > 0) {
    log->TrimToTail(kErrorFileTailBytes);
  } else {
    LogMessage(log, kLauncherLogLevel, caption.c_str(), "%s", wtext::kEmptyErrorFile);
  }
  form.OpenForm();
}

}  // namespace zorv::web
