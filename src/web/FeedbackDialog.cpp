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

#include "ZorvLog.h"

namespace zorv::web {
namespace {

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
constexpr const char* kRespondVia[] = {"No response necessary", "Email", "Telephone (morning is best)",
                                       "Telephone (mid day is best)", "Telephone (afternoon is best)"};
constexpr int kRespondNone = 0;
constexpr int kRespondEmail = 1;
constexpr const char* kUnknownRespondVia = "Unknown RespondVia";

QSettings FormSettings() {
  return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kFormSettingsApplication));
}

QString L(const char* text) { return QString::fromLatin1(text); }

void AddField(QHttpMultiPart* form, const char* name, const QString& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(L(name)));
  part.setBody(value.toUtf8());
  form->append(part);
}

// False with *error set when the file cannot be read.
bool AddFile(QHttpMultiPart* form, const QString& path, QString* error) {
  auto* file = new QFile(path, form);
  if (!file->open(QIODevice::ReadOnly)) {
    *error = file->errorString();
    delete file;
    return false;
  }
  const QString name = QFileInfo(path).fileName();
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentTypeHeader, QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name());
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

TfrmWeb::TfrmWeb(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow), client_(new WebClient(this)) {
  setObjectName("TfrmWeb");
  setWindowTitle(L(wtext::kFormCaption));
  setModal(false);
  auto* layout = new QGridLayout(this);
  auto labelled = [&](int row, int column, const char* caption, QWidget* field) {
    layout->addWidget(new QLabel(L(caption), this), row, column);
    layout->addWidget(field, row + 1, column);
  };
  edName = new QLineEdit(this);
  edCompany = new QLineEdit(this);
  edEmail = new QLineEdit(this);
  edTelephone = new QLineEdit(this);
  cbFeedbackType = new QComboBox(this);
  for (const auto& t : kFeedbackTypes) cbFeedbackType->addItem(L(t.entry));
  cbRespondVia = new QComboBox(this);
  for (const char* r : kRespondVia) cbRespondVia->addItem(L(r));
  labelled(0, 0, "Name (required)", edName);
  labelled(0, 1, "Company Name", edCompany);
  labelled(2, 0, "Email Address", edEmail);
  labelled(2, 1, "Telephone (include area code)", edTelephone);
  labelled(4, 0, "Type of feedback", cbFeedbackType);
  labelled(4, 1, "Please respond via", cbRespondVia);
  lblDescription = new QLabel(this);
  layout->addWidget(lblDescription, 6, 0, 1, 2);
  reDescription = new QPlainTextEdit(this);
  reDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(reDescription, 7, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Send the following file (file size can be up to 8 MB):"), this), 8, 0, 1, 2);
  edSendFile = new QLineEdit(this);
  edSendFile->setReadOnly(true);
  btnSendFile = new QPushButton(QStringLiteral("..."), this);
  btnSendFile->setMaximumWidth(btnSendFile->fontMetrics().horizontalAdvance(QStringLiteral("....")) * 2);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edSendFile, 1);
  fileRow->addWidget(btnSendFile);
  layout->addLayout(fileRow, 9, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Send the feedback to my Zorvane Representative's email address:"), this),
                    10, 0, 1, 2);
  edEmailTo = new QLineEdit(this);
  layout->addWidget(edEmailTo, 11, 0, 1, 2);
  pbWeb = new QProgressBar(this);
  pbWeb->hide();
  layout->addWidget(pbWeb, 12, 0, 1, 2);
  btnSend = new QPushButton(QStringLiteral("Send"), this);
  btnSend->setDefault(true);
  layout->addWidget(btnSend, 13, 1, Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed single border

  connect(cbFeedbackType, &QComboBox::currentIndexChanged, this, [this](int i) { cbFeedbackTypeChange(i); });
  connect(reDescription, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = reDescription->toPlainText();
    if (text.size() > kDescriptionMaxChars) {
      reDescription->setPlainText(text.left(kDescriptionMaxChars));
      reDescription->moveCursor(QTextCursor::End);
    }
  });
  connect(btnSendFile, &QPushButton::clicked, this, [this] { btnSendFileClick(); });
  connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
  client_->onUploadProgress = [this](qint64 sent, qint64 total) { UploadProgress(sent, total); };
  // The request's own event loop keeps the windows going; a nested
  // processEvents() inside a progress signal stalls Qt's upload.
  client_->onDownloadProgress = [this](qint64 done, qint64 total) {
    if (total > 0 && done >= total) uploading = false;
  };
  browser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool TfrmWeb::ShowWebMessage(const QString& text, const QString& title, bool yesNo, WebMessageKind kind) {
  const QMessageBox::Icon icon = kind == WebMessageKind::Error     ? QMessageBox::Critical
                                 : kind == WebMessageKind::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
  QMessageBox box(icon, title, text, yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  mainWindow_ ? mainWindow_ : this);
  box.setObjectName("ShowWebMessage");
  QApplication::beep();
  return box.exec() == QMessageBox::Yes;
}

bool TfrmWeb::OpenInBrowser(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return false;
  return browser && browser(url);
}

bool TfrmWeb::OpenForm() {
  QByteArray body;
  QString error;
  if (!client_->Get(At(FeedbackServer(), L(kFeedbackConnectionTestPath)), &body, &error)) {
    QString text = QString::fromLatin1(wtext::kInternetError).replace(QLatin1String("{site}"), L(kMakerWebSiteHost));
    if (!error.isEmpty()) text += L(wtext::kErrorSuffix) + error;
    ShowWebMessage(text, L(wtext::kCapInternet), false, WebMessageKind::Error);
    return false;
  }
  show();
  raise();
  activateWindow();
  return true;
}

void TfrmWeb::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
  if (mainWindow_) move(mainWindow_->geometry().center() - rect().center());
}

void TfrmWeb::FormShow() {
  QSettings stored = FormSettings();
  edName->setText(stored.value(kKeyName).toString());
  edCompany->setText(stored.value(kKeyCompany).toString());
  edTelephone->setText(stored.value(kKeyPhone).toString());
  edEmail->setText(stored.value(kKeyEmail).toString());
  EmailTo = stored.value(kKeyEmailTo).toString();
  if (!info_.registeredName.isEmpty()) edName->setText(info_.registeredName);
  if (!info_.registeredCompany.isEmpty()) edCompany->setText(info_.registeredCompany);
  if (info_.appName.isEmpty()) info_.appName = QApplication::applicationDisplayName();
  edEmailTo->setText(EmailTo);
  edSendFile->clear();
  sendFilePath_.clear();
  reDescription->clear();
  cbRespondVia->setCurrentIndex(kRespondEmail);
  cbFeedbackType->setCurrentIndex(0);
  cbFeedbackTypeChange(0);
  pbWeb->hide();
  uploading = false;
}

void TfrmWeb::cbFeedbackTypeChange(int index) {
  const FeedbackType& t = index >= 0 && index < static_cast<int>(std::size(kFeedbackTypes)) ? kFeedbackTypes[index]
                                                                                            : kFeedbackTypes[0];
  feedbackKind = L(t.kind);
  lblDescription->setText(L(t.label));
}

void TfrmWeb::btnSendFileClick() {
  edSendFile->clear();
  sendFilePath_.clear();
  QFileDialog dialog(this, L(wtext::kFileDialogTitle), info_.initialFolder, QStringLiteral("Any File Type (*)"));
  dialog.setObjectName("sendFileDialog");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ChooseSendFile(dialog.selectedFiles().first());
}

bool TfrmWeb::ChooseSendFile(const QString& path) {
  edSendFile->clear();
  sendFilePath_.clear();
  const QFileInfo file(path);
  if (file.size() <= kSendFileMaxBytes) {
    edSendFile->setText(file.fileName());
    sendFilePath_ = file.absoluteFilePath();
    return true;
  }
  const QString text = QString::fromLatin1(wtext::kFileTooBig)
                           .replace(QLatin1String("{name}"), file.fileName())
                           .replace(QLatin1String("{size}"), QString::number(file.size() / kBytesPerMegabyte, 'f', 1));
  ShowWebMessage(text, L(wtext::kCapFileSize), false, WebMessageKind::Error);
  return false;
}

void TfrmWeb::btnSendClick() {
  lastErrorText.clear();
  auto refuse = [this](const QString& text, const char* title, QWidget* field) {
    ShowWebMessage(text, L(title), false, WebMessageKind::Warning);
    field->setFocus();
  };
  if (edName->text().isEmpty()) return refuse(L(wtext::kMissingName), wtext::kCapMissing, edName);
  if (edEmail->text().isEmpty() && edTelephone->text().isEmpty() && cbRespondVia->currentIndex() != kRespondNone)
    return refuse(L(wtext::kMissingContact), wtext::kCapMissing, edTelephone);
  if (!edEmailTo->text().isEmpty() && !edEmailTo->text().contains(QLatin1Char('@')))
    return refuse(L(wtext::kBadEmailTo), wtext::kCapBadEmail, edEmailTo);
  const QString email = edEmail->text();
  const bool blank = email.contains(QLatin1Char(' '));
  if (!email.isEmpty() && (!email.contains(QLatin1Char('@')) || blank))
    return refuse(L(wtext::kBadEmail) + (blank ? L(wtext::kEmailBlanks) : QString()), wtext::kCapBadEmail, edEmail);

  btnSend->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    QSettings stored = FormSettings();
    stored.setValue(kKeyName, edName->text());
    stored.setValue(kKeyCompany, edCompany->text());
    stored.setValue(kKeyPhone, edTelephone->text());
    stored.setValue(kKeyEmail, edEmail->text());
    stored.setValue(kKeyEmailTo, edEmailTo->text());
  }
  const int result = PostForm();
  btnSend->setEnabled(true);
  QApplication::restoreOverrideCursor();

  const QString kind = feedbackKind;
  if (result == kFeedbackSent) {
    hide();
    QCoreApplication::processEvents();
    ShowWebMessage(L(wtext::kSent).replace(QLatin1String("{kind}"), kind), L(wtext::kCapSent), false,
                   WebMessageKind::Information);
    close();
  } else if (result == kFeedbackFailed && isVisible()) {
    QString text = L(wtext::kSendError).replace(QLatin1String("{kind}"), kind);
    if (!lastErrorText.isEmpty()) text += L(wtext::kErrorSuffix) + lastErrorText;
    ShowWebMessage(text, L(wtext::kCapSendError), false, WebMessageKind::Warning);
  }
}

int TfrmWeb::PostForm() {
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  const QString appName = info_.appName;
  AddField(form, "EmailTo", edEmailTo->text().isEmpty() ? info_.defaultEmailTo : edEmailTo->text());
  AddField(form, "EmailSubject", appName + QLatin1Char(' ') + feedbackKind);
  AddField(form, "Name", edName->text());
  AddField(form, "Company Name", edCompany->text());
  AddField(form, "Email", edEmail->text());
  AddField(form, "Telephone", edTelephone->text());
  AddField(form, "Respond Via", cbRespondVia->currentIndex() < 0 ? L(kUnknownRespondVia) : cbRespondVia->currentText());
  AddField(form, "Registered Name", info_.registeredName);
  AddField(form, "Registered Company", info_.registeredCompany);
  AddField(form, "Software Version", appName + QStringLiteral(" version ") + info_.appVersion);
  AddField(form, "Installation Path", QCoreApplication::applicationFilePath());
  AddField(form, "Computer Information", ComputerInformation());
  AddField(form, "Feedback", reDescription->toPlainText());
  QString error;
  for (const QString& silent : {info_.attachment1, info_.attachment2, info_.attachment3}) {
    if (!silent.isEmpty()) AddFile(form, silent, &error);
  }
  if (!edSendFile->text().isEmpty() && !AddFile(form, sendFilePath_, &error)) {
    delete form;
    const QString name = QFileInfo(sendFilePath_).fileName();
    QString text = L(wtext::kReadFileHead).replace(QLatin1String("{name}"), name);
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
  const bool ok = client_->Post(At(FeedbackServer(), L(kFeedbackScriptPath)), form, &answer, &lastErrorText);
  pbWeb->hide();
  uploading = false;
  if (!ok) return kFeedbackFailed;
  return answer.contains(kScriptCompleted) ? kFeedbackSent : kFeedbackFailed;
}

void TfrmWeb::UploadProgress(qint64 sent, qint64 total) {
  if (!sendingStarted_ && total > 0) {
    sendingStarted_ = true;
    if (total > kUploadBarAboveBytes) pbWeb->show();
    uploading = true;
  }
  if (total > 0) {
    pbWeb->setMaximum(static_cast<int>(std::min<qint64>(total, INT_MAX)));
    pbWeb->setValue(static_cast<int>(std::min<qint64>(sent, INT_MAX)));
  }
  if (total > 0 && sent >= total) {
    pbWeb->hide();
    uploading = false;
  }
}

void TfrmWeb::AbortUpload() {
  // Closing the connection is all there is to stop an upload; what it
  // reports is of no interest.
  if (uploading || client_->Busy()) client_->Abort();
}

void TfrmWeb::closeEvent(QCloseEvent* event) {
  AbortUpload();
  QDialog::closeEvent(event);
}

void TfrmWeb::reject() {
  AbortUpload();
  QDialog::reject();
}

void LaunchFeedback(TfrmWeb& form, const WEB_FORM_INFO_TYPE& info, ZorvLog* log, const std::string& caption) {
  form.SetInfo(info);
  if (log && log->GetLogSize() > 0) {
    log->TrimToTail(kErrorFileTailBytes);
  } else {
    LogMessage(log, kLauncherLogLevel, caption.c_str(), "%s", wtext::kEmptyErrorFile);
  }
  form.OpenForm();
}

}  // namespace zorv::web
