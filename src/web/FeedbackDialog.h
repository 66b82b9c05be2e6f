// The feedback window: sends a comment, a suggestion or a bug report with the
// error file to the maker's feedback script. Its HTTP client and message
// boxes also serve the version check.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

#include "WebClient.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class ZorvLog;

namespace zorv::web {

enum class WebMessageKind { Warning, Error, Information };

// What the application hands to the form before showing it.
struct WEB_FORM_INFO_TYPE {
  QString appName;
  QString appVersion;
  QString registeredName;
  QString registeredCompany;
  QString defaultEmailTo;
  QString attachment1;
  QString attachment2;
  QString attachment3;
  QString initialFolder;
};

class TfrmWeb : public QDialog {
 public:
  explicit TfrmWeb(QWidget* mainWindow);

  void SetInfo(const WEB_FORM_INFO_TYPE& info) { info_ = info; }
  const WEB_FORM_INFO_TYPE& Info() const { return info_; }

  // A modal box centred on the main window; true when the user chose Yes.
  bool ShowWebMessage(const QString& text, const QString& title, bool yesNo, WebMessageKind kind);

  // Tests the connection to the feedback server, then shows the form; a
  // failed test is reported and the form stays closed. False then.
  bool OpenForm();
  // Fills the fields as the form appears.
  void FormShow();
  void cbFeedbackTypeChange(int index);
  void btnSendFileClick();
  // The size check of a chosen file; true when it will be sent.
  bool ChooseSendFile(const QString& path);
  void btnSendClick();
  // kFeedbackSent, kFeedbackFailed or kFeedbackNotSent.
  int PostForm();

  // Hands an address from the web to the browser; http and https only.
  bool OpenInBrowser(const QUrl& url);
  // Replaced by tests, which must not start a browser.
  std::function<bool(const QUrl&)> browser;

  WebClient& Client() { return *client_; }

  QLineEdit* edName = nullptr;
  QLineEdit* edCompany = nullptr;
  QLineEdit* edEmail = nullptr;
  QLineEdit* edTelephone = nullptr;
  QComboBox* cbFeedbackType = nullptr;
  QComboBox* cbRespondVia = nullptr;
  QLabel* lblDescription = nullptr;
  QPlainTextEdit* reDescription = nullptr;
  QLineEdit* edSendFile = nullptr;
  QPushButton* btnSendFile = nullptr;
  QLineEdit* edEmailTo = nullptr;
  QProgressBar* pbWeb = nullptr;
  QPushButton* btnSend = nullptr;

  QString feedbackKind;
  QString EmailTo;
  QString lastErrorText;
  bool uploading = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void UploadProgress(qint64 sent, qint64 total);
  void AbortUpload();

  QWidget* mainWindow_;
  WebClient* client_;
  WEB_FORM_INFO_TYPE info_;
  QString sendFilePath_;
  bool sendingStarted_ = false;
};

// The menu command: fills the form's information, trims the error file to
// its tail (or notes that it is empty) and opens the form.
void LaunchFeedback(TfrmWeb& form, const WEB_FORM_INFO_TYPE& info, ZorvLog* log, const std::string& caption);

// The operating system as the form reports it.
QString ComputerInformation();

}  // namespace zorv::web
