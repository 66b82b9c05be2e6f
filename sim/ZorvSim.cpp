#include "ZorvSim.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace zorvsim {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t SteadyUs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

timespec Until(Clock::time_point deadline) {
  const auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return ts;
}

// The serving thread's side of the line: bytes from the computer on their way
// into the comm device, the device's answers on their way out, and whether
// anybody holds the other end. One Turn() moves what is due, then sleeps
// until the next byte is due, the computer writes, or the line changes.
class LineServer {
 public:
  LineServer(SimCore& core, SimPty& pty, const SimOptions& options, std::mutex& mu)
      : core_(core),
        pty_(pty),
        options_(options),
        mu_(mu),
        byteTime_(std::chrono::nanoseconds(1000000000LL * kBitsPerByte / options.baud)) {}

  // False when the line cannot be watched any longer.
  bool Turn();

 private:
  struct InByte {
    unsigned char byte;
    Clock::time_point due;  // when its last bit has arrived at the comm device
  };
  struct OutChunk {
    std::string bytes;
    std::size_t pos = 0;
    Clock::time_point notBefore;
  };

  // With the lock held: what has arrived goes into the device and what it
  // answered joins the output. True when the device hung up.
  bool DeviceTurn(Clock::time_point now);
  // With the lock held: writes what is due to the computer. Moves *deadline
  // forward to the next byte's time; true when the terminal is full.
  bool WriteOut(Clock::time_point now, Clock::time_point* deadline);
  // Waits for the computer until deadline; false on an error of the wait.
  bool WaitForHost(bool blocked, Clock::time_point deadline);
  void TakeHostBytes(const char* bytes, std::size_t n);
  // With the lock held. After a close the bytes the computer wrote before
  // closing still reach the device; after a hang-up they are lost.
  void DropLine(bool hangUp);

  SimCore& core_;
  SimPty& pty_;
  const SimOptions& options_;
  std::mutex& mu_;
  const std::chrono::nanoseconds byteTime_;
  std::deque<InByte> in_;
  std::deque<OutChunk> out_;
  Clock::time_point inFree_{};
  Clock::time_point outFree_{};
  bool hostOpen_ = false;
  // When the device's last answer was all out and nothing followed it yet:
  // the start of the computer's turnaround.
  bool answered_ = false;
  Clock::time_point answerEnd_{};
  char buf_[kReadChunk];
};

bool LineServer::Turn() {
  const Clock::time_point now = Clock::now();
  Clock::time_point deadline = now + std::chrono::milliseconds(kLoopSliceMs);
  bool blocked = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (DeviceTurn(now)) {
      DropLine(true);
      return true;
    }
    blocked = WriteOut(now, &deadline);
  }
  if (!in_.empty()) deadline = std::min(deadline, in_.front().due);
  return WaitForHost(blocked, deadline);
}

bool LineServer::DeviceTurn(Clock::time_point now) {
  bool hangUp = false;
  while (!in_.empty() && in_.front().due <= now && !hangUp) {
    core_.HostByte(in_.front().byte);
    in_.pop_front();
    hangUp = core_.TakeHangUpRequest();
  }
  for (SimCore::OutChunk& c : core_.TakeOutput()) {
    out_.push_back({std::move(c.bytes), 0, options_.paced ? now + std::chrono::microseconds(c.delayUs) : now});
  }
  if (core_.Deaf()) out_.clear();  // a pulled cable: what was still on its way is lost
  return hangUp || core_.TakeHangUpRequest();
}

bool LineServer::WriteOut(Clock::time_point now, Clock::time_point* deadline) {
  const int master = pty_.Master();
  while (!out_.empty()) {
    OutChunk& c = out_.front();
    ssize_t n = 0;
    if (options_.paced) {
      // A byte leaves when the previous one is out and the device is
      // ready; it is handed over once its last bit would have arrived.
      const Clock::time_point done = std::max(outFree_, c.notBefore) + byteTime_;
      if (done > now) {
        *deadline = std::min(*deadline, done);
        return false;
      }
      n = ::write(master, c.bytes.data() + c.pos, 1);
      if (n == 1) outFree_ = done;
    } else {
      n = ::write(master, c.bytes.data() + c.pos, c.bytes.size() - c.pos);
    }
    if (n > 0) {
      c.pos += static_cast<std::size_t>(n);
      core_.CountDeviceBytes(static_cast<std::uint64_t>(n));
      if (c.pos == c.bytes.size()) {
        out_.pop_front();
        if (out_.empty()) {
          answered_ = true;
          answerEnd_ = Clock::now();
        }
      }
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return true;
    } else {
      out_.pop_front();  // nobody holds the line: the bytes are lost, as on a loose cable
    }
  }
  return false;
}

bool LineServer::WaitForHost(bool blocked, Clock::time_point deadline) {
  const int master = pty_.Master();
  pollfd p{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
  const timespec ts = Until(deadline);
  const int r = ::ppoll(&p, 1, &ts, nullptr);
  if (r < 0) return errno == EINTR;
  if (r == 0) {
    hostOpen_ = true;  // no hang-up reported: somebody holds the slave side
    return true;
  }
  bool hup = (p.revents & (POLLHUP | POLLERR)) != 0;
  if (p.revents & POLLIN) {
    const ssize_t n = ::read(master, buf_, sizeof buf_);
    if (n > 0) {
      TakeHostBytes(buf_, static_cast<std::size_t>(n));
      return true;  // read on until only the hang-up is left
    }
    if (n < 0 && errno == EIO) hup = true;
  }
  if (!hup) {
    hostOpen_ = true;
  } else if (hostOpen_) {
    std::lock_guard<std::mutex> lock(mu_);
    DropLine(false);
  } else {
    // Nobody has opened the slave side yet; the master reports a hang-up
    // until somebody does, so look again a little later.
    const auto nap = std::min<Clock::duration>(std::chrono::milliseconds(kNoHostNapMs),
                                               std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
    std::this_thread::sleep_for(nap);
  }
  return true;
}

void LineServer::TakeHostBytes(const char* bytes, std::size_t n) {
  hostOpen_ = true;
  const Clock::time_point t = Clock::now();
  if (answered_) {
    answered_ = false;
    std::lock_guard<std::mutex> lock(mu_);
    core_.NoteHostTurn({SteadyUs(answerEnd_), SteadyUs(t)});
  }
  for (std::size_t i = 0; i < n; ++i) {
    Clock::time_point due = t;
    if (options_.paced) {
      inFree_ = std::max(inFree_, t) + byteTime_;
      due = inFree_;
    }
    in_.push_back({static_cast<unsigned char>(bytes[i]), due});
  }
}

void LineServer::DropLine(bool hangUp) {
  if (!hangUp) {
    while (!in_.empty()) {
      core_.HostByte(in_.front().byte);
      in_.pop_front();
    }
  }
  in_.clear();
  out_.clear();
  core_.TakeOutput();
  core_.TakeHangUpRequest();
  core_.LineDropped(hangUp);
  std::string why;
  if (!pty_.Renew(&why) && options_.trace) options_.trace("line: could not renew the pseudo-terminal: " + why);
  hostOpen_ = false;
  answered_ = false;
  inFree_ = outFree_ = Clock::now();
}

}  // namespace

Simulator::Simulator(SimOptions options) : options_(std::move(options)) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (started_) {
    error_ = "the simulator was started before";
    return false;
  }
  started_ = true;
  if (!options_.trace && std::getenv(kTraceVariable)) {
    options_.trace = [](const std::string& line) { std::fprintf(stderr, "zorvsim: %s\n", line.c_str()); };
  }
  core_ = std::make_unique<SimCore>(options_);
  if (!core_->Error().empty()) {
    error_ = core_->Error();
    return false;
  }
  std::string why;
  if (!pty_.Open(options_.linkPath, &why)) {
    error_ = why;
    return false;
  }
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void Simulator::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  pty_.Close();
  running_ = false;
}

std::string Simulator::Error() const {
  std::lock_guard<std::mutex> lock(mu_);
  return error_;
}

std::string Simulator::SlavePath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pty_.LinkPath();
}

std::string Simulator::PtyPath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pty_.PtyPath();
}

SimReport Simulator::Report() const {
  std::lock_guard<std::mutex> lock(mu_);
  return core_ ? core_->Report() : SimReport{};
}

bool Simulator::WaitFor(const std::function<bool(const SimReport&)>& pred, std::uint32_t timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred(Report())) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(mu_);
  if (core_) core_->ClearFaults();
}

std::uint8_t Simulator::FlashByte(std::uint32_t address) const {
  std::lock_guard<std::mutex> lock(mu_);
  return core_ ? core_->Flash().Read(address) : kErased;
}

void Simulator::Serve() {
  LineServer line(*core_, pty_, options_, mu_);
  while (!stop_ && line.Turn()) {
  }
  running_ = false;
}

}  // namespace zorvsim
