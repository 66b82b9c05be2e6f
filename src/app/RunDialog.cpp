/*
 * Turns the run's texts into what the person sees and keeps the progress bar. Every text goes
 * through Fill, which adds the run's caption, product name, port and settings file to the caller's
 * values. Status and ErrorOK both check the log for an unreported write failure. The upload's bar
 * share is set with SetUploadLength, then StartUpload, then one LoaderReport per loader report.
 */
#include "RunDialog.h"

#include <utility>

#include "LoaderConstants.h"
#include "RunTexts.h"

namespace zorv {

RunDialog::RunDialog(UpdateUI& ui, LogFile* log, const UpdateSettings& settings,
                     std::function<const std::string&()> settingsFile)
    : ui_(ui), log_(log), settings_(settings), settingsFile_(std::move(settingsFile)) {}

// extra is taken by value, so appending the run's four values leaves the caller's list unchanged.
std::string RunDialog::Fill(const char* pattern, TextValues extra) const {
  extra.emplace_back("{caption}", settings_.caption);
  extra.emplace_back("{productName}", settings_.productName);
  // The port's description is preferred; an empty one falls back to the port's name.
  extra.emplace_back("{port}", settings_.portDescription.empty() ? settings_.commPortName : settings_.portDescription);
  // Called on every fill, so the text names whatever file the callback gives at that moment.
  extra.emplace_back("{settingsFile}", settingsFile_());
  return FillText(pattern, extra);
}

void RunDialog::Status(const char* pattern) {
  ui_.StatusStep(Fill(pattern));
  TellLogFailure();
}

void RunDialog::TellLogFailure() {
  // Nothing is shown without a log, or while the log reports no failure to tell.
  if (!log_ || !log_->FailureToTell()) return;
  ui_.Notice(Fill(text::kLogNotWritten, {{"{file}", log_->FileName()}, {"{reason}", log_->WriteFailure().text}}),
             text::kCapLogFile);
}

void RunDialog::SetBar(int value) {
  // Clamped to 0..kBarMax: -3 gives 0, and 130 gives 100.
  bar_ = value < 0 ? 0 : (value > kBarMax ? kBarMax : value);
  ui_.SetProgress(bar_);
}

void RunDialog::StepBar(int by) { SetBar(bar_ + by); }

// The message is shown first, then logged, so a failed log write is told right after it.
void RunDialog::ErrorOK(const std::string& message, const std::string& caption, MessageKind kind) {
  ui_.ShowMessage(message, caption, kind);
  LogMessage(log_, kLogError, kModuleErrorOK, "%s", message.c_str());
  TellLogFailure();
}

bool RunDialog::AskOK(const std::string& message, const std::string& caption) {
  // Any answer but OK, Cancel included, gives false.
  return ui_.Ask(message, caption) == QuestionAnswer::OK;
}

void RunDialog::SetUploadLength(std::uint32_t imageLength) {
  // A zero length is skipped, which avoids dividing by zero. An image of 17664 bytes gives 35328 /
  // 17664 = 2.0 per write report.
  if (imageLength) progressIncrement_ = kProgressUploadSpan / static_cast<float>(imageLength);
}

void RunDialog::StartUpload() {
  // The float level and the bar both start at 21, so write reports add on from there.
  progressLevel_ = kProgressLevelUploadStart;
  SetBar(kBarUploadStart);
}

void RunDialog::LoaderReport(char kind) {
  // Erase reports step the bar by one, write reports add to the float level, and other kinds are
  // ignored.
  if (kind == kBSLCmdErase) {
    StepBar(kProgressStep);
  } else if (kind == kBSLCmdWrite) {
    progressLevel_ += progressIncrement_;
    // Rounds half up while keeping the fraction in the float. With an increment of 0.4, the level
    // goes 21.4 then 21.8, and the bar shows 21 then 22.
    SetBar(static_cast<int>(progressLevel_ + 0.5f));
  }
}

}  // namespace zorv
