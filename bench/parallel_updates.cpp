// N sensors on N paced lines updated at once take about the time of one:
// times one paced update, then N at once with zorvbsl-cli's parallel mode,
// and prints both and their ratio.
//
//   parallel_updates [N] [baud]     default: 4 sensors at 9600 baud
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZorvSim.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultSensors = 4;
constexpr int kMaxSensors = 16;

// Runs zorvbsl-cli on the ports; the seconds it took, or a negative number
// when it did not end with every sensor updated.
double TimeUpdate(const std::vector<std::string>& ports, const fs::path& dataFolder) {
  std::string command = std::string("'") + ZORVBSL_CLI_PATH + "' --plain --yes --data-folder '" +
                        dataFolder.string() + "'";
  for (const auto& p : ports) command += " '" + p + "'";
  command += " </dev/null >'" + (dataFolder / "output.txt").string() + "' 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "parallel_updates: zorvbsl-cli ended with %d; see %s\n", status,
                 (dataFolder / "output.txt").c_str());
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int sensors = argc > 1 ? std::atoi(argv[1]) : kDefaultSensors;
  const unsigned baud = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : zorvsim::kDefaultBaud;
  if (sensors < 2 || sensors > kMaxSensors || baud < 300) {
    std::fprintf(stderr, "usage: parallel_updates [sensors 2..%d] [baud>=300]\n", kMaxSensors);
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / ("zorv_parallel_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<std::unique_ptr<zorvsim::Simulator>> sims;
  std::vector<std::string> ports;
  for (int i = 0; i < sensors; ++i) {
    zorvsim::SimOptions o;
    o.paced = true;
    o.baud = baud;
    o.address = static_cast<char>('1' + i % 9);
    o.serialNumber = "Z9-B" + std::to_string(i);
    o.linkPath = (folder / ("port" + std::to_string(i))).string();
    if (!zorvsim::UseCarriedImage(&o)) {
      std::fprintf(stderr, "parallel_updates: this simulator was built without the carried image\n");
      return 1;
    }
    sims.push_back(std::make_unique<zorvsim::Simulator>(o));
    if (!sims.back()->Start()) {
      std::fprintf(stderr, "parallel_updates: %s\n", sims.back()->Error().c_str());
      return 1;
    }
    ports.push_back(sims.back()->SlavePath());
  }
  // The lone update uses a sensor of its own, so the parallel run meets N
  // sensors that all still run their old firmware.
  zorvsim::SimOptions lone;
  lone.paced = true;
  lone.baud = baud;
  lone.linkPath = (folder / "lone").string();
  zorvsim::UseCarriedImage(&lone);
  zorvsim::Simulator loneSim(lone);
  if (!loneSim.Start()) {
    std::fprintf(stderr, "parallel_updates: %s\n", loneSim.Error().c_str());
    return 1;
  }

  std::printf("parallel_updates: %d sensors, paced at %u baud\n", sensors, baud);
  std::fflush(stdout);
  fs::create_directories(folder / "one");
  const double one = TimeUpdate({loneSim.SlavePath()}, folder / "one");
  if (one < 0) return 1;
  std::printf("one sensor:      %7.1f s\n", one);
  std::fflush(stdout);
  fs::create_directories(folder / "all");
  const double all = TimeUpdate(ports, folder / "all");
  if (all < 0) return 1;
  for (const auto& s : sims) {
    if (!s->Report().flashMatchesImage) {
      std::fprintf(stderr, "parallel_updates: a sensor did not end with the new firmware\n");
      return 1;
    }
  }
  std::printf("%d sensors at once: %5.1f s\n", sensors, all);
  std::printf("ratio:           %7.2f\n", all / one);
  fs::remove_all(folder);
  return 0;
}
