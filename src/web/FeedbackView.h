// What the feedback form's logic (FeedbackPresenter) needs from the window
// that shows it. A face (Qt, Win32) draws the form, fills its two lists from
// FeedbackKinds() and RespondViaChoices(), labels its fields with the texts of
// WebConstants.h, and passes the person's actions on to the presenter:
//   the form shown                 -> FeedbackPresenter::OnShown
//   a kind chosen (also by code)   -> OnKindChosen(index)
//   the file button                -> OnChooseFile
//   Send                           -> OnSend
//   the form closed or cancelled   -> OnClosing (before it goes)
// Everything the form decides (checks, messages, what is stored and posted,
// the upload bar) is the presenter's. Every text is UTF-8.
#pragma once

#include <string>

#include "ViewTypes.h"

namespace zorv::web {

// The form's text fields.
enum class FeedbackField { Name, Company, Email, Telephone, Description, SendFile, EmailTo };

// The form's two lists; their entries are the presenter's tables.
enum class FeedbackList { Kind, RespondVia };

// A modal box over the main window; the version check shows its messages
// through the same one as the form.
class WebMessages {
 public:
  virtual ~WebMessages() = default;
  // OK, or Yes and No when yesNo; true when Yes was chosen. Sounds the
  // kind's beep first.
  virtual bool ShowWebMessage(const std::string& text, const std::string& title, bool yesNo, WebMessageKind kind) = 0;
};

class FeedbackView {
 public:
  virtual ~FeedbackView() = default;

  virtual std::string FieldText(FeedbackField field) const = 0;
  virtual void SetFieldText(FeedbackField field, const std::string& text) = 0;
  // The chosen entry, -1 for none.
  virtual int ListIndex(FeedbackList list) const = 0;
  virtual void SetListIndex(FeedbackList list, int index) = 0;
  virtual void SetDescriptionLabel(const std::string& text) = 0;
  virtual void Focus(FeedbackField field) = 0;
  virtual void SetSendEnabled(bool enabled) = 0;

  // The upload bar: shown or hidden, and where it stands (0..maximum).
  virtual void ShowUploadBar(bool shown) = 0;
  virtual void SetUploadProgress(int maximum, int value) = 0;

  // A modal message box centred on the main window, with OK, or Yes and
  // No; true when Yes was chosen. It makes no sound of its own.
  virtual bool ShowMessageBox(const std::string& text, const std::string& title, bool yesNo, WebMessageKind kind) = 0;
  // The system sound of the kind (error: stop; information: asterisk;
  // warning: exclamation).
  virtual void Beep(WebMessageKind kind) = 0;
  // The file chosen in a modal file dialog; false when none was.
  virtual bool ChooseFile(const FileDialogRequest& request, std::string* path) = 0;
  virtual void SetBusyCursor(bool busy) = 0;

  // Shows the form (not modally) in front, centred on the main window.
  virtual void ShowForm() = 0;
  virtual void HideForm() = 0;
  // Closes the form as the person would (OnClosing is told).
  virtual void CloseForm() = 0;
  virtual bool FormVisible() const = 0;

  // What the form reports of the machine and the program.
  // The operating system, as "name (Version ...)".
  virtual std::string ComputerInformation() const = 0;
  // The program file's full path.
  virtual std::string ProgramFilePath() const = 0;
  // The application's title, for a form given no application name.
  virtual std::string ApplicationTitle() const = 0;
};

}  // namespace zorv::web
