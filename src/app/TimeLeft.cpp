#include "TimeLeft.h"

#include "LoaderConstants.h"

namespace zorv {

namespace {
constexpr double kMsPerSecond = 1000.0;
}  // namespace

TransferStep EraseStep(std::uint32_t start, std::uint32_t end, std::uint32_t segmentsDone) {
  TransferStep step;
  step.total = EraseSegmentCount(start, end);
  step.done = segmentsDone < step.total ? segmentsDone : step.total;
  step.bytes = static_cast<double>(step.done) * kFlashSegmentSize;
  return step;
}

TransferStep UploadStep(const UploadPlan& plan, std::uint32_t position) {
  TransferStep step;
  step.total = static_cast<std::uint32_t>(plan.writes.size());
  for (const PlannedWrite& w : plan.writes) {
    if (w.sentAt > position) break;  // in the order they are sent
    ++step.done;
    step.bytes += w.bytes;
  }
  return step;
}

TransferRate TimeLeftEstimate::Report(char kind, const TransferStep& step, ProgressPhase phase, std::uint32_t nowMs) {
  if (phase == ProgressPhase::Ended) {
    // The end says done = total whether or not the phase got there (a
    // stopped upload ends so too): it is no measurement.
    started_ = false;
    if (kind != kind_) last_ = TransferRate{};
    kind_ = kind;
    last_.kind = kind;
    last_.secondsLeft = 0;
    return last_;
  }
  if (!started_ || kind != kind_) {
    // The first report of a phase is its start: nothing is timed yet.
    started_ = true;
    kind_ = kind;
    startMs_ = nowMs;
    start_ = step;
    last_ = TransferRate{};
    last_.kind = kind;
    return last_;
  }
  // The whole phase so far, not the last step: the steps are alike, and one
  // retried should not swing the estimate.
  const double seconds = static_cast<double>(nowMs - startMs_) / kMsPerSecond;
  if (seconds > 0 && step.done > start_.done) {
    last_.known = true;
    last_.bytesPerSecond = (step.bytes - start_.bytes) / seconds;
    const double perStep = seconds / static_cast<double>(step.done - start_.done);
    last_.secondsLeft = step.total > step.done ? perStep * static_cast<double>(step.total - step.done) : 0;
  }
  return last_;
}

}  // namespace zorv
