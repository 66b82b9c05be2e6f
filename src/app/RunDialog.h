// What an update run says to the person and shows them: its texts filled
// with this run's names, the status line, the progress bar, messages and
// questions. Every message told is written to the log too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "AppConstants.h"
#include "UpdateSettings.h"
#include "UpdateUI.h"
#include "LogFile.h"

namespace zorv {

class RunDialog {
 public:
  // settingsFile gives the file the texts name as the one that holds this
  // run's settings ({settingsFile}).
  RunDialog(UpdateUI& ui, LogFile* log, const UpdateSettings& settings,
            std::function<const std::string&()> settingsFile);

  UpdateUI& Ui() { return ui_; }
  // pattern with {caption}, {productName}, {port} and {settingsFile} filled
  // in, after the run's own values in extra.
  std::string Fill(const char* pattern, TextValues extra = {}) const;
  void Status(const char* pattern);
  // The progress bar, 0 to kBarMax.
  void SetBar(int value);
  void StepBar(int by);
  // Shows a message with one OK button and writes it to the log.
  void ErrorOK(const std::string& text, const std::string& caption, MessageKind kind);
  bool AskOK(const std::string& text, const std::string& caption);

  // The upload fills kProgressUploadSpan of the bar over an image of this
  // many bytes; an empty image leaves the share as it was.
  void SetUploadLength(std::uint32_t imageLength);
  // The upload begins: the bar stands where the upload's share starts.
  void StartUpload();
  // A report of the loader host while it erases (kBSLCmdErase) or uploads
  // (kBSLCmdWrite): the bar moves on, and the person's events are handled.
  void LoaderReport(char kind);
  // Tells the person, once, that the log file cannot be written; the run
  // goes on.
  void TellLogFailure();

 private:
  UpdateUI& ui_;
  LogFile* log_;
  const UpdateSettings& settings_;
  std::function<const std::string&()> settingsFile_;
  int bar_ = 0;
  float progressLevel_ = 0.0f;
  float progressIncrement_ = 0.0f;
};

}  // namespace zorv
