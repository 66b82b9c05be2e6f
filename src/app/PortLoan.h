// The span of a run in which the sensor's loader may be on the line. The
// instrument connection owns the one port; the loader host talks over it
// while it has the line, and the loan's end puts the comm device back in
// command mode and lets the port go.
#pragma once

#include <cstdint>

#include "LoaderHost.h"
#include "ResultCodes.h"
#include "InstrumentConnection.h"

namespace zorv {

class PortLoan {
 public:
  // Made as a run starts, before the loader host has the line: a run that
  // fails before the loader is reached ends the line the same way.
  PortLoan(InstrumentConnection& connection, LoaderHost& host) : connection_(connection), host_(host) {}
  // Ends the line unless that was done already.
  ~PortLoan() { GiveBack(); }
  PortLoan(const PortLoan&) = delete;
  PortLoan& operator=(const PortLoan&) = delete;

  // The loader host may talk over the connection's port from here on, with
  // progress reports when asked and each command tried up to tries times.
  // Nothing is sent.
  void Lend(bool progress, std::uint32_t tries);
  // The loader is done: the host talks no more, and the port, still open,
  // carries the SDI-12 exchanges that follow.
  void TakeBack();
  // Ends the line: the comm device back in command mode, the loader host off
  // the line, the link disconnected. The disconnect's result; only the first
  // call acts, later ones give kResultNothing.
  ResultCode GiveBack();

 private:
  InstrumentConnection& connection_;
  LoaderHost& host_;
  bool givenBack_ = false;
};

}  // namespace zorv
