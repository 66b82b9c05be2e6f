// The feedback form on Qt Widgets: draws what the form's logic
// (FeedbackPresenter) decides and passes the person's actions on to it. Its
// HTTP client and message boxes also serve the version check.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

#include "BusyCursor.h"
#include "FeedbackPresenter.h"
#include "FeedbackView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zorv::web {
class QtHttpClient;
}

namespace zorv::window {

// The fields and buttons carry object names (nameEdit, sendButton, ...), by
// which tests find them.
class FeedbackDialog : public QDialog, public web::FeedbackView {
 public:
  explicit FeedbackDialog(QWidget* mainWindow);

  web::FeedbackPresenter& Presenter() { return presenter_; }

  // The presenter's, in the toolkit's own types, for tests and tools.
  void SetInfo(const web::FeedbackInfo& info) { presenter_.SetInfo(info); }
  const web::FeedbackInfo& Info() const { return presenter_.Info(); }
  bool OpenForm() { return presenter_.OpenForm(); }
  void ResetFields() { presenter_.ResetFields(); }
  bool ChooseSendFile(const QString& path) { return presenter_.ChooseSendFile(path.toStdString()); }
  int PostForm() { return presenter_.PostForm(); }
  bool OpenInBrowser(const QUrl& url) { return presenter_.OpenInBrowser(url.toString().toStdString()); }
  web::HttpClient& Client() { return presenter_.Client(); }
  QString FeedbackKind() const { return QString::fromStdString(presenter_.FeedbackKind()); }
  QString LastErrorText() const { return QString::fromStdString(presenter_.LastErrorText()); }
  bool Uploading() const { return presenter_.Uploading(); }

  // The shell's "open", given only http and https addresses; tests put a
  // function of their own here, which must not start a browser.
  std::function<bool(const QUrl&)> browser;

  // FeedbackView.
  std::string FieldText(web::FeedbackField field) const override;
  void SetFieldText(web::FeedbackField field, const std::string& text) override;
  int ListIndex(web::FeedbackList list) const override;
  void SetListIndex(web::FeedbackList list, int index) override;
  void SetDescriptionLabel(const std::string& text) override;
  void Focus(web::FeedbackField field) override;
  void SetSendEnabled(bool enabled) override;
  void ShowUploadBar(bool shown) override;
  void SetUploadProgress(int maximum, int value) override;
  bool ShowMessageBox(const std::string& text, const std::string& title, bool yesNo,
                      web::WebMessageKind kind) override;
  void Beep(web::WebMessageKind kind) override;
  bool ChooseFile(const web::FileDialogRequest& request, std::string* path) override;
  void SetBusyCursor(bool busy) override;
  void ShowForm() override;
  void HideForm() override;
  void CloseForm() override;
  bool FormVisible() const override { return isVisible(); }
  std::string ComputerInformation() const override;
  std::string ProgramFilePath() const override;
  std::string ApplicationTitle() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QWidget* FieldWidget(web::FeedbackField field) const;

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
  web::QtHttpClient* client_;
  web::FeedbackPresenter presenter_;
  BusyCursor busyCursor_;
};

// The operating system as the form reports it.
QString ComputerInformation();

}  // namespace zorv::window
