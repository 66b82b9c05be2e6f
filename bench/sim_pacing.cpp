// How closely the simulator's paced line keeps its baud rate, in both
// directions: long command lines to the comm device (computer to device) and a
// long SDI-12 answer (device to computer), over the pseudo-terminal.
//
//   sim_pacing [baud] [rounds]      prints the measured byte times and their
//                                   deviation from 10 bits per byte
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZorvSim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLineChars = 200;
constexpr int kAnswerChars = 200;
constexpr int kDefaultRounds = 5;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads until marker; returns the time the first and the last byte came.
bool ReadUntil(int fd, char marker, Clock::time_point* first, Clock::time_point* last, std::size_t* count) {
  *count = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    const auto now = Clock::now();
    if (*count == 0) *first = now;
    *last = now;
    *count += static_cast<std::size_t>(n);
    if (std::find(buf, buf + n, marker) != buf + n) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned baud = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : zorvsim::kDefaultBaud;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
  if (baud < 300 || rounds < 1) {
    std::fprintf(stderr, "usage: sim_pacing [baud>=300] [rounds>=1]\n");
    return 2;
  }
  zorvsim::SimOptions o;
  o.paced = true;
  o.baud = baud;
  o.calibration = std::string(kAnswerChars, '5');
  if (std::getenv("SIM_TRACE")) o.trace = [](const std::string& s) { std::fprintf(stderr, "  %s\n", s.c_str()); };
  zorvsim::Simulator sim(o);
  if (!sim.Start()) {
    std::fprintf(stderr, "sim_pacing: %s\n", sim.Error().c_str());
    return 1;
  }
  const int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);

  const double byteMs = 1000.0 * zorvsim::kBitsPerByte / baud;
  const std::string line = std::string(kLineChars, 'x') + "\r";
  std::vector<double> inByteMs;
  std::vector<double> outByteMs;
  for (int r = 0; r < rounds; ++r) {
    // In: the refusal starts after the whole line has arrived and the
    // interpreter has answered; its own bytes are paced too.
    const auto sent = Clock::now();
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    Clock::time_point first, last;
    std::size_t got = 0;
    if (!ReadUntil(fd, '>', &first, &last, &got)) {
      std::fprintf(stderr, "sim_pacing: no answer to the long line\n");
      return 1;
    }
    const double inMs = Ms(first - sent) - zorvsim::kCommAnswerUs / 1000.0;
    inByteMs.push_back(inMs / (line.size() + 1));  // the first answer byte arrives complete

    // Out: spacing of the bytes of a long SDI-12 answer.
    const std::string cmd = "[|?X4!";
    if (::write(fd, cmd.data(), cmd.size()) != static_cast<ssize_t>(cmd.size())) return 1;
    if (!ReadUntil(fd, '\n', &first, &last, &got)) {
      std::fprintf(stderr, "sim_pacing: no SDI-12 answer\n");
      return 1;
    }
    outByteMs.push_back(Ms(last - first) / static_cast<double>(got - 1));
    if (::write(fd, "`", 1) != 1) return 1;  // back to command mode for the next long line
  }
  auto report = [byteMs](const char* what, const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    const double mean = sum / static_cast<double>(v.size());
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%-22s %.4f ms a byte (expected %.4f, %+.2f %%), min %.4f, max %.4f\n", what, mean, byteMs,
                100.0 * (mean - byteMs) / byteMs, *lo, *hi);
  };
  std::printf("sim_pacing: %u baud, %d rounds\n", baud, rounds);
  report("computer to device:", inByteMs);
  report("device to computer:", outByteMs);
  ::close(fd);
  return 0;
}
