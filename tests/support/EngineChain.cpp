/*
 * Builds and tears down a test chain: a temporary folder, an engine log, a simulator serving a
 * link in that folder, an instrument connection, and a loader host bound to that connection's
 * port. Start must succeed before any other call, because the rest dereference the simulator,
 * connection and host it creates. A port loan can outlive a call: HandOff creates and lends it,
 * CheckNewFirmware and Finish create one when none is held, Finish gives it back, and DropLoan
 * discards it. Diagnostics gathers the simulator's report, its last transcript entries and the
 * tail of the log for a failure message.
 */
#include "EngineChain.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "LineSteps.h"
#include "TempFolder.h"

using namespace zorv;

namespace integ {

namespace fs = std::filesystem;

EngineChain::~EngineChain() {
  // DropLoan may still use the host and the connection to leave the line, so it runs before they
  // are reset.
  DropLoan();
  // The host talks over the connection's port: it goes first.
  host_.reset();
  connection_.reset();
  sim_.reset();
  log_.reset();
  // The log is closed above before remove_all, as its file lies inside this folder.
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

bool EngineChain::Start(zorvsim::SimOptions options, std::string* why) {
  // folder_ is set first so the destructor removes the folder even when a later step returns
  // false.
  folder_ = zorvtest::MakeTempFolder("zorv-integ").string();
  if (folder_.empty()) {
    *why = "no temporary folder";
    return false;
  }
  logPath_ = folder_ + "/engine.log";
  log_ = std::make_unique<LogFile>(logPath_.c_str(), kLogLevel);

  // The simulator's link lives in the test's own folder, so it is removed with the folder.
  options.linkPath = folder_ + "/port";
  if (!zorvsim::UseCarriedImage(&options)) {
    *why = "this simulator was built without the carried image";
    return false;
  }
  sim_ = std::make_unique<zorvsim::Simulator>(std::move(options));
  if (!sim_->Start()) {
    *why = "simulator: " + sim_->Error();
    return false;
  }
  connection_ = std::make_unique<InstrumentConnection>(log_.get());
  host_ = std::make_unique<LoaderHost>(log_.get(), connection_->Port());
  // A negative status means the host did not take its image; the message carries that number.
  if (host_->Status() < 0) {
    *why = "the loader host refused its image (" + std::to_string(host_->Status()) + ")";
    return false;
  }
  return true;
}

void EngineChain::NewConnection() {
  host_->LeaveLine();
  connection_->Disconnect();
  // The loan goes after the old connection is disconnected and before the host it was made with is
  // reset.
  DropLoan();
  // The loader host talks over one connection's port: a new connection
  // brings a new host, as a later run of the program would.
  host_.reset();
  connection_ = std::make_unique<InstrumentConnection>(log_.get());
  host_ = std::make_unique<LoaderHost>(log_.get(), connection_->Port());
}

void EngineChain::DropLoan() {
  if (!loan_) return;
  if (connection_ && connection_->Port().IsOpen()) {
    // A loan over an open port would end the line on its way out; a test
    // that stops here leaves the line as a run cut off would.
    host_->LeaveLine();
    connection_->Disconnect();
  }
  loan_.reset();
}

ResultCode EngineChain::Connect(zorv::InstrumentInfo* info) {
  return connection_->Connect(sim_->SlavePath().c_str(), kConnectBaudIndex, kConnectSerialTries, info);
}

void EngineChain::HandOff() {
  loan_ = std::make_unique<zorv::PortLoan>(*connection_, *host_);
  loan_->Lend(false, kHandOffTries);
}

ResultCode EngineChain::ProbeLoader() {
  const ResultCode r = zorv::ProbeLoader(*connection_, *host_, sim_->SlavePath());
  // A loader left waiting is taken out of that state, while the caller still gets
  // kErrLoaderWaiting.
  if (r == zorv::kErrLoaderWaiting) zorv::LeaveWaitingLoader(*connection_);
  return r;
}

void EngineChain::ToSensor() {
  connection_->SetInstrumentType(zorv::kInstrumentDigitalSensor);
  zorv::TalkToSensor(*connection_);
}

ResultCode EngineChain::CheckNewFirmware() {
  if (!loan_) loan_ = std::make_unique<zorv::PortLoan>(*connection_, *host_);
  return zorv::CheckNewFirmware(*connection_, *loan_);
}

ResultCode EngineChain::Finish() {
  if (!loan_) loan_ = std::make_unique<zorv::PortLoan>(*connection_, *host_);
  // The loan is reset whatever GiveBack returns, so the next call starts without one.
  const ResultCode r = loan_->GiveBack();
  loan_.reset();
  return r;
}

std::string EngineChain::Diagnostics() const {
  std::ostringstream out;
  if (sim_) {
    const zorvsim::SimReport r = sim_->Report();
    out << "--- simulator\n" << zorvsim::ReportText(r);
    const std::size_t n = r.transcript.size();
    out << "--- last transcript entries\n";
    // Starts kTranscriptTail entries from the end, or at 0 when there are fewer; 5 entries with a
    // tail of 3 print entries 2, 3 and 4.
    for (std::size_t i = n > kTranscriptTail ? n - kTranscriptTail : 0; i < n; ++i) {
      std::string text;
      for (char c : r.transcript[i].text) {
        // CR and LF are written as \r and \n so each entry stays on one message line.
        if (c == '\r') text += "\\r";
        else if (c == '\n') text += "\\n";
        else text += c;
      }
      out << "  " << r.transcript[i].from << " " << r.transcript[i].channel << ": " << text << "\n";
    }
  }
  // A missing log gives no lines, and that section is left empty.
  std::ifstream in(logPath_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  out << "--- end of the log\n";
  for (std::size_t i = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0; i < lines.size(); ++i) {
    out << "  " << lines[i] << "\n";
  }
  return out.str();
}

}  // namespace integ
