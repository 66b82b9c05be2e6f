// The updater's window without a toolkit, for the tests of its logic: it
// keeps what the presenter told each control, notes every box, beep, timer
// and dialog, answers questions and file dialogs as the test scripts, and
// runs the test's actions at the run's pumps, where a person's clicks would
// arrive.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MainView.h"

namespace zorvtest {

struct SeenMessage {
  std::string text;
  std::string caption;
  zorv::MessageKind kind;
};

class RecordingMainView : public zorv::window::MainView {
 public:
  using Control = zorv::window::Control;
  using Timer = zorv::window::Timer;

  RecordingMainView() {
    for (const auto& info : zorv::window::ControlTable()) {
      text[info.control] = info.text;
      enabled[info.control] = info.enabled;
      visible[info.control] = info.visible;
      checked[info.control] = info.checked;
    }
  }

  std::map<Control, std::string> text;
  std::map<Control, bool> enabled;
  std::map<Control, bool> visible;
  std::map<Control, bool> checked;
  // What the person typed into the serial number's box.
  std::string typedSerialNumber;
  std::vector<std::string> statuses;
  std::vector<int> bars;
  std::vector<std::string> portItems;
  int portSelected = -1;
  Control defaultButton = Control::StartButton;
  std::vector<Control> focused;
  std::vector<SeenMessage> messages;
  std::vector<SeenMessage> questions;
  std::deque<zorv::QuestionAnswer> answers;  // Cancel once they run out
  std::vector<zorv::web::FileDialogRequest> dialogs;
  std::deque<std::string> chosenFiles;  // an empty one, or none left, cancels
  std::vector<SeenMessage> quitGuards;
  std::vector<zorv::window::HistoryTable> histories;
  std::set<Timer> timers;
  std::vector<zorv::MessageKind> beeps;
  bool busy = false;
  int closeRequests = 0;
  int pumps = 0;
  int fits = 0;
  // Run at the next pump (a run's status step, progress report or pause),
  // as events a person caused would be.
  std::vector<std::function<void()>> atNextPump;
  // Told of each status step once the line shows it.
  std::function<void(const std::string&)> onStatus;

  bool TimerActive(Timer t) const { return timers.count(t) != 0; }

  void SetText(Control c, const std::string& t) override { text[c] = t; }
  std::string Text(Control c) const override {
    return c == Control::SerialNumberEdit ? typedSerialNumber : std::string();
  }
  void SetEnabled(Control c, bool on) override { enabled[c] = on; }
  void SetVisible(Control c, bool on) override { visible[c] = on; }
  void SetChecked(Control c, bool on) override { checked[c] = on; }
  void ShowStatus(const std::string& t) override {
    text[Control::StatusText] = t;
    visible[Control::StatusText] = true;
    statuses.push_back(t);
    if (onStatus) onStatus(t);
  }
  void SetBar(int value) override { bars.push_back(value); }
  void FillPortList(const std::vector<std::string>& items, int selected) override {
    portItems = items;
    portSelected = selected;
  }
  void SetDefaultButton(Control button) override { defaultButton = button; }
  void Focus(Control c) override { focused.push_back(c); }
  void ShowMessage(const std::string& t, const std::string& caption, zorv::MessageKind kind) override {
    messages.push_back({t, caption, kind});
  }
  zorv::QuestionAnswer Ask(const std::string& t, const std::string& caption) override {
    questions.push_back({t, caption, zorv::MessageKind::Warning});
    if (answers.empty()) return zorv::QuestionAnswer::Cancel;
    const zorv::QuestionAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  int Choose(const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
  bool ChooseFile(const zorv::web::FileDialogRequest& request, std::string* path) override {
    dialogs.push_back(request);
    if (chosenFiles.empty()) return false;
    *path = chosenFiles.front();
    chosenFiles.pop_front();
    return !path->empty();
  }
  void ShowHistory(const zorv::window::HistoryTable& table) override { histories.push_back(table); }
  void ShowQuitGuard(const std::string& t, const std::string& caption) override {
    quitGuards.push_back({t, caption, zorv::MessageKind::Warning});
  }
  void StartTimer(Timer t, int) override { timers.insert(t); }
  void StopTimer(Timer t) override { timers.erase(t); }
  void Beep(zorv::MessageKind kind) override { beeps.push_back(kind); }
  void SetBusyCursor(bool on) override { busy = on; }
  void CloseWindow() override { ++closeRequests; }
  void PumpMessages() override {
    ++pumps;
    std::vector<std::function<void()>> due;
    due.swap(atNextPump);
    for (auto& action : due) action();
  }
  void PumpMessagesFor(std::uint32_t maxMs) override {
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(maxMs));
  }
  void FitWindow() override { ++fits; }
};

}  // namespace zorvtest
