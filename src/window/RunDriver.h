// Drives an update run on a thread of its own, so that the window's thread
// only draws, answers and passes commands on. The run talks to the person
// through this UpdateUI: what it shows travels to the window's thread as
// posted calls, drawn there in the order the run made them; what it asks
// (a question, a choice, a box the person must read before the next step)
// waits until the window's thread has answered it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "UpdateUI.h"

namespace zorv::window {

// Hands a call to the window's thread, to be made there after every call
// handed over before it. Safe to call from any thread.
using PostToWindow = std::function<void(std::function<void()>)>;

class RunDriver final : public UpdateUI {
 public:
  // Made on the window's thread, which window (the presenter) belongs to.
  RunDriver(PostToWindow post, UpdateUI& window);
  // Closes (see Close).
  ~RunDriver() override;
  RunDriver(const RunDriver&) = delete;
  RunDriver& operator=(const RunDriver&) = delete;

  // Starts work on the run's thread; once it has returned, the thread is
  // joined on the window's thread and ended() runs there. An exception that
  // escapes work is thrown again on the window's thread, after ended(),
  // where the face's last resort shows it. Nothing happens while Busy().
  bool Start(std::function<void()> work, std::function<void()> ended);
  // From Start until the run's thread has been joined.
  bool Busy() const { return worker_.joinable(); }
  // The window is going: what the run still posts is dropped, what it asks
  // is answered Cancel (a choice: none) without a window, and the run's
  // thread is joined here. Whoever owns the run asks it to stop first, so
  // that the wait is short. On the window's thread.
  void Close();

  // UpdateUI: from the run's thread posted or waited for, from the window's
  // thread handed straight on.
  void StatusStep(const std::string& text) override;
  void HideStatus() override;
  void SetProgress(int value) override;
  void SetConnectLabel(const std::string& text) override;
  void SetRunning(bool running) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override;
  void SetTransferRate(const TransferRate& rate) override;
  void Notice(const std::string& text, const std::string& caption) override;
  void Beep() override;

 private:
  bool OnWindowThread() const { return std::this_thread::get_id() == windowThread_; }
  // call on the window's thread: now when already there, else posted.
  void Post(std::function<void()> call);
  // call on the window's thread, the calling thread waiting for its answer;
  // unanswered once the window is closing.
  template <class R>
  R Wait(std::function<R()> call, R unanswered);

  PostToWindow post_;
  UpdateUI& window_;
  const std::thread::id windowThread_;
  // Shared with every posted call: false once the window has closed, when a
  // call still queued must no longer reach it.
  const std::shared_ptr<std::atomic<bool>> alive_;
  std::mutex lock_;
  std::condition_variable answered_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace zorv::window
