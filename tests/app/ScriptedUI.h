// A user interface for tests: records everything the run shows and answers
// each question from a script (OK unless told otherwise).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "UpdateUI.h"

namespace zorvtest {

using namespace zorv;

struct ShownMessage {
  std::string text;
  std::string caption;
  zorv::MessageKind kind;
};

struct OfferedChoice {
  std::string text;
  std::string caption;
  std::vector<std::string> choices;
};

struct AskedQuestion {
  std::string text;
  std::string caption;
  zorv::QuestionAnswer answer;
};

class ScriptedUI : public zorv::UpdateUI {
 public:
  void StatusStep(const std::string& text) override {
    statuses.push_back(text);
    statusVisible = true;
    if (onStatus) onStatus(text);
  }
  void HideStatus() override { statusVisible = false; }
  void SetProgress(int value) override {
    progress.push_back(value);
    bar = value;
    if (onProgress) onProgress(value);
  }
  void SetConnectLabel(const std::string& text) override { connectLabel = text; }
  void SetRunning(bool isRunning) override {
    running = isRunning;
    if (isRunning) ++runsStarted;
  }
  void ShowMessage(const std::string& text, const std::string& caption, zorv::MessageKind kind) override {
    messages.push_back({text, caption, kind});
  }
  zorv::QuestionAnswer Ask(const std::string& text, const std::string& caption) override {
    zorv::QuestionAnswer a = zorv::QuestionAnswer::OK;
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    questions.push_back({text, caption, a});
    return a;
  }
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& offered) override {
    choices.push_back({text, caption, offered});
    return choice;
  }
  void Notice(const std::string& text, const std::string& caption) override {
    notices.push_back({text, caption, zorv::MessageKind::Warning});
  }
  void Beep() override { ++beeps; }

  // Called after each status step, to look at the devices or files while the
  // run is at that step.
  std::function<void(const std::string&)> onStatus;
  // Called at each move of the bar, on the run's thread: where a person's
  // command may come in the middle of the erase or the upload.
  std::function<void(int)> onProgress;

  std::deque<zorv::QuestionAnswer> answers;
  std::vector<std::string> statuses;
  std::vector<int> progress;
  std::vector<ShownMessage> messages;
  std::vector<ShownMessage> notices;
  std::vector<AskedQuestion> questions;
  std::vector<OfferedChoice> choices;
  int choice = -1;  // what Choose answers
  std::string connectLabel;
  bool statusVisible = false;
  bool running = false;
  int runsStarted = 0;
  int bar = 0;
  int beeps = 0;
};

}  // namespace zorvtest
