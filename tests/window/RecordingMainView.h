// The updater's window without a toolkit, for the tests of its logic: it
// keeps what the presenter told each control, notes every box, beep, timer
// and dialog, answers questions and file dialogs as the test scripts, and
// is the window's thread's event queue: the run's thread posts its calls
// here, and the test's thread (the window's) handles them, running the
// test's actions between them, where a person's clicks would arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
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
  int fits = 0;
  // Run once the next posted call has been handled, as events a person
  // caused would be.
  std::vector<std::function<void()>> afterNextCall;
  // The thread each view call was made on, in the order they came.
  std::vector<std::thread::id> callThreads;
  // Told of each status step once the line shows it.
  std::function<void(const std::string&)> onStatus;
  // Told of each box while it is open, as a person reading it: the window's
  // thread is held until it returns.
  std::function<void(const SeenMessage&)> onMessage;
  // Told of each question while it is open, before it is answered.
  std::function<void(const SeenMessage&)> onQuestion;

  bool TimerActive(Timer t) const { return timers.count(t) != 0; }

  void SetText(Control c, const std::string& t) override { Note(); text[c] = t; }
  std::string Text(Control c) const override {
    return c == Control::SerialNumberEdit ? typedSerialNumber : std::string();
  }
  void SetEnabled(Control c, bool on) override { Note(); enabled[c] = on; }
  void SetVisible(Control c, bool on) override { visible[c] = on; }
  void SetChecked(Control c, bool on) override { checked[c] = on; }
  void ShowStatus(const std::string& t) override { Note();
    text[Control::StatusText] = t;
    visible[Control::StatusText] = true;
    statuses.push_back(t);
    if (onStatus) onStatus(t);
  }
  void SetBar(int value) override { Note(); bars.push_back(value); }
  void FillPortList(const std::vector<std::string>& items, int selected) override {
    portItems = items;
    portSelected = selected;
  }
  void SetDefaultButton(Control button) override { defaultButton = button; }
  void Focus(Control c) override { focused.push_back(c); }
  void ShowMessage(const std::string& t, const std::string& caption, zorv::MessageKind kind) override { Note();
    messages.push_back({t, caption, kind});
    if (onMessage) onMessage(messages.back());
  }
  zorv::QuestionAnswer Ask(const std::string& t, const std::string& caption) override { Note();
    questions.push_back({t, caption, zorv::MessageKind::Warning});
    if (onQuestion) onQuestion(questions.back());
    if (answers.empty()) return zorv::QuestionAnswer::Cancel;
    const zorv::QuestionAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  int Choose(const std::string&, const std::string&, const std::vector<std::string>&) override {
    Note();
    return -1;
  }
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
  void Beep(zorv::MessageKind kind) override { Note(); beeps.push_back(kind); }
  void SetBusyCursor(bool on) override { Note(); busy = on; }
  void CloseWindow() override { ++closeRequests; }
  void Post(std::function<void()> call) override {
    {
      std::lock_guard<std::mutex> hold(postedLock_);
      posted_.push_back(std::move(call));
    }
    postedCame_.notify_all();
  }
  // Handles the calls posted so far and those that come within waitMs
  // of the last; false when none came.
  bool HandlePosted(std::chrono::milliseconds wait) {
    bool handled = false;
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock<std::mutex> hold(postedLock_);
        if (!postedCame_.wait_for(hold, wait, [this] { return !posted_.empty(); })) return handled;
        call = std::move(posted_.front());
        posted_.pop_front();
      }
      call();
      handled = true;
      std::vector<std::function<void()>> due;
      due.swap(afterNextCall);
      for (auto& action : due) action();
    }
  }
  // The window's thread until done() holds, handling what is posted; false
  // when it still did not after limit (a run that stalled).
  template <class Done>
  bool HandleUntil(Done done, std::chrono::milliseconds limit = std::chrono::minutes(3)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      HandlePosted(std::chrono::milliseconds(20));
    }
    return true;
  }
  void FitWindow() override { ++fits; }

 private:
  void Note() { callThreads.push_back(std::this_thread::get_id()); }

  std::mutex postedLock_;
  std::condition_variable postedCame_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace zorvtest
