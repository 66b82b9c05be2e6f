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

struct InByte {
  unsigned char byte;
  Clock::time_point due;  // when its last bit has arrived at the comm device
};

struct OutChunk {
  std::string bytes;
  std::size_t pos = 0;
  Clock::time_point notBefore;
};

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
  const bool paced = options_.paced;
  const auto byteTime = std::chrono::nanoseconds(1000000000LL * kBitsPerByte / options_.baud);
  std::deque<InByte> in;
  std::deque<OutChunk> out;
  Clock::time_point inFree{};
  Clock::time_point outFree{};
  bool hostOpen = false;
  char buf[kReadChunk];
  // When the device's last answer was all out and nothing followed it yet:
  // the start of the computer's turnaround.
  bool answered = false;
  Clock::time_point answerEnd{};

  // Called with the lock held. After a close the bytes the computer wrote
  // before closing still reach the device; after a hang-up they are lost.
  auto dropLine = [&](bool hangUp) {
    if (!hangUp) {
      while (!in.empty()) {
        core_->HostByte(in.front().byte);
        in.pop_front();
      }
    }
    in.clear();
    out.clear();
    core_->TakeOutput();
    core_->TakeHangUpRequest();
    core_->LineDropped(hangUp);
    std::string why;
    if (!pty_.Renew(&why) && options_.trace) options_.trace("line: could not renew the pseudo-terminal: " + why);
    hostOpen = false;
    answered = false;
    inFree = outFree = Clock::now();
  };

  while (!stop_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline = now + std::chrono::milliseconds(kLoopSliceMs);
    bool blocked = false;
    int master = -1;
    {
      std::lock_guard<std::mutex> lock(mu_);
      bool hangUp = false;
      while (!in.empty() && in.front().due <= now && !hangUp) {
        core_->HostByte(in.front().byte);
        in.pop_front();
        hangUp = core_->TakeHangUpRequest();
      }
      for (SimCore::OutChunk& c : core_->TakeOutput()) {
        out.push_back({std::move(c.bytes), 0, paced ? now + std::chrono::microseconds(c.delayUs) : now});
      }
      if (core_->Deaf()) out.clear();  // a pulled cable: what was still on its way is lost
      if (hangUp || core_->TakeHangUpRequest()) {
        dropLine(true);
        continue;
      }
      master = pty_.Master();
      while (!out.empty()) {
        OutChunk& c = out.front();
        ssize_t n = 0;
        if (paced) {
          // A byte leaves when the previous one is out and the device is
          // ready; it is handed over once its last bit would have arrived.
          const Clock::time_point done = std::max(outFree, c.notBefore) + byteTime;
          if (done > now) {
            deadline = std::min(deadline, done);
            break;
          }
          n = ::write(master, c.bytes.data() + c.pos, 1);
          if (n == 1) outFree = done;
        } else {
          n = ::write(master, c.bytes.data() + c.pos, c.bytes.size() - c.pos);
        }
        if (n > 0) {
          c.pos += static_cast<std::size_t>(n);
          core_->CountDeviceBytes(static_cast<std::uint64_t>(n));
          if (c.pos == c.bytes.size()) {
            out.pop_front();
            if (out.empty()) {
              answered = true;
              answerEnd = Clock::now();
            }
          }
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          blocked = true;
          break;
        } else {
          out.pop_front();  // nobody holds the line: the bytes are lost, as on a loose cable
        }
      }
    }
    if (!in.empty()) deadline = std::min(deadline, in.front().due);

    pollfd p{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0};
    const timespec ts = Until(deadline);
    const int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) {
      hostOpen = true;  // no hang-up reported: somebody holds the slave side
      continue;
    }
    bool hup = (p.revents & (POLLHUP | POLLERR)) != 0;
    if (p.revents & POLLIN) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        hostOpen = true;
        const Clock::time_point t = Clock::now();
        if (answered) {
          answered = false;
          std::lock_guard<std::mutex> lock(mu_);
          core_->NoteHostTurn({SteadyUs(answerEnd), SteadyUs(t)});
        }
        for (ssize_t i = 0; i < n; ++i) {
          Clock::time_point due = t;
          if (paced) {
            inFree = std::max(inFree, t) + byteTime;
            due = inFree;
          }
          in.push_back({static_cast<unsigned char>(buf[i]), due});
        }
        continue;  // read on until only the hang-up is left
      }
      if (n < 0 && errno == EIO) hup = true;
    }
    if (hup) {
      if (hostOpen) {
        std::lock_guard<std::mutex> lock(mu_);
        dropLine(false);
      } else {
        // Nobody has opened the slave side yet; the master reports a hang-up
        // until somebody does, so look again a little later.
        const auto nap = std::min<Clock::duration>(std::chrono::milliseconds(kNoHostNapMs),
                                                   std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
        std::this_thread::sleep_for(nap);
      }
    } else {
      hostOpen = true;
    }
  }
  running_ = false;
}

}  // namespace zorvsim
