// The feedback form's logic without a toolkit: what it shows when it opens,
// the checks before sending, the form it posts to the maker's feedback
// script with the error file attached, the upload bar and the answers. Its
// HTTP client and message boxes also serve the version check.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FeedbackView.h"
#include "HttpClient.h"
#include "StoredValues.h"
#include "SystemError.h"

namespace zorv {
class LogFile;
}

namespace zorv::web {

// What the application hands to the form before showing it.
struct FeedbackInfo {
  std::string appName;
  std::string appVersion;
  std::string registeredName;
  std::string registeredCompany;
  std::string defaultEmailTo;
  std::string attachment1;
  std::string attachment2;
  std::string attachment3;
  std::string initialFolder;
};

// One entry of the feedback-kind list: what the list shows, the kind the
// mail's subject names, and the description's label.
struct FeedbackKindEntry {
  const char* entry;
  const char* kind;
  const char* label;
};
const std::vector<FeedbackKindEntry>& FeedbackKinds();
// The respond-via list's entries; "Email" is chosen when the form opens.
const std::vector<const char*>& RespondViaChoices();
inline constexpr int kRespondNone = 0;
inline constexpr int kRespondEmail = 1;

// The fields the checks before sending read.
struct FeedbackFields {
  std::string name;
  std::string email;
  std::string telephone;
  std::string emailTo;
  int respondVia = kRespondEmail;
};

// The first check a form fails: its message and the field that gets the
// focus. failed is false when the form may be sent.
struct FeedbackRefusal {
  bool failed = false;
  std::string title;
  std::string text;
  FeedbackField focus = FeedbackField::Name;
};
FeedbackRefusal CheckBeforeSending(const FeedbackFields& fields);

// The message for a file of the person's that is too big to send; empty
// when its size is within the limit.
std::string FileTooBigText(const std::string& fileName, std::int64_t size);

// The message for a file of the person's that could not be read: the
// system's error text chooses the sentence, or its number (why) where the
// text may be worded otherwise: a Windows sharing or lock violation is a
// file another program holds open.
std::string FileUnreadableText(const std::string& fileName, bool exists, const std::string& error,
                               const SystemError& why = {});

// The shell's "open" for an address; true when a browser took it.
using BrowserLauncher = std::function<bool(const std::string& address)>;

class FeedbackPresenter : public WebMessages {
 public:
  // client is the form's, kept for the program's life; so are view and the
  // stores. browser is handed only http and https addresses.
  FeedbackPresenter(FeedbackView& view, HttpClient& client, StoredValuesOpener openStored, BrowserLauncher browser);
  FeedbackPresenter(const FeedbackPresenter&) = delete;
  FeedbackPresenter& operator=(const FeedbackPresenter&) = delete;

  void SetInfo(const FeedbackInfo& info) { info_ = info; }
  const FeedbackInfo& Info() const { return info_; }

  // The menu command: hands over the information, trims the error file to
  // its tail (or notes in the log that it is empty) and opens the form.
  void Launch(const FeedbackInfo& info, LogFile* log, const std::string& caption);
  // Tests the connection to the feedback server, then shows the form; a
  // failed test is reported and the form stays closed. False then.
  bool OpenForm();

  // Events of the form.
  void OnShown();
  void OnKindChosen(int index);
  void OnChooseFile();
  void OnSend();
  void OnClosing();

  // The fields as a fresh form shows them: the stored ones and the
  // registered name, the rest empty. Done each time the form appears.
  void ResetFields();
  // The size check of a chosen file; true when it will be sent.
  bool ChooseSendFile(const std::string& path);
  // The form as it is posted: the fields in order, then the files. False
  // (with the message shown) when the person's own file cannot be read.
  bool BuildForm(std::vector<FormPart>* form);
  // kFeedbackSent, kFeedbackFailed or kFeedbackNotSent.
  int PostForm();

  // The version check over this form's client and message boxes, against
  // the stored version finder.
  int CheckForNewerVersion(int currentVersion, const std::string& versionFinderPath, bool quiet,
                           const std::string& productTitle);
  // Hands an address from the web to the browser; http and https only.
  bool OpenInBrowser(const std::string& address);

  // WebMessages: the kind's beep, then the box.
  bool ShowWebMessage(const std::string& text, const std::string& title, bool yesNo, WebMessageKind kind) override;

  HttpClient& Client() { return client_; }
  // The kind of feedback chosen, as the mail's subject names it.
  const std::string& FeedbackKind() const { return feedbackKind_; }
  // What the HTTP client said of the last post that failed.
  const std::string& LastErrorText() const { return lastErrorText_; }
  bool Uploading() const { return uploading_; }
  bool UploadBarShown() const { return barShown_; }

 private:
  void UploadProgress(std::int64_t sent, std::int64_t total);
  void ShowBar(bool shown);
  std::string Server(const char* key, const char* fallback) const;

  FeedbackView& view_;
  HttpClient& client_;
  StoredValuesOpener openStored_;
  BrowserLauncher browser_;
  FeedbackInfo info_;
  std::string feedbackKind_;
  std::string lastErrorText_;
  std::string sendFilePath_;
  bool uploading_ = false;
  bool posting_ = false;
  bool sendingStarted_ = false;
  bool barShown_ = false;
};

}  // namespace zorv::web
