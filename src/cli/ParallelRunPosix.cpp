// The parallel update's processes on POSIX systems: posix_spawn, pipes read
// with poll, waitpid, and SIGINT passed on to each run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "CliConstants.h"
#include "ParallelRunPlatform.h"

// The parent's environment, handed unchanged to every run that posix_spawn starts.
extern char** environ;

namespace zorv {

namespace {

// The number of SIGINT and SIGTERM arrivals since the handler was installed. It is volatile
// sig_atomic_t so that a write made in the handler is seen by the loop that reads it through
// ParentInterrupts.
volatile std::sig_atomic_t gPresses = 0;

// Only the first press prints the note. It uses write() because stdio may not be called from a
// signal handler, and sizeof - 1 leaves out the string's closing NUL.
void OnParentInterrupt(int) {
  if (gPresses == 0) {
    ssize_t ignored = ::write(STDERR_FILENO, kParallelStopNote, sizeof kParallelStopNote - 1);
    (void)ignored;
  }
  gPresses = gPresses + 1;
}

// The dispositions in force before WatchParentInterrupts, which StopWatchingParentInterrupts puts
// back.
struct sigaction gOldInt {}, gOldTerm {};

// The program that runs one port. On Linux the running executable is always
// reachable by this name, whatever PATH or the working folder say.
const char* ThisProgram() { return "/proc/self/exe"; }

// A value of -1 in any field means not started, or already closed or collected.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the run's JSON lines
  int err = -1;  // its stderr
};

}  // namespace

struct RunProcesses::Impl {
  std::vector<Child> children;
};

RunProcesses::RunProcesses(std::size_t count) : impl_(std::make_unique<Impl>()) { impl_->children.resize(count); }

// Only the read ends are closed here; a process that Collect never waited for is not waited for
// here.
RunProcesses::~RunProcesses() {
  for (auto& c : impl_->children) {
    if (c.out >= 0) ::close(c.out);
    if (c.err >= 0) ::close(c.err);
  }
}

// The strings in `all` must outlive posix_spawn, because argv holds pointers into them; argv[0] is
// the fixed program name and is followed by args.
bool RunProcesses::Start(std::size_t i, const std::vector<std::string>& args, std::string* error) {
  Child& c = impl_->children[i];
  std::vector<std::string> all = {"zorvbsl-cli"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // O_CLOEXEC keeps these ends out of runs started later. The dup2 actions give the child fresh
  // copies on descriptors 1 and 2, and those copies are not close-on-exec.
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The run reads nothing from the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own: Ctrl+C on the terminal reaches the parent only, which
  // passes it on once to every run.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // posix_spawn returns its error number instead of setting errno, which is why strerror takes
  // `failed`.
  const int failed = ::posix_spawn(&c.pid, ThisProgram(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent drops its write ends first; while it held them, read would never return 0 and a
  // finished run would never show as closed.
  if (failed != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // With pid -1, Collect and Interrupt skip this run.
    c.pid = -1;
    *error = std::strerror(failed);
    return false;
  }
  c.out = outPipe[0];
  c.err = errPipe[0];
  return true;
}

// A single poll covers every pipe still open, and each ready pipe gets a single read of up to
// kParallelReadChunk bytes. A read of 0, or a failure other than EINTR or EAGAIN, closes that pipe
// and reports it to output as an empty view. For example, three runs where run 1's stderr is
// already closed give five pollfd entries, and `whose` maps entry k back to its run and stream.
void RunProcesses::Wait(int waitMs, const Output& output) {
  std::vector<pollfd> fds;
  std::vector<std::pair<std::size_t, bool>> whose;  // the run, and whether it is stderr
  for (std::size_t i = 0; i < impl_->children.size(); ++i) {
    const Child& c = impl_->children[i];
    if (c.out >= 0) {
      fds.push_back({c.out, POLLIN, 0});
      whose.push_back({i, false});
    }
    if (c.err >= 0) {
      fds.push_back({c.err, POLLIN, 0});
      whose.push_back({i, true});
    }
  }
  if (fds.empty()) return;
  const int ready = ::poll(fds.data(), fds.size(), waitMs);
  if (ready <= 0) return;  // a timeout or a signal: the caller looks at the presses again
  for (std::size_t k = 0; k < fds.size(); ++k) {
    // POLLHUP also lands here once the writer has closed; the read then returns 0 after the
    // remaining data is drained.
    if (fds[k].revents == 0) continue;
    const auto [i, fromStderr] = whose[k];
    int* fd = fromStderr ? &impl_->children[i].err : &impl_->children[i].out;
    char buf[kParallelReadChunk];
    const ssize_t n = ::read(*fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n > 0) {
      output(i, fromStderr, std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    ::close(*fd);
    *fd = -1;
    output(i, fromStderr, std::string_view());
  }
}

bool RunProcesses::Reading(std::size_t i) const {
  const Child& c = impl_->children[i];
  return c.out >= 0 || c.err >= 0;
}

// Blocks until the run exits. waitpid is retried on EINTR because the parent's handler is
// installed without SA_RESTART; a run killed by SIGINT reports "signal 2".
RunEnd RunProcesses::Collect(std::size_t i) {
  RunEnd end;
  Child& c = impl_->children[i];
  if (c.pid <= 0) return end;
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  c.pid = -1;
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.endedBy = "signal " + std::to_string(WTERMSIG(status));
  return end;
}

// The run sits in its own process group, so the terminal's Ctrl+C never reaches it and has to be
// sent here.
void RunProcesses::Interrupt(std::size_t i) {
  if (impl_->children[i].pid > 0) ::kill(impl_->children[i].pid, SIGINT);
}

// sa_flags stays 0, so there is no SA_RESTART: poll and waitpid come back with EINTR when a press
// arrives, and the caller can act on it.
void WatchParentInterrupts() {
  struct sigaction sa {};
  sa.sa_handler = OnParentInterrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &gOldInt);
  ::sigaction(SIGTERM, &sa, &gOldTerm);
}

int ParentInterrupts() { return gPresses; }

void StopWatchingParentInterrupts() {
  ::sigaction(SIGINT, &gOldInt, nullptr);
  ::sigaction(SIGTERM, &gOldTerm, nullptr);
}

// TIOCGWINSZ fails when stdout is not a terminal, for example a pipe, and the default width is
// used instead.
int TerminalColumns() {
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultTerminalColumns;
}

}  // namespace zorv
