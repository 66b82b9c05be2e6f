/*
 * Implements UpdateUI for a console in three modes: Terminal keeps a redrawn progress bar on one
 * line using ANSI erase sequences, Plain writes labelled lines, and Json writes one JSON object
 * per event. In Terminal mode, ClearBar and DrawBar bracket each text output so a message never
 * lands inside the bar; progress_, rate_ and barShown_ carry the bar's state between calls.
 * Questions are answered from the AnswerPolicy, by reading the input stream, or refused when
 * nothing can ask. Info, Sensor and Result add reports that only the command line gives.
 */
#include "ConsoleUI.h"

#include <cmath>
#include <cstring>

#include "CliConstants.h"
#include "TextEscape.h"
#include "ResultCodes.h"

namespace zorv {

namespace {
constexpr int kBarWidth = 40;
// Only the first character of each line read decides the answer.
constexpr std::size_t kAnswerLineSize = 64;
constexpr long kSecondsPerMinute = 60;
// Rates from this many bytes a second on are shown in kB/s.
constexpr double kBytesPerSecondShownMax = 10000;
constexpr double kBytesPerKilobyte = 1000;

// The fallback "message" is reached only by a value outside the enum.
const char* KindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
    case MessageKind::Information: return "information";
    case MessageKind::Confirmation: return "confirmation";
    case MessageKind::Custom: return "custom";
  }
  return "message";
}

// Message texts are written with line breaks for a dialog; on a console each
// line is indented under its caption.
std::string Indented(const std::string& text) {
  std::string out = "  ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}
}  // namespace

ConsoleUI::ConsoleUI(ConsoleMode mode, AnswerPolicy answers, bool canAsk, std::FILE* out, std::FILE* in)
    : mode_(mode), answers_(answers), canAsk_(canAsk), out_(out), in_(in) {}

// "\r\033[K" returns to the start of the line and erases it. It is written only in Terminal mode
// and only while a bar is on screen, so other modes never get escape codes.
void ConsoleUI::ClearBar() {
  if (mode_ == ConsoleMode::Terminal && barShown_) {
    std::fputs("\r\033[K", out_);
    barShown_ = false;
  }
}

// Rounds up, so a last fraction of a second still shows as time left, and switches to
// minutes:seconds from a minute on: 4.1 gives "5 s", 59.2 rounds to 60 and gives "1:00", 125 gives
// "2:05"; zero or negative gives "0 s".
std::string TimeLeftText(double seconds) {
  const long whole = seconds > 0 ? static_cast<long>(std::ceil(seconds)) : 0;
  char text[32];
  if (whole < kSecondsPerMinute) {
    std::snprintf(text, sizeof text, "%ld s", whole);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / kSecondsPerMinute, whole % kSecondsPerMinute);
  }
  return text;
}

std::string RateText(double bytesPerSecond, double secondsLeft) {
  const std::string rate = bytesPerSecond < kBytesPerSecondShownMax
                               ? std::to_string(std::llround(bytesPerSecond)) + " bytes/s"
                               : std::to_string(std::llround(bytesPerSecond / kBytesPerKilobyte)) + " kB/s";
  return rate + ", " + TimeLeftText(secondsLeft) + " left";
}

// A negative progress_ draws nothing. At 37 the bar has 37*40/100 = 14 '#' and 26 '.', followed by
// the rate when it is known.
void ConsoleUI::DrawBar() {
  if (mode_ != ConsoleMode::Terminal || progress_ < 0) return;
  const int filled = progress_ * kBarWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
  const std::string rate = rate_.known ? "  " + RateText(rate_.bytesPerSecond, rate_.secondsLeft) : std::string();
  std::fprintf(out_, "\r\033[K[%s] %3d%%%s", bar.c_str(), progress_, rate.c_str());
  barShown_ = true;
  std::fflush(out_);
}

// In Terminal mode the bar is erased, the text goes on its own line, and the bar is drawn again
// below it, so it always stays on the last line.
void ConsoleUI::StatusStep(const std::string& text) {
  switch (mode_) {
    case ConsoleMode::Json:
      std::fprintf(out_, "{\"event\":\"status\",\"text\":\"%s\"}\n", JsonEscape(text).c_str());
      break;
    case ConsoleMode::Plain:
      std::fprintf(out_, "status: %s\n", text.c_str());
      break;
    case ConsoleMode::Terminal:
      ClearBar();
      std::fprintf(out_, "%s\n", text.c_str());
      DrawBar();
      break;
  }
  std::fflush(out_);
}

// Status lines already printed stay in the scrollback, so there is nothing to hide.
void ConsoleUI::HideStatus() {}

// A repeated value returns at once, so no mode writes a duplicate event. Plain prints at 0, at
// 100, when lastPlainProgress_ is negative, and on entering a new band of kPlainProgressEvery:
// after 12, 15 is skipped and 21 is printed.
void ConsoleUI::SetProgress(int value) {
  if (value == progress_) return;
  progress_ = value;
  switch (mode_) {
    case ConsoleMode::Json:
      if (rate_.known) {
        std::fprintf(out_, "{\"event\":\"progress\",\"value\":%d,\"bytesPerSecond\":%lld,\"secondsLeft\":%lld}\n", value,
                     std::llround(rate_.bytesPerSecond), std::llround(std::ceil(rate_.secondsLeft)));
      } else {
        std::fprintf(out_, "{\"event\":\"progress\",\"value\":%d}\n", value);
      }
      break;
    case ConsoleMode::Plain:
      if (value == 0 || value == 100 || lastPlainProgress_ < 0 ||
          value / kPlainProgressEvery != lastPlainProgress_ / kPlainProgressEvery) {
        std::fprintf(out_, "progress: %d\n", value);
        lastPlainProgress_ = value;
      }
      break;
    case ConsoleMode::Terminal:
      DrawBar();
      break;
  }
  std::fflush(out_);
}

// Only JSON reports the instruction; the text modes drop it.
void ConsoleUI::SetConnectLabel(const std::string& text) {
  if (mode_ == ConsoleMode::Json)
    std::fprintf(out_, "{\"event\":\"instruction\",\"text\":\"%s\"}\n", JsonEscape(text).c_str());
}

void ConsoleUI::SetTransferRate(const TransferRate& rate) {
  // The rate is stored even when unknown, so the next DrawBar leaves the rate text out.
  rate_ = rate;
  // The time left moves on between the steps of the bar.
  if (mode_ == ConsoleMode::Terminal && rate_.known) DrawBar();
}

// Ending a run wipes the bar line so that later output starts clean; starting one draws nothing.
void ConsoleUI::SetRunning(bool running) {
  if (!running) ClearBar();
}

// Text modes print the caption and kind, then the indented text, between blank lines. In Plain,
// ClearBar and DrawBar do nothing.
void ConsoleUI::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  if (mode_ == ConsoleMode::Json) {
    std::fprintf(out_, "{\"event\":\"message\",\"kind\":\"%s\",\"caption\":\"%s\",\"text\":\"%s\"}\n", KindName(kind),
                 JsonEscape(caption).c_str(), JsonEscape(text).c_str());
  } else {
    ClearBar();
    std::fprintf(out_, "\n%s (%s):\n%s\n\n", caption.c_str(), KindName(kind), Indented(text).c_str());
    DrawBar();
  }
  std::fflush(out_);
}

// Notices go to stderr in every mode, so the JSON on the output stream stays a pure stream of
// events. The bar is cleared first because both streams may share one terminal.
void ConsoleUI::Notice(const std::string& text, const std::string& caption) {
  if (mode_ != ConsoleMode::Json) ClearBar();
  std::fprintf(stderr, "zorvbsl-cli: %s:\n%s\n", caption.c_str(), Indented(text).c_str());
  std::fflush(stderr);
  if (mode_ != ConsoleMode::Json) DrawBar();
}

// Checked in order: --yes answers OK, --no answers Cancel, then with no way to ask the answer is
// Cancel and refusedToGuess_ is set; only then is the person prompted.
QuestionAnswer ConsoleUI::Ask(const std::string& text, const std::string& caption) {
  QuestionAnswer answer = QuestionAnswer::Cancel;
  const char* how = "";
  if (answers_ == AnswerPolicy::Yes) {
    answer = QuestionAnswer::OK;
    how = "--yes";
  } else if (answers_ == AnswerPolicy::No) {
    how = "--no";
  } else if (!canAsk_) {
    refusedToGuess_ = true;
    how = "no terminal to ask: give --yes or --no";
  } else {
    // JSON lines stay JSON: the question itself goes to the person on stderr.
    std::FILE* prompt = mode_ == ConsoleMode::Json ? stderr : out_;
    ClearBar();
    std::fprintf(prompt, "\n%s:\n%s\n\nOK or Cancel? [o/c] ", caption.c_str(), Indented(text).c_str());
    std::fflush(prompt);
    char line[kAnswerLineSize];
    how = "asked";
    // o/O/y/Y means OK, c/C/n/N means Cancel, and anything else prompts again. End of input leaves
    // the answer at Cancel.
    while (std::fgets(line, sizeof line, in_)) {
      if (line[0] == 'o' || line[0] == 'O' || line[0] == 'y' || line[0] == 'Y') {
        answer = QuestionAnswer::OK;
        break;
      }
      if (line[0] == 'c' || line[0] == 'C' || line[0] == 'n' || line[0] == 'N') break;
      std::fputs("Please answer o (OK) or c (Cancel): ", prompt);
      std::fflush(prompt);
    }
  }
  const char* answerText = answer == QuestionAnswer::OK ? "ok" : "cancel";
  // JSON always records the question, the answer and how it was given. Text modes echo them only
  // when the person was not asked, since an asked person has already seen the question.
  if (mode_ == ConsoleMode::Json) {
    std::fprintf(out_, "{\"event\":\"question\",\"caption\":\"%s\",\"text\":\"%s\",\"answer\":\"%s\",\"by\":\"%s\"}\n",
                 JsonEscape(caption).c_str(), JsonEscape(text).c_str(), answerText, JsonEscape(how).c_str());
  } else if (answers_ != AnswerPolicy::Ask || !canAsk_) {
    ClearBar();
    std::fprintf(out_, "\n%s (question):\n%s\n  -> %s (%s)\n\n", caption.c_str(), Indented(text).c_str(),
                 answer == QuestionAnswer::OK ? "OK" : "Cancel", how);
  }
  DrawBar();
  std::fflush(out_);
  return answer;
}

// The bell is written only to a terminal, but the output is flushed in every mode.
void ConsoleUI::Beep() {
  if (mode_ == ConsoleMode::Terminal) std::fputc('\a', out_);
  std::fflush(out_);
}


void ConsoleUI::Info(const std::string& text) {
  if (mode_ == ConsoleMode::Json) {
    std::fprintf(out_, "{\"event\":\"info\",\"text\":\"%s\"}\n", JsonEscape(text).c_str());
  } else {
    ClearBar();
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

// The one-character address goes out as a JSON string.
void ConsoleUI::Sensor(char address, const std::string& identification, const std::string& serialNumber) {
  // Nothing was heard from a sensor whose identification is empty.
  if (mode_ != ConsoleMode::Json || identification.empty()) return;
  std::fprintf(out_, "{\"event\":\"sensor\",\"address\":\"%s\",\"identification\":\"%s\",\"serialNumber\":\"%s\"}\n",
               JsonEscape(std::string(1, address)).c_str(), JsonEscape(identification).c_str(),
               JsonEscape(serialNumber).c_str());
  std::fflush(out_);
}

// ok needs both a positive code and restored settings. A positive code with settings not restored
// prints the "NOT restored" line, and a code of zero or below prints the run's failed text.
void ConsoleUI::Result(const RunOutcome& o) {
  const bool ok = o.code > 0 && o.settingsRestored;
  // The run's result: its own codes, or one passed on from a layer below it.
  const std::string name = o.name.empty() ? ResultName(o.code, ResultLayer::App) : o.name;
  if (mode_ == ConsoleMode::Json) {
    std::fprintf(out_,
                 "{\"event\":\"result\",\"ok\":%s,\"code\":%d,\"name\":\"%s\",\"seconds\":%u,"
                 "\"settingsRestored\":%s,\"settingsFile\":\"%s\",\"settingsFileKept\":%s}\n",
                 ok ? "true" : "false", o.code, name.c_str(), o.seconds, o.code > 0 && o.settingsRestored ? "true" : "false",
                 JsonEscape(o.settingsFile).c_str(), o.settingsFileKept ? "true" : "false");
  } else {
    ClearBar();
    if (o.code > 0 && o.settingsRestored) {
      std::fprintf(out_, "result: %d (%s in %u seconds) %s\n", o.code, o.done, o.seconds, name.c_str());
    } else if (o.code > 0) {
      std::fprintf(out_, "result: %d (%s in %u seconds, but the settings were NOT restored) %s\n", o.code,
                   o.done, o.seconds, name.c_str());
    } else {
      std::fprintf(out_, "result: %d (%s) %s\n", o.code, o.failed, name.c_str());
    }
    if (o.settingsFileKept) std::fprintf(out_, "settings file kept: %s\n", o.settingsFile.c_str());
  }
  std::fflush(out_);
}

}  // namespace zorv
