// Exit statuses, limits and time spans of the command-line updater.
#pragma once

#include <cstddef>

namespace zorv {

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStartup = 3;
// The firmware work succeeded, but the sensor's settings (or its serial
// number) could not all be written back: the settings file keeps them.
inline constexpr int kExitSettingsNotRestored = 4;

// The hidden option a parallel update gives each port's run: JSON lines for
// the parent, log lines tagged with the port, and a run that goes on to its
// end when the parent is gone.
inline constexpr const char* kParallelChildOption = "--parallel-child";

// The first Ctrl+C asks the run to stop at a safe point; a second one ends the
// program at once. A repeat within this many ms of the first is the same press.
inline constexpr long kSamePressMs = 1000;
inline constexpr char kStopNote[] =
    "\nStopping at the next safe point (press Ctrl+C again to quit at once; the next run can finish the update)\n";

// What the parent of a parallel update says at the first Ctrl+C, which it
// passes on to every run.
inline constexpr char kParallelStopNote[] =
    "\nStopping every run at its next safe point (press Ctrl+C again to quit them at once; the next run can "
    "finish each update)\n";

// On Windows the parent passes a Ctrl+C on to a run by setting the event
// named this, with the run's process id after it: a console's Ctrl+C cannot
// reach one process group alone, and a parent may have no console.
inline constexpr wchar_t kParallelStopEventPrefix[] = L"Local\\ZorvBSL parallel run stop ";

// The exit code Windows gives a console program that a Ctrl+C ended.
inline constexpr unsigned long kWindowsControlCExit = 0xC000013A;

// The parent of a parallel update wakes at least this often to pass a
// Ctrl+C on to the runs.
inline constexpr int kParallelPollMs = 200;
inline constexpr std::size_t kParallelReadChunk = 4096;
// Windows' anonymous pipes cannot be waited on: the parent looks at them this
// often while none has anything.
inline constexpr int kParallelPeekMs = 20;
// A run's line longer than this is cut (our runs write far shorter ones).
inline constexpr std::size_t kParallelLineMax = 65536;
inline constexpr int kParallelBarWidth = 20;
inline constexpr int kDefaultTerminalColumns = 80;
// The plain output reports a run's progress in steps of this size.
inline constexpr int kPlainProgressEvery = 10;

}  // namespace zorv
