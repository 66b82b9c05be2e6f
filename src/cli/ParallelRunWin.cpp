// The parallel update starts one process per port and watches them with
// POSIX calls; on Windows several ports are refused for now.
#include <cstdio>

#include "CliConstants.h"
#include "ParallelRun.h"

namespace zorv {

int RunParallel(const ParallelOptions&) {
  std::fprintf(stderr,
               "zorvbsl-cli: updating several ports at once is not available on Windows yet; "
               "give one port and update the sensors one after the other\n");
  return kExitUsage;
}

}  // namespace zorv
