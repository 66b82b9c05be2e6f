// The engine objects of an update (instrument connection, SDI-12 layer,
// loader host) wired to the simulated comm device, sensor and loader, in a
// temporary folder of their own. The steps are the update's own, in its
// order, with its control bytes and pauses, so the tests can stop, look and
// go on between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ProductTypes.h"
#include "PortLoan.h"
#include "LoaderHost.h"
#include "LogFile.h"
#include "RunNumbers.h"
#include "Sdi12Sensor.h"
#include "ZorvSim.h"
#include "InstrumentConnection.h"

namespace integ {

using namespace zorv;

// The connection values and pauses are the update run's own (RunNumbers.h);
// the steps on the line are its own functions (LineSteps.h).
using zorv::kConnectSerialTries;
using zorv::kPauseBeforeUploadMs;
inline constexpr std::int8_t kConnectBaudIndex = static_cast<std::int8_t>(zorv::kConnectBaudIndex);
inline constexpr std::uint32_t kHandOffTries = zorv::kHandOffRetries;
inline constexpr std::int32_t kPrepVersion = zorv::kImageVersionForPrep;

inline constexpr std::uint32_t kLogLevel = zorv::kLogDetail;
inline constexpr std::size_t kTranscriptTail = 40;
inline constexpr std::size_t kLogTailLines = 60;

class EngineChain {
 public:
  EngineChain() = default;
  ~EngineChain();
  EngineChain(const EngineChain&) = delete;
  EngineChain& operator=(const EngineChain&) = delete;

  // Makes the folder, starts the simulator on a link inside it (comparing
  // flash with the image the updater carries) and creates the engine
  // objects. False with why set when any of it fails.
  bool Start(zorvsim::SimOptions options, std::string* why);

  const std::string& Folder() const { return folder_; }
  std::string SettingsPath() const { return folder_ + "/settings.txt"; }
  zorvsim::Simulator& Sim() { return *sim_; }
  zorvsim::SimReport Report() const { return sim_->Report(); }
  InstrumentConnection& Proto() { return *connection_; }
  Sdi12Sensor& Sdi() { return connection_->Sensor(); }
  LoaderHost& Host() { return *host_; }

  // Drops the instrument connection (after disconnecting it) and makes a
  // fresh one, as a later run of the program would start with.
  void NewConnection();

  // Connect to the simulator's port as the update calls it.
  ResultCode Connect(zorv::InstrumentInfo* info);
  // Lets the loader host onto the line, as the update's port loan does.
  void HandOff();
  // "]", pause, Probe; on a waiting loader "`" and a pause. Probe's result.
  ResultCode ProbeLoader();
  // The settings snapshot acts on a digital sensor reached in SDI-12 mode.
  void ToSensor();
  // The host off the line, "[", pause, "?post!": CheckFirmware's result.
  ResultCode CheckNewFirmware();
  // The loan given back ("`", the host off the line, Disconnect), as every run ends.
  ResultCode Finish();

  // The simulator's report, the end of its transcript and of the log, for a
  // failed test's output.
  std::string Diagnostics() const;

 private:
  std::string folder_;
  std::string logPath_;
  std::unique_ptr<LogFile> log_;
  std::unique_ptr<zorvsim::Simulator> sim_;
  std::unique_ptr<InstrumentConnection> connection_;
  std::unique_ptr<LoaderHost> host_;
  std::unique_ptr<zorv::PortLoan> loan_;
  // Drops the loan without ending the line, once the port is closed: a
  // loan over a closed port sends nothing when it goes.
  void DropLoan();
};

}  // namespace integ
