// What the command-line updater needs from the system beyond the engine's
// backends: whether it talks to a terminal, and Ctrl+C. One implementation
// file per platform, chosen by CMake.
#pragma once

namespace zorv {

class UpdateRun;

bool StdoutIsTerminal();
bool StdinIsTerminal();

// How the help names this system's serial ports and its default data
// folder; the rest of the help is the same everywhere.
struct HelpWords {
  const char* portExample;  // what a port is, with an example
  const char* portValue;    // the value --port takes
  const char* dataFolder;   // the default data folder, as a person would write it
};
HelpWords PlatformHelpWords();

// While run works, the first Ctrl+C asks it to stop at a safe point and a
// second one ends the program at once.
void WatchInterrupts(UpdateRun* run);
void StopWatchingInterrupts();

// Output to a reader that has gone fails instead of ending the program.
void IgnoreBrokenPipe();

// While it lives, a console shows the program's UTF-8 output as the text it
// is, names with any letter included; the console's own setting comes back
// when it ends. Output to a pipe or a file is the same bytes either way.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  [[maybe_unused]] unsigned earlier_ = 0;  // the code page it replaced; 0 when none (Windows)
};

// A run of a parallel update takes each Ctrl+C its parent passes on as its
// own (ParallelRunPlatform.h), from the next WatchInterrupts on.
void TakeInterruptsFromParent();

}  // namespace zorv
