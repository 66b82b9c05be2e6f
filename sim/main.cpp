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

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitStartFailed = 3;
constexpr int kExitCheckFailed = 4;
constexpr int kMainPollMs = 50;

volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gReport = 0;

void OnStop(int) { gStop = 1; }
void OnReport(int) { gReport = 1; }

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
                          device's mode until the host first closes the port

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
  --seed N                seed of the random faults (default 1)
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

bool ParseCount(const char* text, unsigned long long max, unsigned long long* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end || errno || v > max || text[0] == '-') return false;
  *value = v;
  return true;
}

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

void WriteReports(const zorvsim::Simulator& sim, const std::string& jsonPath, bool text) {
  const zorvsim::SimReport r = sim.Report();
  if (text) std::cout << zorvsim::ReportText(r) << std::flush;
  if (!jsonPath.empty()) {
    std::ofstream out(jsonPath, std::ios::trunc);
    out << zorvsim::ReportJson(r);
    if (!out) std::cerr << "zorvsim: could not write " << jsonPath << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  zorvsim::SimOptions o;
  std::string jsonPath;
  bool quiet = false;
  bool check = false;
  bool carried = false;
  bool trace = false;
  unsigned long long exitAfterCloses = 0;
  unsigned long long timeoutS = 0;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::cerr << "zorvsim: " << a << " needs a value\n";
        std::exit(kExitUsage);
      }
      *out = argv[++i];
    };
    auto bad = [&](const std::string& v) {
      std::cerr << "zorvsim: bad value \"" << v << "\" for " << a << " (see --help)\n";
      std::exit(kExitUsage);
    };
    std::string v;
    unsigned long long n = 0;
    if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return kExitOk;
    } else if (a == "--link") {
      value(&o.linkPath);
    } else if (a == "--pace") {
      o.paced = true;
    } else if (a == "--baud") {
      value(&v);
      if (!ParseCount(v.c_str(), 4000000, &n) || n < 50) bad(v);
      o.baud = static_cast<std::uint32_t>(n);
    } else if (a == "--program-ms-per-frame") {
      value(&v);
      if (!ParseCount(v.c_str(), zorvsim::kProgramMsPerFrameMax, &n)) bad(v);
      o.programMsPerFrame = static_cast<std::uint32_t>(n);
    } else if (a == "--device") {
      value(&v);
      if (!zorvsim::ParseCommKind(v, &o.commKind)) bad(v);
    } else if (a == "--device-word") {
      value(&o.commWord);
    } else if (a == "--device-version") {
      value(&o.commVersion);
    } else if (a == "--hver") {
      value(&o.hardwareRevision);
    } else if (a == "--battery") {
      value(&v);
      char* end = nullptr;
      const long b = std::strtol(v.c_str(), &end, 10);
      if (end == v.c_str() || *end || b < -1000 || b > 1000) bad(v);
      o.battery = static_cast<int>(b);
    } else if (a == "--silent-device") {
      o.commSilent = true;
    } else if (a == "--start-mode") {
      value(&v);
      if (v == "command") o.commStartMode = zorvsim::CommMode::Command;
      else if (v == "sdi12") o.commStartMode = zorvsim::CommMode::Sdi12;
      else if (v == "transparent") o.commStartMode = zorvsim::CommMode::Transparent;
      else bad(v);
    } else if (a == "--sensor-type") {
      value(&v);
      if (!ParseTypeChar(v, &o.sensorType)) bad(v);
    } else if (a == "--sensor-version") {
      value(&o.sensorVersion);
    } else if (a == "--new-version") {
      value(&o.newVersion);
    } else if (a == "--address") {
      value(&v);
      if (v.size() != 1) bad(v);
      o.address = v[0];
    } else if (a == "--vendor") {
      value(&o.vendor);
    } else if (a == "--model") {
      value(&o.model);
    } else if (a == "--calibration") {
      value(&o.calibration);
    } else if (a == "--calibration2") {
      value(&o.calibration2);
    } else if (a == "--serial") {
      value(&o.serialNumber);
    } else if (a == "--silent-sensor") {
      o.sensorSilent = true;
    } else if (a == "--no-loader") {
      o.noLoader = true;
    } else if (a == "--loader-active") {
      o.sensorStart = zorvsim::SensorState::LoaderActive;
    } else if (a == "--loader-waiting") {
      o.sensorStart = zorvsim::SensorState::LoaderWaiting;
    } else if (a == "--blank-flash") {
      o.blankFlash = true;
    } else if (a == "--flash-image") {
      value(&o.flashImagePath);
    } else if (a == "--flash-seed") {
      value(&v);
      if (!ParseCount(v.c_str(), 0xFFFFFFFFull, &n)) bad(v);
      o.flashSeed = static_cast<std::uint32_t>(n);
    } else if (a == "--image") {
      value(&o.imagePath);
    } else if (a == "--carried") {
      carried = true;
    } else if (a == "--check") {
      check = true;
    } else if (a == "--report-json") {
      value(&jsonPath);
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--fault") {
      value(&v);
      zorvsim::FaultRule rule;
      std::string why;
      if (!zorvsim::ParseFaultRule(v, &rule, &why)) {
        std::cerr << "zorvsim: --fault " << v << ": " << why << "\n";
        return kExitUsage;
      }
      o.faults.push_back(rule);
    } else if (a == "--seed") {
      value(&v);
      if (!ParseCount(v.c_str(), 0xFFFFFFFFull, &n)) bad(v);
      o.seed = static_cast<std::uint32_t>(n);
    } else if (a == "--hangup-after-bytes") {
      value(&v);
      if (!ParseCount(v.c_str(), ~0ull, &n) || n == 0) bad(v);
      o.hangUpAfterBytes = n;
    } else if (a == "--hangup-at") {
      value(&v);
      if (!zorvsim::ParsePhase(v, &o.hangUpAt) || o.hangUpAt == zorvsim::Phase::None) bad(v);
    } else if (a == "--mid-upload-bytes") {
      value(&v);
      if (!ParseCount(v.c_str(), 0xFFFFFFFFull, &n) || n == 0) bad(v);
      o.midUploadBytes = static_cast<std::uint32_t>(n);
    } else if (a == "--exit-after-closes") {
      value(&v);
      if (!ParseCount(v.c_str(), 1000000, &exitAfterCloses)) bad(v);
    } else if (a == "--timeout") {
      value(&v);
      if (!ParseCount(v.c_str(), 1000000000, &timeoutS)) bad(v);
    } else {
      std::cerr << "zorvsim: unknown option " << a << " (see --help)\n";
      return kExitUsage;
    }
  }
  if (carried) {
    if (!o.imagePath.empty()) {
      std::cerr << "zorvsim: give either --image or --carried\n";
      return kExitUsage;
    }
    if (!zorvsim::UseCarriedImage(&o)) {
      std::cerr << "zorvsim: this build does not hold the carried image; use --image FILE\n";
      return kExitUsage;
    }
  }
  if (trace) o.trace = [](const std::string& line) { std::cerr << "zorvsim: " << line << "\n"; };

  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGUSR1, OnReport);
  std::signal(SIGPIPE, SIG_IGN);

  zorvsim::Simulator sim(o);
  if (!sim.Start()) {
    std::cerr << "zorvsim: " << sim.Error() << "\n";
    return kExitStartFailed;
  }
  std::cout << "zorvsim: serving on " << sim.SlavePath() << " (" << sim.PtyPath() << ")" << std::endl;

  unsigned long long waitedMs = 0;
  while (!gStop && sim.Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kMainPollMs));
    waitedMs += kMainPollMs;
    if (gReport) {
      gReport = 0;
      WriteReports(sim, jsonPath, true);
    }
    if (timeoutS && waitedMs >= timeoutS * 1000) break;
    if (exitAfterCloses && sim.Report().hostCloses >= exitAfterCloses) break;
  }
  sim.Stop();
  WriteReports(sim, jsonPath, !quiet);
  if (check) {
    const zorvsim::SimReport r = sim.Report();
    if (!r.imageGiven || !r.flashMatchesImage || !r.selfCheckGood) return kExitCheckFailed;
  }
  return kExitOk;
}
