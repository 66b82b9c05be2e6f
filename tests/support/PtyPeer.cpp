/*
 * Plays a scripted device on the peer's side of the pseudo-terminal. The builder calls queue steps
 * and rules, and Start runs them on a thread of their own. Each step collects input through the
 * platform's Pump, which hands bytes to Collect. Expect steps and rules consume that input from
 * unread_, while received_ keeps all of it. mu_ guards the collected text, the error and the rule
 * hit counts, but steps_ is read without it, so every step is queued before Start.
 */
#include "PtyPeer.h"

#include <chrono>
#include <cstdlib>

#include "TextEscape.h"

using namespace zorv;

namespace zorvtest {

namespace {
using Clock = std::chrono::steady_clock;

// Clamps a passed deadline to zero, so loops can test "> 0" and Pump never gets a negative slice.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

PtyPeer::PtyPeer() { Link(); }

// stop_ is set before the join so that every loop in Run ends, and Unlink runs only after the
// thread is gone.
PtyPeer::~PtyPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  Unlink();
}

PtyPeer& PtyPeer::Expect(const std::string& bytes, std::uint32_t timeoutMs) {
  steps_.push_back({Kind::Expect, bytes, timeoutMs, 0});
  return *this;
}
PtyPeer& PtyPeer::ExpectSomewhere(const std::string& bytes, std::uint32_t timeoutMs) {
  steps_.push_back({Kind::ExpectSomewhere, bytes, timeoutMs, 0});
  return *this;
}
PtyPeer& PtyPeer::Send(const std::string& bytes) {
  steps_.push_back({Kind::Send, bytes, 0, 0});
  return *this;
}
PtyPeer& PtyPeer::Pause(std::uint32_t ms) {
  steps_.push_back({Kind::Pause, {}, ms, 0});
  return *this;
}
PtyPeer& PtyPeer::Stream(const std::string& chunk, std::uint32_t durationMs, std::uint32_t gapMs) {
  steps_.push_back({Kind::Stream, chunk, durationMs, gapMs});
  return *this;
}
PtyPeer& PtyPeer::Serve(std::uint32_t durationMs) {
  steps_.push_back({Kind::Serve, {}, durationMs, 0});
  return *this;
}
PtyPeer& PtyPeer::HangUp() {
  steps_.push_back({Kind::HangUp, {}, 0, 0});
  return *this;
}
PtyPeer& PtyPeer::On(const std::string& trigger, const std::string& reply, int times) {
  rules_.push_back({trigger, reply, times, 0});
  return *this;
}

void PtyPeer::Start() { thread_ = std::thread([this] { Run(); }); }

// done_ is set at the first failed expect or at the end of the steps, whichever comes first. On
// timeout the message is kept only if no earlier error exists, so the first cause of failure is
// the one reported.
bool PtyPeer::Finish(std::uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done_) Fail("script did not finish in time");
  std::lock_guard<std::mutex> lock(mu_);
  return error_.empty();
}

std::string PtyPeer::Error() const {
  std::lock_guard<std::mutex> lock(mu_);
  return error_;
}

std::string PtyPeer::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::size_t PtyPeer::RuleHits(std::size_t ruleIndex) const {
  std::lock_guard<std::mutex> lock(mu_);
  return ruleIndex < rules_.size() ? rules_[ruleIndex].hits : 0;
}

// Only the first failure is kept; later ones would only restate its effects.
void PtyPeer::Fail(const std::string& why) {
  std::lock_guard<std::mutex> lock(mu_);
  if (error_.empty()) error_ = why;
}

void PtyPeer::Collect(const char* bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mu_);
  received_.append(bytes, size);
  unread_.append(bytes, size);
}

// Answers as long as some live rule's trigger is in unread_, picking the trigger that starts
// earliest. A rule given later wins only at a strictly smaller position. For example, with rules
// "cd?" then "ab?" and unread "ab?cd?", "ab?" at 0 is applied first and erases three bytes, then
// "cd?" follows.
void PtyPeer::ApplyRules() {
  for (;;) {
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::size_t bestPos = std::string::npos;
      Rule* best = nullptr;
      for (auto& r : rules_) {
        if (r.times >= 0 && r.hits >= static_cast<std::size_t>(r.times)) continue;
        const std::size_t pos = unread_.find(r.trigger);
        if (pos != std::string::npos && pos < bestPos) {
          bestPos = pos;
          best = &r;
        }
      }
      if (!best) return;
      unread_.erase(0, bestPos + best->trigger.size());
      ++best->hits;
      reply = best->reply;
    }
    // The reply is written outside the lock because the Windows WriteAll pumps input, and Collect
    // takes mu_.
    WriteAll(reply);
  }
}

void PtyPeer::Run() {
  constexpr std::uint32_t kSliceMs = 5;
  for (const Step& step : steps_) {
    if (stop_) break;
    switch (step.kind) {
      case Kind::Expect:
      case Kind::ExpectSomewhere: {
        const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
        bool matched = false;
        while (!stop_) {
          {
            std::lock_guard<std::mutex> lock(mu_);
            if (step.kind == Kind::Expect) {
              // Checks a partial prefix too: unread "I" against "ID\r" waits for more bytes, while
              // unread "X" fails at once without waiting out the timeout.
              const std::size_t n = std::min(unread_.size(), step.bytes.size());
              if (unread_.compare(0, n, step.bytes, 0, n) != 0) break;
              if (n == step.bytes.size()) {
                unread_.erase(0, n);
                matched = true;
                break;
              }
            } else {
              const std::size_t pos = unread_.find(step.bytes);
              if (pos != std::string::npos) {
                unread_.erase(0, pos + step.bytes.size());
                matched = true;
                break;
              }
            }
          }
          // Tested after matching, so bytes already collected still pass a step whose timeout is
          // 0.
          if (MsLeft(deadline) == 0) break;
          Pump(kSliceMs);
        }
        if (!matched) {
          std::string got;
          {
            std::lock_guard<std::mutex> lock(mu_);
            got = unread_;
          }
          Fail("expected \"" + zorv::Printable(step.bytes) + "\" but got \"" + zorv::Printable(got) + "\"");
          // A failed expect ends the run: later steps, rule answering and collecting all stop.
          done_ = true;
          return;
        }
        break;
      }
      case Kind::Send:
        // A failed send is recorded, but the script goes on.
        if (!WriteAll(step.bytes)) Fail("could not send \"" + zorv::Printable(step.bytes) + "\"");
        break;
      case Kind::Pause: {
        const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
        while (!stop_ && MsLeft(deadline) > 0) Pump(std::min<std::uint32_t>(kSliceMs, MsLeft(deadline)));
        break;
      }
      case Kind::Stream: {
        const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
        while (!stop_ && MsLeft(deadline) > 0) {
          WriteAll(step.bytes);
          Pump(step.gapMs);
        }
        break;
      }
      case Kind::Serve: {
        const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
        while (!stop_ && MsLeft(deadline) > 0) {
          Pump(kSliceMs);
          ApplyRules();
        }
        break;
      }
      case Kind::HangUp:
        CloseMaster();
        break;
    }
  }
  done_ = true;
  // After the script, rules keep answering until the peer is destroyed or the line is closed.
  while (!stop_ && !rules_.empty() && Linked()) {
    Pump(kSliceMs);
    ApplyRules();
  }
  // Keep collecting so Received() shows what came after the script.
  while (!stop_ && Linked()) Pump(kSliceMs);
}

}  // namespace zorvtest
