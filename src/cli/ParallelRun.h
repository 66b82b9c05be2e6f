// Several sensors updated at once, one port each. Every port's update runs
// in a process of its own (this program again, with one port and JSON lines),
// so no two runs share a log object, a buffer or a settings
// file; this parent only starts them, shows what they report, passes Ctrl+C
// on and sums up.
#pragma once

#include <string>
#include <vector>

#include "ConsoleUI.h"

namespace zorv {

struct ParallelOptions {
  std::vector<std::string> ports;
  // The options every run gets as the person gave them (questions answered,
  // mode, firmware file ...), without the ports, output mode, log and data
  // folder, which the parent sets for each run.
  std::vector<std::string> runArgs;
  ConsoleMode mode = ConsoleMode::Plain;
  std::string logPath;     // shared by the runs; each line carries its port
  std::string dataFolder;  // the runs' settings go into folders of its own
};

// Runs the update on every port at once and prints the summary. Returns 0
// when every sensor was updated with its settings restored, 4 when every
// run got its firmware in but at least one kept its settings in the file,
// else 1.
int RunParallel(const ParallelOptions& options);

}  // namespace zorv
