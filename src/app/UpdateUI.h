// What the update run needs from whoever shows it to a person: the window, the
// command-line updater and the tests each implement this once.
#pragma once

#include <string>
#include <vector>

#include "TimeLeft.h"

namespace zorv {

enum class MessageKind { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };
enum class QuestionAnswer { OK = 1, Cancel = 2 };

class UpdateUI {
 public:
  virtual ~UpdateUI() = default;
  // The status line of a run: set the text and make it visible.
  virtual void StatusStep(const std::string& text) = 0;
  virtual void HideStatus() = 0;
  virtual void SetProgress(int value) = 0;                // 0..100
  virtual void SetConnectLabel(const std::string& text) = 0;
  virtual void SetRunning(bool running) = 0;              // buttons, port list, busy cursor
  // A modal message with one OK button. The run logs it; the UI only shows it.
  virtual void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) = 0;
  // OK/Cancel with the exclamation icon; closing the box counts as Cancel.
  virtual QuestionAnswer Ask(const std::string& text, const std::string& caption) = 0;
  // Lets the person pick one of several choices (newest first); -1 when no
  // choice was made. Interfaces that cannot ask never pick for the person.
  virtual int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
    (void)text;
    (void)caption;
    (void)choices;
    return -1;
  }
  // How fast the erase or the upload goes and how long it has left, given
  // before each of its progress steps; a rate not known once the phase has
  // ended. Faces that show no rate need not listen.
  virtual void SetTransferRate(const TransferRate& rate) { (void)rate; }
  // Something of the computer's that the person should know and that stops
  // nothing (a log file that cannot be written). Faces with no better place
  // show it as a warning.
  virtual void Notice(const std::string& text, const std::string& caption) {
    ShowMessage(text, caption, MessageKind::Warning);
  }
  virtual void Beep() = 0;                                // the information sound
};

}  // namespace zorv
