// What the parallel update needs from the system: the runs' processes and
// their output, Ctrl+C, and the terminal's width. Everything else of it (the
// lines shown, the summary, the exit status) is the same on every platform,
// in ParallelRun.cpp. One implementation file per platform, chosen by CMake.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// How a run's process ended.
struct RunEnd {
  int exitStatus = -1;  // -1: the system ended it, the run did not end by itself
  std::string endedBy;  // then what ended it, as the summary names it ("signal 9")
};

// The processes of the runs, one per port, numbered from 0.
class RunProcesses {
 public:
  explicit RunProcesses(std::size_t count);
  ~RunProcesses();
  RunProcesses(const RunProcesses&) = delete;
  RunProcesses& operator=(const RunProcesses&) = delete;

  // Starts this program again as run i, with args after its name. Its stdin
  // reads nothing; its stdout and stderr come to Wait. It does not get the
  // terminal's Ctrl+C itself: the parent passes each press on (Interrupt).
  // False with the system's reason when it could not be started.
  bool Start(std::size_t i, const std::vector<std::string>& args, std::string* error);

  // Waits at most waitMs for output and hands over what came:
  // output(i, fromStderr, bytes); empty bytes once that stream has ended.
  using Output = std::function<void(std::size_t run, bool fromStderr, std::string_view bytes)>;
  void Wait(int waitMs, const Output& output);

  // Whether some output of run i may still come.
  bool Reading(std::size_t i) const;

  // Waits for run i, whose output has ended, to end, and says how it did.
  RunEnd Collect(std::size_t i);

  // Passes one press of Ctrl+C on to run i.
  void Interrupt(std::size_t i);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// While the runs go on, every press of Ctrl+C is counted (the first one says
// on stderr what follows) instead of ending this program.
void WatchParentInterrupts();
int ParentInterrupts();
void StopWatchingParentInterrupts();

int TerminalColumns();

}  // namespace zorv
