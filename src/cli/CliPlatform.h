// What the command-line updater needs from the system beyond the engine's
// backends: whether it talks to a terminal, and Ctrl+C. One implementation
// file per platform, chosen by CMake.
#pragma once

namespace zorv {

class UpdateRun;

bool StdoutIsTerminal();
bool StdinIsTerminal();

// While run works, the first Ctrl+C asks it to stop at a safe point and a
// second one ends the program at once.
void WatchInterrupts(UpdateRun* run);
void StopWatchingInterrupts();

// Output to a reader that has gone fails instead of ending the program.
void IgnoreBrokenPipe();

// A run of a parallel update takes each Ctrl+C its parent passes on as its
// own (ParallelRunPlatform.h), from the next WatchInterrupts on.
void TakeInterruptsFromParent();

}  // namespace zorv
