#include <unistd.h>

#include <csignal>
#include <ctime>

#include "CliConstants.h"
#include "CliPlatform.h"
#include "UpdateRun.h"

namespace zorv {

namespace {

UpdateRun* gRunning = nullptr;

// One press can arrive twice (a wrapper such as a timeout signals both the
// program and its process group), so a repeat within kSamePressMs of the
// first is taken as the same press.
volatile std::sig_atomic_t gStopAsked = 0;
struct timespec gFirstPress {};

long MsSinceFirstPress() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return (now.tv_sec - gFirstPress.tv_sec) * 1000L + (now.tv_nsec - gFirstPress.tv_nsec) / 1000000L;
}

void OnInterrupt(int sig) {
  if (!gStopAsked) {
    if (gRunning == nullptr) {
      std::signal(sig, SIG_DFL);
      ::raise(sig);
      return;
    }
    gStopAsked = 1;
    ::clock_gettime(CLOCK_MONOTONIC, &gFirstPress);
    gRunning->Stop();
    ssize_t ignored = ::write(STDERR_FILENO, kStopNote, sizeof kStopNote - 1);
    (void)ignored;
    return;
  }
  if (MsSinceFirstPress() < kSamePressMs) return;
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }
bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

HelpWords PlatformHelpWords() {
  return {"a device path such as /dev/ttyUSB0", "PATH", "~/.local/share/Zorvane/ZorvBSL"};
}

void WatchInterrupts(UpdateRun* run) {
  gRunning = run;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

void StopWatchingInterrupts() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  gRunning = nullptr;
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

// A terminal here takes the bytes as the locale says, UTF-8 as a rule.
Utf8Console::Utf8Console() {}
Utf8Console::~Utf8Console() {}

// The parent's SIGINT arrives as any other.
void TakeInterruptsFromParent() {}

}  // namespace zorv
