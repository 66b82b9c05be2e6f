// How good the time left of an update is: a whole paced update of the
// simulated sensor, the time left the run reported at every step of its
// erase and upload set against the time each really had left.
//
//   time_left [--baud N] [MS ...]    loader programming times per "W" frame
//                                    (default 0 100)
//
// For every setting, for the upload and for the erase: how long it took;
// from how far into it (a share of its steps) every estimate stayed within
// 10 % of the truth; the largest error from 10 % of the way on; the mean
// error. The truth of a step is the time from it to the end of its phase.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LoaderConstants.h"
#include "LogFile.h"
#include "TempFolder.h"
#include "TimeLeft.h"
#include "UpdateRun.h"
#include "UpdateUI.h"
#include "PacedRun.h"
#include "ZorvSim.h"

using namespace zorv;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::vector<std::uint32_t> kDefaultSettings = {0, 100};
constexpr double kTolerance = 0.10;        // of the truth
constexpr double kSettledBy = 0.10;        // of the phase's steps
constexpr std::uint32_t kCloseWaitMs = 5000;

struct Sample {
  double at;  // seconds since the run began
  TransferRate rate;
};

// Nobody is watching: every question is answered OK; the rates are kept.
class RecordingUI : public UpdateUI {
 public:
  explicit RecordingUI(Clock::time_point t0) : t0_(t0) {}
  void StatusStep(const std::string&) override {}
  void HideStatus() override {}
  void SetProgress(int) override {}
  void SetConnectLabel(const std::string&) override {}
  void SetRunning(bool) override {}
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind) override {
    messages.push_back(caption + ": " + text);
  }
  QuestionAnswer Ask(const std::string&, const std::string&) override { return QuestionAnswer::OK; }
  void SetTransferRate(const TransferRate& rate) override {
    samples.push_back({std::chrono::duration<double>(Clock::now() - t0_).count(), rate});
  }
  void Beep() override {}
  std::vector<std::string> messages;
  std::vector<Sample> samples;

 private:
  Clock::time_point t0_;
};

struct PhaseFigures {
  bool ok = false;
  double seconds = 0;
  std::size_t steps = 0;
  double settledAt = 1;   // share of the steps from which every estimate is within the tolerance
  double worstAfter = 0;  // largest relative error from kSettledBy on
  double worstAfterTruth = 0;
  double meanAfter = 0;
  double firstKnownAt = 1;
};

// One phase's steps, from its start report to its end report.
PhaseFigures Figures(const std::vector<Sample>& samples, char kind) {
  PhaseFigures f;
  std::vector<Sample> steps;
  for (const Sample& s : samples) {
    if (s.rate.kind == kind) steps.push_back(s);
  }
  if (steps.size() < 3) return f;
  const double start = steps.front().at;
  const double end = steps.back().at;  // the end report
  f.ok = true;
  f.seconds = end - start;
  f.steps = steps.size() - 1;
  const std::size_t last = steps.size() - 1;
  std::size_t settledFrom = last;
  double sum = 0;
  std::size_t counted = 0;
  for (std::size_t i = last; i-- > 0;) {
    const double share = static_cast<double>(i) / static_cast<double>(last);
    const double truth = end - steps[i].at;
    if (!steps[i].rate.known) continue;
    f.firstKnownAt = std::min(f.firstKnownAt, share);
    const double error = std::fabs(steps[i].rate.secondsLeft - truth) / truth;
    if (error <= kTolerance && settledFrom == i + 1) settledFrom = i;
    if (share >= kSettledBy) {
      if (error > f.worstAfter) {
        f.worstAfter = error;
        f.worstAfterTruth = truth;
      }
      sum += error;
      ++counted;
    }
  }
  f.settledAt = static_cast<double>(settledFrom) / static_cast<double>(last);
  f.meanAfter = counted ? sum / static_cast<double>(counted) : 0;
  return f;
}

struct Outcome {
  bool ok = false;
  std::string why;
  PhaseFigures erase, upload;
};

Outcome RunOnce(std::uint32_t programMs, std::uint32_t baud) {
  Outcome out;
  const fs::path dir = zorvtest::MakeTempFolder("zorvtimeleft");
  if (dir.empty()) {
    out.why = "no temporary folder";
    return out;
  }
  const std::unique_ptr<zorvsim::Simulator> started = zorvbench::StartPacedSimulator(programMs, baud, &out.why);
  if (!started) return out;
  zorvsim::Simulator& sim = *started;
  ResultCode rc = 0;
  std::vector<Sample> samples;
  std::vector<std::string> messages;
  {
    LogFile log((dir / "update.errors.txt").c_str(), kLogDetail);
    RecordingUI ui(Clock::now());
    UpdateRun run(&log, ui);
    UpdateSettings chosen = run.Settings();
    chosen.caption = chosen.productName + " Firmware Updater";
    chosen.commPortName = sim.SlavePath();
    chosen.dataFolder = dir.string();
    run.Configure(chosen);
    rc = run.Run();
    samples = ui.samples;
    messages = ui.messages;
  }
  sim.WaitFor([](const zorvsim::SimReport& r) { return r.hostCloses >= 1; }, kCloseWaitMs);
  const zorvsim::SimReport r = sim.Report();
  sim.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (rc != 1 || !r.flashMatchesImage || !r.selfCheckGood) {
    out.why = "run result " + std::to_string(rc);
    for (const std::string& m : messages) out.why += "\n    " + m;
    return out;
  }
  out.erase = Figures(samples, kProgressErase);
  out.upload = Figures(samples, kProgressWrite);
  out.ok = out.erase.ok && out.upload.ok;
  if (!out.ok) out.why = "the run reported too few steps";
  return out;
}

void Print(std::uint32_t ms, const char* phase, const PhaseFigures& f) {
  std::printf("%9u ms  %-7s %8.2f %6zu %12.1f %%  %10.1f %%  %9.1f %% (%.1f s left)  %8.1f %%\n", ms, phase,
              f.seconds, f.steps, 100 * f.firstKnownAt, 100 * f.settledAt, 100 * f.worstAfter, f.worstAfterTruth,
              100 * f.meanAfter);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t baud = 0;
  std::vector<std::uint32_t> settings;
  if (!zorvbench::ParsePacedArguments(argc, argv, &baud, &settings)) {
    std::fprintf(stderr, "usage: time_left [--baud N>=300] [programming ms per frame ...]\n");
    return 2;
  }
  if (settings.empty()) settings = kDefaultSettings;

  std::printf("time left of a paced update of the simulated sensor at %u baud\n", baud);
  std::printf("%-12s %-7s %8s %6s %14s %12s %26s %10s\n", "program/frame", "phase", "s", "steps", "first known",
              "settled at", "worst from 10 %", "mean");
  int failed = 0;
  for (const std::uint32_t ms : settings) {
    const Outcome o = RunOnce(ms, baud);
    if (!o.ok) {
      std::printf("%9u ms   run failed: %s\n", ms, o.why.c_str());
      ++failed;
      continue;
    }
    Print(ms, "erase", o.erase);
    Print(ms, "upload", o.upload);
    std::fflush(stdout);
    // The goal: settled within the first tenth of the upload, and within the
    // tolerance from there on.
    if (o.upload.settledAt > kSettledBy || o.upload.worstAfter > kTolerance) ++failed;
  }
  return failed ? 1 : 0;
}
