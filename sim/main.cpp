// zorvsim: the simulated comm device, digital sensor and bootstrap loader on a
// pseudo-terminal, for running and demonstrating the updater without hardware.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "ZorvSim.h"

namespace {

// Exit statuses: 0 after a normal stop or --help, 2 for a bad command line, 3 when the simulator
// cannot start, 4 when --check finds the flash wrong.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitStartFailed = 3;
constexpr int kExitCheckFailed = 4;
// How often the main loop wakes to look at the signal flags, the timeout and the close count; the
// timeout is counted in these steps.
constexpr int kMainPollMs = 50;

// Set only by the signal handlers, read and cleared by the main loop, so a handler does nothing
// but store a flag and the report is written outside signal context.
volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gReport = 0;

void OnStop(int) { gStop = 1; }
void OnReport(int) { gReport = 1; }

// Printed unchanged by --help; the limits it names are enforced separately by the option functions
// below.
const char* kHelp = R"(Usage: zorvsim [options]

Plays a comm device (VCD or Quickhand) with a digital SDI-12 sensor and the
sensor's bootstrap loader behind it, on a pseudo-terminal. Prints the name to
open, serves until SIGINT/SIGTERM (or --timeout, --exit-after-closes), then
prints what the sensor holds. SIGUSR1 prints that report at any time.

Line
  --link PATH             symbolic link to the pseudo-terminal (default: /tmp/zs
                          and five characters). Open this name: it stays valid
                          when the line is hung up or the port reopened.
  --pace                  pace every byte at the baud rate in both directions
                          and let the devices take real time (erase, write,
                          SDI-12 bus at 1200 baud)
  --baud N                baud rate for --pace (default 9600: 1.04 ms a byte)
  --program-ms-per-frame N
                          with --pace: the loader takes N ms more to program
                          each "W" frame (on top of 75 us a byte) before it
                          answers "+" (default 0, at most 60000)

Comm device
  --device KIND           vcd (default), quickhand, tr7 (old-firmware logger:
                          refuses "get -ver", answers "show"), other
  --device-word WORD      type word of the "get -ver" answer (default by kind:
                          VCD, QH, TR7, ZLG)
  --device-version X.YZ   firmware version (default 1.05, 1.23, 1.20, 2.01)
  --hver TEXT             answer to "get -hver", Quickhand only (default B)
  --battery N             battery percentage (default 85; below 0: "get -batt"
                          is refused)
  --silent-device         the comm device answers nothing at all
  --start-mode MODE       command (default), sdi12 or transparent: the comm
                          device's mode as it starts (kept, like any mode,
                          when the host closes the port or dies)

Sensor
  --sensor-type C         type character (default u); a number 33..127 also
  --sensor-version NNN    three version digits in the identification (default 390)
  --new-version NNN       version after the loader restarts the sensor (default 398)
  --address C             SDI-12 address (default 0)
  --vendor TEXT           identification vendor, 8 characters (default ZORVANE)
  --model TEXT            identification model, 6 characters (default by type)
  --calibration TEXT      "?X4!" value (default a six-value calibration)
  --calibration2 TEXT     "?Xa!" value (default empty)
  --serial TEXT           serial number (default Z9-0042317; "" for none)
  --no-serial-number      firmware without serial-number commands: "?X#!" and
                          "?X#...!" answer the address and "ERROR"
  --silent-sensor         the sensor answers nothing (SDI-12 and loader)
  --no-loader             the sensor has no loader: "?B!" answers "No BSL"
  --loader-active         the sensor starts in its loader, attached (as an
                          interrupted update leaves it)
  --loader-waiting        the sensor starts in its loader, waiting for "P"
  --blank-flash           the program areas start erased
  --flash-image FILE      TI-Text the sensor starts with (default: generated
                          firmware that passes its self-check)
  --flash-seed N          seed of the generated firmware (default 1)

Verification
  --image FILE            TI-Text image the flash is compared with
  --carried               compare with the image the updater carries
  --check                 exit with status 4 unless the flash matches the image
                          and passes its self-check
  --report-json FILE      write the report as JSON on exit and on SIGUSR1
  --quiet                 no report text on exit
  --trace                 print every command, answer and state change to stderr

Faults
  --fault FAULT           ACTION[,on=CHANNEL][,cmd=PREFIX][,rate=R][,skip=N][,times=N]
                                [,programmed=N|P%]
                          ACTION: refuse (answer ERROR / "-"), silence (no
                          answer), corrupt (one bit of the command damaged on
                          the way in), garble (one bit of the answer damaged),
                          deaf (a pulled cable: the command is lost and the
                          device chain neither acts on nor answers anything
                          until the host closes the port), deaf-after (the
                          command is carried out, its answer lost, then deaf).
                          CHANNEL: device, sdi12, loader, control, any
                          (default). Only deaf rules see control bytes ("[",
                          "]", "`", "|") and the loader's single-byte probes
                          ("\r" on the transparent line, "P").
                          PREFIX: start of the command as the device sees it,
                          e.g. "get -batt", "?X4!", "W", "X8000" (no commas).
                          rate: chance per matching command (default 1);
                          skip: matching commands let through first;
                          times: how often it fires (default: always; give
                          times=1 for a single pulled cable);
                          programmed: only commands once N bytes (or P% of the
                          image's bytes, needs --image/--carried) were
                          programmed since the loader started.
                          Repeat --fault for several rules.
  --seed N                seed of the random faults and the byte errors (default 1)
  --byte-errors RATE      line noise: each byte, either way, has one of its
                          bits flipped with this chance (0..1, e.g. 1e-4)
  --hangup-after-bytes N  drop the line once, after N bytes from the host
  --hangup-at PHASE       drop the line once: after-erase (at the first command
                          after the whole main flash is erased), mid-upload (at
                          the first command after --mid-upload-bytes were
                          programmed), before-restore (at the first command
                          after the new firmware answered "?post!")
  --mid-upload-bytes N    default 15872

Running
  --exit-after-closes N   exit after the host closed the port N times
  --timeout S             exit after S seconds
  --help                  this text
)";

// Reads a whole decimal count no greater than max, leaving value untouched on failure: an empty
// text, trailing characters ("12x"), a range error or a leading minus are all refused. The minus
// test is needed because strtoull accepts "-3" and wraps it to a huge value.
bool ParseCount(const char* text, unsigned long long max, unsigned long long* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end || errno || v > max || text[0] == '-') return false;
  *value = v;
  return true;
}

// A chance from 0 to 1, plain or in exponent form ("0.001", "1e-4").
bool ParseChance(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // The negated range test also refuses NaN, which compares false with both bounds: "1e-4" passes,
  // "1.5" and "nan" fail.
  if (end == text || *end || errno || !(v >= 0.0 && v <= 1.0)) return false;
  *value = v;
  return true;
}

// A single character is the type itself, so "5" means the character 5, not code 5; a longer text
// is read as a character code from 33 to 127, e.g. "33" gives '!'.
bool ParseTypeChar(const std::string& text, char* c) {
  if (text.size() == 1) {
    *c = text[0];
    return true;
  }
  unsigned long long v = 0;
  if (!ParseCount(text.c_str(), 127, &v) || v < 33) return false;
  *c = static_cast<char>(v);
  return true;
}

// Takes one report snapshot for both outputs. The JSON file is truncated each time, so a later
// report replaces an earlier one; a failed JSON write is only noted on stderr.
void WriteReports(const zorvsim::Simulator& sim, const std::string& jsonPath, bool text) {
  const zorvsim::SimReport r = sim.Report();
  if (text) std::cout << zorvsim::ReportText(r) << std::flush;
  if (!jsonPath.empty()) {
    std::ofstream out(jsonPath, std::ios::trunc);
    out << zorvsim::ReportJson(r);
    if (!out) std::cerr << "zorvsim: could not write " << jsonPath << "\n";
  }
}

// The options of one run of the program, as the command line gave them.
struct Command {
  // The simulator's options; the other fields are for main's own loop and exit.
  zorvsim::SimOptions o;
  std::string jsonPath;
  bool quiet = false;
  bool check = false;
  bool carried = false;
  bool trace = false;
  // Zero means no limit, both for exitAfterCloses and for timeoutS.
  unsigned long long exitAfterCloses = 0;
  unsigned long long timeoutS = 0;
};

// The option being read and the value after it; a missing or bad value ends
// the program with a usage error.
struct Argument {
  // Index of the option in argv; Value moves it onto the value it takes, and ParseArguments copies
  // it back so the loop skips that value.
  int argc;
  char** argv;
  int i;
  std::string a;
  // Ends the program with status 2 when the option is the last argument.
  void Value(std::string* out) {
    if (i + 1 >= argc) {
      std::cerr << "zorvsim: " << a << " needs a value\n";
      std::exit(kExitUsage);
    }
    *out = argv[++i];
  }
  // Ends with status 2, naming the value and the option.
  [[noreturn]] void Bad(const std::string& v) {
    std::cerr << "zorvsim: bad value \"" << v << "\" for " << a << " (see --help)\n";
    std::exit(kExitUsage);
  }
};

// The line and the comm device. False when the option is none of these.
bool LineOrDeviceOption(Argument& c, Command* cmd) {
  std::string v;
  // Scratch for the count options; each branch converts it to the field's own width.
  unsigned long long n = 0;
  if (c.a == "--link") {
    c.Value(&cmd->o.linkPath);
  } else if (c.a == "--pace") {
    cmd->o.paced = true;
  } else if (c.a == "--baud") {
    c.Value(&v);
    // Baud rates from 50 to 4000000 are accepted.
    if (!ParseCount(v.c_str(), 4000000, &n) || n < 50) c.Bad(v);
    cmd->o.baud = static_cast<std::uint32_t>(n);
  } else if (c.a == "--program-ms-per-frame") {
    c.Value(&v);
    if (!ParseCount(v.c_str(), zorvsim::kProgramMsPerFrameMax, &n)) c.Bad(v);
    cmd->o.programMsPerFrame = static_cast<std::uint32_t>(n);
  } else if (c.a == "--device") {
    c.Value(&v);
    if (!zorvsim::ParseCommKind(v, &cmd->o.commKind)) c.Bad(v);
  } else if (c.a == "--device-word") {
    c.Value(&cmd->o.commWord);
  } else if (c.a == "--device-version") {
    c.Value(&cmd->o.commVersion);
  } else if (c.a == "--hver") {
    c.Value(&cmd->o.hardwareRevision);
  } else if (c.a == "--battery") {
    c.Value(&v);
    char* end = nullptr;
    const long b = std::strtol(v.c_str(), &end, 10);
    // Read as signed so that negative batteries, which the help says refuse "get -batt", pass;
    // beyond ±1000 or with trailing characters it is a usage error.
    if (end == v.c_str() || *end || b < -1000 || b > 1000) c.Bad(v);
    cmd->o.battery = static_cast<int>(b);
  } else if (c.a == "--silent-device") {
    cmd->o.commSilent = true;
  } else if (c.a == "--start-mode") {
    c.Value(&v);
    // Mode names match exactly, in lower case.
    if (v == "command") cmd->o.commStartMode = zorvsim::CommMode::Command;
    else if (v == "sdi12") cmd->o.commStartMode = zorvsim::CommMode::Sdi12;
    else if (v == "transparent") cmd->o.commStartMode = zorvsim::CommMode::Transparent;
    else c.Bad(v);
  } else {
    // Not this group's option: ParseArguments tries the next group.
    return false;
  }
  (void)n;
  return true;
}

// The sensor, its loader and its flash. False when the option is none of these.
bool SensorOption(Argument& c, Command* cmd) {
  std::string v;
  unsigned long long n = 0;
  if (c.a == "--sensor-type") {
    c.Value(&v);
    if (!ParseTypeChar(v, &cmd->o.sensorType)) c.Bad(v);
  } else if (c.a == "--sensor-version") {
    c.Value(&cmd->o.sensorVersion);
  } else if (c.a == "--new-version") {
    c.Value(&cmd->o.newVersion);
  } else if (c.a == "--address") {
    c.Value(&v);
    // The address must be exactly one character; nothing else about it is checked here.
    if (v.size() != 1) c.Bad(v);
    cmd->o.address = v[0];
  } else if (c.a == "--vendor") {
    // Texts like this are stored as given; Simulator::Start is what checks the options.
    c.Value(&cmd->o.vendor);
  } else if (c.a == "--model") {
    c.Value(&cmd->o.model);
  } else if (c.a == "--calibration") {
    c.Value(&cmd->o.calibration);
  } else if (c.a == "--calibration2") {
    c.Value(&cmd->o.calibration2);
  } else if (c.a == "--serial") {
    c.Value(&cmd->o.serialNumber);
  } else if (c.a == "--silent-sensor") {
    cmd->o.sensorSilent = true;
  } else if (c.a == "--no-loader") {
    cmd->o.noLoader = true;
  } else if (c.a == "--no-serial-number") {
    cmd->o.noSerialNumberSupport = true;
  } else if (c.a == "--loader-active") {
    cmd->o.sensorStart = zorvsim::SensorState::LoaderActive;
  } else if (c.a == "--loader-waiting") {
    cmd->o.sensorStart = zorvsim::SensorState::LoaderWaiting;
  } else if (c.a == "--blank-flash") {
    cmd->o.blankFlash = true;
  } else if (c.a == "--flash-image") {
    c.Value(&cmd->o.flashImagePath);
  } else if (c.a == "--flash-seed") {
    c.Value(&v);
    // Any 32-bit seed is taken, 0 included.
    if (!ParseCount(v.c_str(), 0xFFFFFFFFull, &n)) c.Bad(v);
    cmd->o.flashSeed = static_cast<std::uint32_t>(n);
  } else if (c.a == "--image") {
    c.Value(&cmd->o.imagePath);
  } else if (c.a == "--carried") {
    // Only noted here; the carried image is filled in after all options are read, so --carried and
    // --image conflict in either order.
    cmd->carried = true;
  } else {
    return false;
  }
  (void)n;
  return true;
}

// Faults, reports and when to stop. False when the option is none of these.
bool RunOption(Argument& c, Command* cmd) {
  std::string v;
  unsigned long long n = 0;
  if (c.a == "--check") {
    cmd->check = true;
  } else if (c.a == "--report-json") {
    c.Value(&cmd->jsonPath);
  } else if (c.a == "--quiet") {
    cmd->quiet = true;
  } else if (c.a == "--trace") {
    cmd->trace = true;
  } else if (c.a == "--fault") {
    c.Value(&v);
    zorvsim::FaultRule rule;
    std::string why;
    // A rule that does not parse ends the program with the parser's own reason instead of the
    // general bad-value message.
    if (!zorvsim::ParseFaultRule(v, &rule, &why)) {
      std::cerr << "zorvsim: --fault " << v << ": " << why << "\n";
      std::exit(kExitUsage);
    }
    // Rules pile up in the order given, one per --fault.
    cmd->o.faults.push_back(rule);
  } else if (c.a == "--seed") {
    c.Value(&v);
    if (!ParseCount(v.c_str(), 0xFFFFFFFFull, &n)) c.Bad(v);
    cmd->o.seed = static_cast<std::uint32_t>(n);
  } else if (c.a == "--byte-errors") {
    c.Value(&v);
    if (!ParseChance(v.c_str(), &cmd->o.byteErrorRate)) c.Bad(v);
  } else if (c.a == "--hangup-after-bytes") {
    c.Value(&v);
    // Zero is refused; any larger 64-bit count is taken.
    if (!ParseCount(v.c_str(), ~0ull, &n) || n == 0) c.Bad(v);
    cmd->o.hangUpAfterBytes = n;
  } else if (c.a == "--hangup-at") {
    c.Value(&v);
    // Phase::None parses but is refused, since it would name no hang-up.
    if (!zorvsim::ParsePhase(v, &cmd->o.hangUpAt) || cmd->o.hangUpAt == zorvsim::Phase::None) c.Bad(v);
  } else if (c.a == "--mid-upload-bytes") {
    c.Value(&v);
    if (!ParseCount(v.c_str(), 0xFFFFFFFFull, &n) || n == 0) c.Bad(v);
    cmd->o.midUploadBytes = static_cast<std::uint32_t>(n);
  } else if (c.a == "--exit-after-closes") {
    c.Value(&v);
    // 0 leaves the close limit off.
    if (!ParseCount(v.c_str(), 1000000, &cmd->exitAfterCloses)) c.Bad(v);
  } else if (c.a == "--timeout") {
    c.Value(&v);
    // At most 1e9 seconds, so timeoutS * 1000 in Serve cannot overflow.
    if (!ParseCount(v.c_str(), 1000000000, &cmd->timeoutS)) c.Bad(v);

  } else {
    return false;
  }
  (void)n;
  return true;
}

// Reads the command line into cmd: -1 to go on, or the exit status.
int ParseArguments(int argc, char** argv, Command* cmd) {
  // Options are read left to right; a later value of the same option replaces an earlier one,
  // except --fault, which adds a rule.
  for (int i = 1; i < argc; ++i) {
    Argument c{argc, argv, i, argv[i]};
    // Help ends parsing at once with status 0, even after other options, and skips the checks
    // after the loop.
    if (c.a == "--help" || c.a == "-h") {
      std::cout << kHelp;
      return kExitOk;
    }
    if (!LineOrDeviceOption(c, cmd) && !SensorOption(c, cmd) && !RunOption(c, cmd)) {
      std::cerr << "zorvsim: unknown option " << c.a << " (see --help)\n";
      return kExitUsage;
    }
    // Steps past any value the option took.
    i = c.i;
  }
  if (cmd->carried) {
    if (!cmd->o.imagePath.empty()) {
      std::cerr << "zorvsim: give either --image or --carried\n";
      return kExitUsage;
    }
    // This fills imageText and imageVectors, not imagePath, which is why the empty imagePath test
    // comes first.
    if (!zorvsim::UseCarriedImage(&cmd->o)) {
      std::cerr << "zorvsim: this build does not hold the carried image; use --image FILE\n";
      return kExitUsage;
    }
  }
  // Only with --trace does the simulator get a trace callback; each line goes to stderr with the
  // program's prefix.
  if (cmd->trace) cmd->o.trace = [](const std::string& line) { std::cerr << "zorvsim: " << line << "\n"; };
  return -1;
}

// Serves until a signal, the time limit or the closes asked for; the exit status.
int Serve(const Command& cmd) {
  // Handlers are in place before the simulator starts serving.
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGUSR1, OnReport);
  // Ignored so that writing to a terminal or pipe whose reader is gone returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  zorvsim::Simulator sim(cmd.o);
  if (!sim.Start()) {
    std::cerr << "zorvsim: " << sim.Error() << "\n";
    return kExitStartFailed;
  }
  // Both names: the link to open, and the pseudo-terminal behind it at this moment.
  std::cout << "zorvsim: serving on " << sim.SlavePath() << " (" << sim.PtyPath() << ")" << std::endl;

  // Counts only the sleeps, so a run cut by the timeout lasts a little longer than timeoutS, e.g.
  // --timeout 2 breaks after 40 polls of 50 ms plus the time the polls took.
  unsigned long long waitedMs = 0;
  // Also ends when the simulator stops running on its own.
  while (!gStop && sim.Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kMainPollMs));
    waitedMs += kMainPollMs;
    // The SIGUSR1 report is written here on the main thread, always with text, even under --quiet.
    if (gReport) {
      gReport = 0;
      WriteReports(sim, cmd.jsonPath, true);
    }
    if (cmd.timeoutS && waitedMs >= cmd.timeoutS * 1000) break;
    // A fresh snapshot each poll supplies the close count.
    if (cmd.exitAfterCloses && sim.Report().hostCloses >= cmd.exitAfterCloses) break;
  }
  // The final report is taken after Stop.
  sim.Stop();
  WriteReports(sim, cmd.jsonPath, !cmd.quiet);
  if (cmd.check) {
    const zorvsim::SimReport r = sim.Report();
    // Without --image or --carried imageGiven is false, so --check then always fails with status
    // 4.
    if (!r.imageGiven || !r.flashMatchesImage || !r.selfCheckGood) return kExitCheckFailed;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Command cmd;
  const int parsed = ParseArguments(argc, argv, &cmd);
  // -1 from ParseArguments means go on; any other value is the status to exit with.
  if (parsed >= 0) return parsed;
  return Serve(cmd);
}
