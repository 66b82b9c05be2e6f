// A whole firmware update of the simulated sensor on a paced line, for several
// loader programming times, each set against its floor: what the run cannot
// go below whatever the computer does.
//
//   update_speed [--baud N] [MS ...]    programming times per "W" frame
//                                       (default 0 20 60 100)
//
// For every setting one line: the run's wall time; its floor, measured in the
// same run as the bytes exchanged in both directions at 10 bits a byte, plus
// the devices' own time (the simulator's interpreter, SDI-12 bus, erase and
// programming times), plus the pauses the update asks of DelayMs; the ratio of
// the two; and the computer's turnaround from the device's last answer byte to
// its own next byte, net of any pause it was asked to make in between.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "UpdateRun.h"
#include "UpdateUI.h"
#include "LogFile.h"
#include "SerialPort.h"
#include "TempFolder.h"
#include "PacedRun.h"
#include "ZorvSim.h"

using namespace zorv;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<std::uint32_t> kDefaultSettings = {0, 20, 60, 100};
constexpr std::uint32_t kUsPerSecond = 1000000;
constexpr std::uint32_t kCloseWaitMs = 5000;

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Nobody is watching: every question is answered OK, messages are kept for
// the failure report.
class QuietUI : public zorv::UpdateUI {
 public:
  void StatusStep(const std::string&) override {}
  void HideStatus() override {}
  void SetProgress(int) override {}
  void SetConnectLabel(const std::string&) override {}
  void SetRunning(bool) override {}
  void ShowMessage(const std::string& text, const std::string& caption, zorv::MessageKind) override {
    messages.push_back(caption + ": " + text);
  }
  zorv::QuestionAnswer Ask(const std::string&, const std::string&) override { return zorv::QuestionAnswer::OK; }
  void Beep() override {}
  std::vector<std::string> messages;
};

struct Pause {
  std::int64_t startUs;
  std::int64_t endUs;
};

struct Outcome {
  bool ok = false;
  std::string why;
  double wallS = 0;
  double wireS = 0;
  double deviceS = 0;
  double pausesS = 0;
  std::size_t turns = 0;
  double medianTurnMs = 0;
  double worstTurnMs = 0;
  double worstRawTurnMs = 0;
};

// The part of a turnaround the computer spent in pauses it was asked for.
std::int64_t PausedWithin(const std::vector<Pause>& pauses, std::int64_t from, std::int64_t to) {
  std::int64_t paused = 0;
  for (const Pause& p : pauses) {
    const std::int64_t a = std::max(from, p.startUs);
    const std::int64_t b = std::min(to, p.endUs);
    if (b > a) paused += b - a;
  }
  return paused;
}

Outcome RunOnce(std::uint32_t programMs, std::uint32_t baud) {
  Outcome out;
  const fs::path dir = zorvtest::MakeTempFolder("zorvbench");
  if (dir.empty()) {
    out.why = "no temporary folder";
    return out;
  }

  const std::unique_ptr<zorvsim::Simulator> started = zorvbench::StartPacedSimulator(programMs, baud, &out.why);
  if (!started) return out;
  zorvsim::Simulator& sim = *started;

  std::vector<Pause> pauses;
  SetDelayObserver([&pauses](std::uint32_t ms) {
    const std::int64_t start = NowUs();
    pauses.push_back({start, start + static_cast<std::int64_t>(ms) * 1000});
  });
  ResultCode rc = 0;
  Clock::duration wall{};
  std::vector<std::string> messages;
  {
    LogFile log((dir / "update.errors.txt").c_str(), zorv::kLogDetail);
    QuietUI ui;
    zorv::UpdateRun run(&log, ui);
    zorv::UpdateSettings chosen = run.Settings();
    chosen.caption = chosen.productName + " Firmware Updater";
    chosen.commPortName = sim.SlavePath();
    chosen.portDescription = "simulated VCD, paced";
    chosen.dataFolder = dir.string();
    run.Configure(chosen);
    const Clock::time_point t0 = Clock::now();
    rc = run.Run();
    wall = Clock::now() - t0;
    messages = ui.messages;
  }
  SetDelayObserver(nullptr);
  sim.WaitFor([](const zorvsim::SimReport& r) { return r.hostCloses >= 1; }, kCloseWaitMs);
  const zorvsim::SimReport r = sim.Report();
  sim.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);

  if (rc != 1 || !r.flashMatchesImage || !r.selfCheckGood) {
    out.why = "run result " + std::to_string(rc) + (r.flashMatchesImage ? "" : ", flash differs") +
              (r.selfCheckGood ? "" : ", self-check bad");
    for (const std::string& m : messages) out.why += "\n    " + m;
    return out;
  }
  out.ok = true;
  out.wallS = std::chrono::duration<double>(wall).count();
  out.wireS = static_cast<double>((r.hostBytes + r.deviceBytes) * zorvsim::kBitsPerByte) / baud;
  out.deviceS = static_cast<double>(r.deviceTimeUs) / kUsPerSecond;
  for (const Pause& p : pauses) out.pausesS += static_cast<double>(p.endUs - p.startUs) / kUsPerSecond;

  std::vector<std::int64_t> net;
  for (const zorvsim::HostTurn& t : r.hostTurns) {
    const std::int64_t raw = t.hostByteUs - t.answerEndUs;
    net.push_back(raw - PausedWithin(pauses, t.answerEndUs, t.hostByteUs));
    out.worstRawTurnMs = std::max(out.worstRawTurnMs, raw / 1000.0);
  }
  out.turns = net.size();
  if (!net.empty()) {
    std::sort(net.begin(), net.end());
    out.medianTurnMs = net[net.size() / 2] / 1000.0;
    out.worstTurnMs = net.back() / 1000.0;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t baud = 0;
  std::vector<std::uint32_t> settings;
  if (!zorvbench::ParsePacedArguments(argc, argv, &baud, &settings)) {
    std::fprintf(stderr, "usage: update_speed [--baud N>=300] [programming ms per frame ...]\n");
    return 2;
  }
  if (settings.empty()) settings = kDefaultSettings;

  std::printf("paced update of the simulated sensor at %u baud\n", baud);
  std::printf("%-12s %8s %8s %8s %8s %8s %7s %6s %10s %10s %10s\n", "program/frame", "run s", "floor s", "wire s",
              "device s", "pauses s", "ratio", "turns", "median ms", "worst ms", "raw worst");
  int failed = 0;
  for (const std::uint32_t ms : settings) {
    const Outcome o = RunOnce(ms, baud);
    if (!o.ok) {
      std::printf("%9u ms   run failed: %s\n", ms, o.why.c_str());
      ++failed;
      continue;
    }
    const double floorS = o.wireS + o.deviceS + o.pausesS;
    std::printf("%9u ms %9.2f %8.2f %8.2f %8.2f %8.2f %7.3f %6zu %10.2f %10.2f %10.2f\n", ms, o.wallS, floorS, o.wireS,
                o.deviceS, o.pausesS, o.wallS / floorS, o.turns, o.medianTurnMs, o.worstTurnMs, o.worstRawTurnMs);
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}
