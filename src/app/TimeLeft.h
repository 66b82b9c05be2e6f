// How fast the flash erase and the upload go, and how long the one under way
// has left, measured from the loader host's own reports in this run: the
// line, the comm device and the sensor's programming time differ from one
// bench to the next, so no figure is assumed.
#pragma once

#include <cstdint>

namespace zorv {

struct TransferRate {
  // False until the phase has moved on from its first report; nothing is
  // known of its speed before.
  bool known = false;
  char kind = 0;  // the loader host's report kind: erase or upload
  double bytesPerSecond = 0;
  double secondsLeft = 0;  // of the erase or of the upload, whichever runs
};

class TimeLeftEstimate {
 public:
  // A report of the loader host: kind, total and done in its units (erase
  // segments, image characters), phase (running or ended), at nowMs of
  // the millisecond clock. A report of another kind starts a new phase.
  TransferRate Report(char kind, std::uint32_t total, std::uint32_t done, int phase, std::uint32_t nowMs);
  void Reset() { started_ = false; }

 private:
  bool started_ = false;
  char kind_ = 0;
  std::uint32_t startMs_ = 0;
  double startBytes_ = 0;
  TransferRate last_;
};

// The bytes a report's units stand for: an erase segment clears 512 bytes,
// two image characters are one byte.
double ReportedBytes(char kind, std::uint32_t units);

}  // namespace zorv
