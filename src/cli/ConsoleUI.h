// The update run on a console: a progress bar and the status steps on a
// terminal, plain lines otherwise, or one JSON object per line for scripts.
#pragma once

#include <cstdio>
#include <string>

#include "UpdateUI.h"

namespace zorv {

enum class ConsoleMode { Terminal, Plain, Json };
enum class AnswerPolicy { Ask, Yes, No };

// How a run ended, for the last line of the output.
struct RunOutcome {
  int code = 0;
  unsigned seconds = 0;
  std::string settingsFile;
  bool settingsFileKept = false;
  bool settingsRestored = true;  // false: the firmware work succeeded, the settings did not all go back
  const char* done = "firmware updated";  // what a successful run did
  const char* failed = "update failed";
  // What the result line names the code as; empty: the catalogue's name.
  std::string name;
};

class ConsoleUI : public UpdateUI {
 public:
  ConsoleUI(ConsoleMode mode, AnswerPolicy answers, bool canAsk, std::FILE* out = stdout, std::FILE* in = stdin);

  void StatusStep(const std::string& text) override;
  void HideStatus() override;
  void SetProgress(int value) override;
  void SetConnectLabel(const std::string& text) override;
  void SetRunning(bool running) override;
  void SetTransferRate(const TransferRate& rate) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
  // On standard error, whatever the mode: the output stays what scripts read.
  void Notice(const std::string& text, const std::string& caption) override;
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  void Beep() override;

  // A question came while nobody could answer it (no terminal, no --yes/--no).
  bool RefusedToGuess() const { return refusedToGuess_; }
  void Result(const RunOutcome& outcome);
  // Who the sensor is, as far as the run learned it (JSON lines only): a
  // parallel update names each port's sensor in its summary.
  void Sensor(char address, const std::string& identification, const std::string& serialNumber);
  void Info(const std::string& text);

 private:
  void ClearBar();
  void DrawBar();

  ConsoleMode mode_;
  AnswerPolicy answers_;
  bool canAsk_;
  std::FILE* out_;
  std::FILE* in_;
  int progress_ = -1;
  int lastPlainProgress_ = -1;
  bool barShown_ = false;
  bool refusedToGuess_ = false;
  TransferRate rate_;
};

// "52 s" or "1:12" (minutes and seconds), rounded up to the second.
std::string TimeLeftText(double seconds);
// "58 bytes/s, 52 s left", as a progress line shows a known rate.
std::string RateText(double bytesPerSecond, double secondsLeft);

}  // namespace zorv
