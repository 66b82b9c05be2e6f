// zorvbsl-cli run as a person or a factory script runs it: a process of its
// own, its output collected, its exit status returned.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace zorvtest {

// The exit statuses of zorvbsl-cli an update may end with, as scripts rely
// on them: updated; failed; firmware updated but the settings not restored
// (file kept).
inline constexpr int kExitUpdated = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitSettingsNotRestored = 4;

// A simulated sensor's own settings, none of them a default, so a run that
// leaves or puts back the sensor's defaults cannot pass for one that
// restored these; and the file the product keeps them in.
inline constexpr char kOwnAddress = '3';
inline constexpr const char* kOwnSerialNumber = "SN-4471";
inline constexpr const char* kOwnCalibration = "0.731 -1.180000e+02 2.410000e+02 0.000000e+00 21.5 8.5";
inline constexpr const char* kSettingsFileName = "Z9 Zazad Eravo.settings.txt";

struct CliRun {
  int exitStatus = -1;  // -1: did not exit by itself (killed at its time limit)
  std::string output;
};

// stdin from /dev/null: the program never has a terminal to ask on, so only
// --yes answers its questions. A run still going after limitSeconds is hung,
// not slow, and is killed.
inline CliRun RunCli(const std::string& cliPath, const std::string& args, int limitSeconds) {
  CliRun run;
  const std::string command =
      "timeout -k 10 " + std::to_string(limitSeconds) + " '" + cliPath + "' " + args + " </dev/null 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  const int status = ::pclose(p);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// What a --json run said, without its progress lines, indented for a message.
inline std::string Said(const CliRun& run) {
  std::istringstream in(run.output);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"event\":\"progress\"") == std::string::npos) out += "  " + line + "\n";
  }
  return out;
}

}  // namespace zorvtest
