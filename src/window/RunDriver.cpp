/*
 * Carries an update run's calls to the person from the run's thread to the window's thread. Start
 * launches the worker; when it finishes, the worker posts one last call that joins it, runs ended
 * and rethrows any escaped exception on the window's thread. Display calls go through Post.
 * Questions go through Wait, which blocks the run until the posted call has stored its answer
 * under lock_ and signalled answered_. Close sets closing_, wakes waiters, clears alive_ and joins
 * the worker, so queued calls are dropped and pending questions get their unanswered value.
 */
#include "RunDriver.h"

#include <utility>

namespace zorv::window {

// windowThread_ is the constructing thread; every later Post and Wait decides whether to hand a
// call straight on by comparing the calling thread with it.
RunDriver::RunDriver(PostToWindow post, UpdateUI& window)
    : post_(std::move(post)),
      window_(window),
      windowThread_(std::this_thread::get_id()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

RunDriver::~RunDriver() { Close(); }

bool RunDriver::Start(std::function<void()> work, std::function<void()> ended) {
  if (Busy()) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Once Close has run, Start refuses and returns false.
    if (closing_) return false;
  }
  worker_ = std::thread([this, work = std::move(work), ended = std::move(ended)]() mutable {
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // The window's thread made the worker, and only it joins it: this call
    // is the last thing the run's thread does.
    Post([this, ended = std::move(ended), error] {
      if (worker_.joinable()) worker_.join();
      if (ended) ended();
      // ended() still runs for a run that failed; only after it does the caught exception leave
      // this posted call.
      if (error) std::rethrow_exception(error);
    });
  });
  return true;
}

void RunDriver::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  answered_.notify_all();
  // A call still queued in post_ reads this flag when it finally runs and is skipped.
  alive_->store(false);
  // Joins here only if the worker's own posted join never ran, for instance because that call was
  // dropped by the alive_ check.
  if (worker_.joinable()) worker_.join();
}

void RunDriver::Post(std::function<void()> call) {
  if (OnWindowThread()) {
    call();
    return;
  }
  post_([alive = alive_, call = std::move(call)] {
    // alive is held by its own shared_ptr copy, so the check still works when the call runs after
    // the driver is gone.
    if (alive->load()) call();
  });
}

template <class R>
R RunDriver::Wait(std::function<R()> call, R unanswered) {
  // Waiting here would block the very thread that must run the posted call, so on the window's
  // thread the call is made at once.
  if (OnWindowThread()) return call();
  // Shared so the posted call can still store its answer after the run has given up waiting and
  // returned.
  auto answer = std::make_shared<std::optional<R>>();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closing_) return unanswered;
  }
  Post([this, answer, call = std::move(call)] {
    R value = call();
    {
      std::lock_guard<std::mutex> hold(lock_);
      *answer = value;
    }
    answered_.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate covers both spurious wake-ups and Close's notify_all; closing_ is set under
  // lock_, so that wake cannot be missed.
  answered_.wait(hold, [&] { return answer->has_value() || closing_; });
  // An answer stored before Close wins: the person's reply is returned even if closing began
  // afterwards.
  return answer->has_value() ? **answer : unanswered;
}

void RunDriver::StatusStep(const std::string& text) {
  Post([this, text] { window_.StatusStep(text); });
}

void RunDriver::HideStatus() {
  Post([this] { window_.HideStatus(); });
}

void RunDriver::SetProgress(int value) {
  Post([this, value] { window_.SetProgress(value); });
}

void RunDriver::SetConnectLabel(const std::string& text) {
  Post([this, text] { window_.SetConnectLabel(text); });
}

void RunDriver::SetRunning(bool running) {
  Post([this, running] { window_.SetRunning(running); });
}

// The run waits until the box is closed: the person reads it before the
// next step, and the boxes of a run come one after the other.
void RunDriver::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  // The true is only there to fit Wait's shape; the result is ignored.
  Wait<bool>(
      [this, text, caption, kind] {
        window_.ShowMessage(text, caption, kind);
        return true;
      },
      false);
}

QuestionAnswer RunDriver::Ask(const std::string& text, const std::string& caption) {
  // Unanswered, a question gives Cancel and Choose gives -1.
  return Wait<QuestionAnswer>([this, text, caption] { return window_.Ask(text, caption); }, QuestionAnswer::Cancel);
}

int RunDriver::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
  return Wait<int>([this, text, caption, choices] { return window_.Choose(text, caption, choices); }, -1);
}

void RunDriver::SetTransferRate(const TransferRate& rate) {
  Post([this, rate] { window_.SetTransferRate(rate); });
}

void RunDriver::Notice(const std::string& text, const std::string& caption) {
  Wait<bool>(
      [this, text, caption] {
        window_.Notice(text, caption);
        return true;
      },
      false);
}

void RunDriver::Beep() {
  Post([this] { window_.Beep(); });
}

}  // namespace zorv::window
