// What one update run works with, in one place: the run's settings, the two
// devices on the line and the port's loan between them, the person (through
// the run's dialog), the stop request and the log. All of it belongs to the
// run (UpdateRun); the parts of a run borrow it.
#pragma once

#include <atomic>
#include <optional>

#include "PortLoan.h"
#include "RunDialog.h"
#include "UpdateSettings.h"
#include "LogFile.h"

namespace zorv {

class InstrumentConnection;
class LoaderHost;

struct RunContext {
  const UpdateSettings& settings;
  // The instrument chain and the loader host; one serial port, the
  // connection's, serves both.
  InstrumentConnection& connection;
  LoaderHost& host;
  // The port's loan to the loader host, made at a run's start.
  std::optional<PortLoan>& loan;
  RunDialog& dialog;
  // False once the person asked the run to stop.
  const std::atomic<bool>& keepGoing;
  LogFile* log;
};

}  // namespace zorv
