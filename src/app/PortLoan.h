// The comm device's port while the sensor's loader host has it. The port, its
// handle and read buffer belong to the instrument connection; the loan lends
// them to the loader host and gives them back.
#pragma once

#include <cstdint>

#include "ZorvBSLHost.h"
#include "ZorvResult.h"
#include "Zorv_protocol.h"

namespace zorv {

class PortLoan {
 public:
  // Made as a run starts, before anything is lent: a run that fails before
  // the loader is reached ends the line the same way.
  PortLoan(Zorv_protocol& proto, ZorvBSLHost& host) : proto_(proto), host_(host) {}
  // Gives the port back unless that was done already.
  ~PortLoan() { GiveBack(); }
  PortLoan(const PortLoan&) = delete;
  PortLoan& operator=(const PortLoan&) = delete;

  // Lends the link's open port, its read buffer and name to the loader host
  // (BSLHandOff's result). Nothing is sent.
  ResultCode Lend(bool progress, std::uint32_t tries);
  // The loader is done: the port is the link's again, still open, for the
  // SDI-12 exchanges that follow.
  void TakeBack();
  // Ends the line: the comm device back in command mode, the port taken from
  // the loader host, the link disconnected. The disconnect's result; only
  // the first call acts, later ones give kResultNothing.
  ResultCode GiveBack();

 private:
  Zorv_protocol& proto_;
  ZorvBSLHost& host_;
  bool givenBack_ = false;
};

}  // namespace zorv
