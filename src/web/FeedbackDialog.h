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
namespace zorv {
class LogFile;
}

namespace zorv::web {

enum class WebMessageKind { Warning, Error, Information };

// What the application hands to the form before showing it.
struct FeedbackInfo {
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

// The fields and buttons carry object names (nameEdit, sendButton, ...), by
// which tests find them.
class FeedbackDialog : public QDialog {
 public:
  explicit FeedbackDialog(QWidget* mainWindow);

  void SetInfo(const FeedbackInfo& info) { info_ = info; }
  const FeedbackInfo& Info() const { return info_; }

  // A modal box centred on the main window; true when the user chose Yes.
  bool ShowWebMessage(const QString& text, const QString& title, bool yesNo, WebMessageKind kind);

  // Tests the connection to the feedback server, then shows the form; a
  // failed test is reported and the form stays closed. False then.
  bool OpenForm();
  // The fields as a fresh form shows them: the stored ones and the
  // registered name, the rest empty. Done each time the form appears.
  void ResetFields();
  // The size check of a chosen file; true when it will be sent.
  bool ChooseSendFile(const QString& path);
  // kFeedbackSent, kFeedbackFailed or kFeedbackNotSent.
  int PostForm();

  // Hands an address from the web to the browser; http and https only.
  bool OpenInBrowser(const QUrl& url);
  // Replaced by tests, which must not start a browser.
  std::function<bool(const QUrl&)> browser;

  WebClient& Client() { return *client_; }

  // The kind of feedback chosen, as the mail's subject names it.
  const QString& FeedbackKind() const { return feedbackKind_; }
  // What the HTTP client said of the last post that failed.
  const QString& LastErrorText() const { return lastErrorText_; }
  bool Uploading() const { return uploading_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void OnKindChosen(int index);
  void OnChooseFile();
  void OnSend();
  void UploadProgress(qint64 sent, qint64 total);
  void AbortUpload();

  QLineEdit* nameEdit_ = nullptr;
  QLineEdit* companyEdit_ = nullptr;
  QLineEdit* emailEdit_ = nullptr;
  QLineEdit* telephoneEdit_ = nullptr;
  QComboBox* kindList_ = nullptr;
  QComboBox* respondViaList_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QPlainTextEdit* descriptionEdit_ = nullptr;
  QLineEdit* sendFileEdit_ = nullptr;
  QPushButton* chooseFileButton_ = nullptr;
  QLineEdit* emailToEdit_ = nullptr;
  QProgressBar* uploadBar_ = nullptr;
  QPushButton* sendButton_ = nullptr;

  QWidget* mainWindow_;
  WebClient* client_;
  FeedbackInfo info_;
  QString feedbackKind_;
  QString lastErrorText_;
  QString sendFilePath_;
  bool uploading_ = false;
  bool sendingStarted_ = false;
};

// The menu command: fills the form's information, trims the error file to
// its tail (or notes that it is empty) and opens the form.
void LaunchFeedback(FeedbackDialog& form, const FeedbackInfo& info, LogFile* log, const std::string& caption);

// The operating system as the form reports it.
QString ComputerInformation();

}  // namespace zorv::web
