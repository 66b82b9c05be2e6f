// zorvsim as a library: a simulated comm device (VCD or Quickhand) with a
// digital SDI-12 sensor and the sensor's bootstrap loader behind it, served on
// a pseudo-terminal by a thread of its own.
//
//   zorvsim::SimOptions options;            // defaults: a VCD and a Z9 sensor at 3.90
//   options.imagePath = "firmware/DGZ9 3-98.txt";
//   zorvsim::Simulator sim(options);
//   if (!sim.Start()) FAIL() << sim.Error();
//   ... open sim.SlavePath() with the port under test, run the update ...
//   zorvsim::SimReport r = sim.Report();  // r.flashMatchesImage, r.selfCheckGood ...
//   sim.Stop();                           // also done by the destructor
//
// See sim/README.md for the options, the report and the protocol decisions.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimCore.h"
#include "SimPty.h"
#include "SimTypes.h"

namespace zorvsim {

class Simulator {
 public:
  explicit Simulator(SimOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Checks the options, creates the pseudo-terminal and starts serving. False
  // (see Error()) when an option or file is unusable or no terminal could be
  // made. Start once per object.
  bool Start();
  void Stop();
  bool Running() const { return running_; }
  std::string Error() const;

  // The name to open: a symbolic link that stays valid across hang-ups and
  // reopening. PtyPath() is the terminal behind it right now.
  std::string SlavePath() const;
  std::string PtyPath() const;

  // A snapshot, safe to take at any time from any thread.
  SimReport Report() const;
  // Polls the report until pred holds or timeoutMs pass; true when it held.
  bool WaitFor(const std::function<bool(const SimReport&)>& pred, std::uint32_t timeoutMs) const;

  // The cable is mended: from now on no fault rule fires, no hang-up is
  // pending and the line carries no noise. The devices keep their state; a
  // line that is deaf right now stays so until the computer closes the port.
  void ClearFaults();

  // The flash bytes, for tests that look at single cells.
  std::uint8_t FlashByte(std::uint32_t address) const;

 private:
  void Serve();

  SimOptions options_;
  std::unique_ptr<SimCore> core_;
  SimPty pty_;
  mutable std::mutex mu_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  bool started_ = false;
  std::string error_;
};

// Fills options.imageText and imageVectors with the image the updater
// carries; false when this build of the simulator was made without it.
bool UseCarriedImage(SimOptions* options);

}  // namespace zorvsim
