// How fast the flash erase and the upload go, and how long the one under way
// has left, measured from the loader host's own reports in this run: the
// line, the comm device and the sensor's programming time differ from one
// bench to the next, so no figure is assumed.
//
// The time goes into the loader's commands, one per erased segment and one
// per "W" frame of the upload, each taking about as long as the last. So the
// time left is the commands still to come times the time a command has taken
// so far in this phase. Counted in characters of the image instead, the
// estimate would be a frame short at the end: a report comes while a block
// is still being filled, and the last, shorter frame takes as long as a full
// one.
#pragma once

#include <cstdint>

#include "LoaderHost.h"

namespace zorv {

struct TransferRate {
  // False until the phase has moved on from its first report; nothing is
  // known of its speed before.
  bool known = false;
  char kind = 0;  // the loader host's report kind: erase or upload
  double bytesPerSecond = 0;
  double secondsLeft = 0;  // of the erase or of the upload, whichever runs
};

// Where a phase stands at one of the loader host's reports: the commands
// done and in all, and the bytes done.
struct TransferStep {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  double bytes = 0;
};

// The erase from start while below end, segmentsDone segments erased.
TransferStep EraseStep(std::uint32_t start, std::uint32_t end, std::uint32_t segmentsDone);
// The upload of plan, its walk at position of the image text.
TransferStep UploadStep(const UploadPlan& plan, std::uint32_t position);

class TimeLeftEstimate {
 public:
  // A report of the phase kind at step, of the loader host's phase (running
  // or ended), at nowMs of the millisecond clock. A report of another kind
  // starts a new phase.
  TransferRate Report(char kind, const TransferStep& step, ProgressPhase phase, std::uint32_t nowMs);
  void Reset() { started_ = false; }

 private:
  bool started_ = false;
  char kind_ = 0;
  std::uint32_t startMs_ = 0;
  TransferStep start_;
  TransferRate last_;
};

}  // namespace zorv
