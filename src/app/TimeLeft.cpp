#include "TimeLeft.h"

#include "LoaderConstants.h"

namespace zorv {

namespace {
constexpr double kMsPerSecond = 1000.0;
constexpr double kCharsPerByte = 2.0;
}  // namespace

double ReportedBytes(char kind, std::uint32_t units) {
  if (kind == kProgressErase) return static_cast<double>(units) * kFlashSegmentSize;
  return static_cast<double>(units) / kCharsPerByte;
}

TransferRate TimeLeftEstimate::Report(char kind, std::uint32_t total, std::uint32_t done, int phase,
                                      std::uint32_t nowMs) {
  if (phase == kProgressEnded) {
    // The end says done = total whether or not the phase got there (a
    // stopped upload ends so too): it is no measurement.
    started_ = false;
    if (kind != kind_) last_ = TransferRate{};
    last_.kind = kind;
    last_.secondsLeft = 0;
    return last_;
  }
  const double bytes = ReportedBytes(kind, done);
  if (!started_ || kind != kind_) {
    // The first report of a phase is its start: nothing is timed yet.
    started_ = true;
    kind_ = kind;
    startMs_ = nowMs;
    startBytes_ = bytes;
    last_ = TransferRate{};
    last_.kind = kind;
    return last_;
  }
  // The whole phase so far, not the last step: the steps are frames of the
  // same size, and one retried should not swing the estimate.
  const double seconds = static_cast<double>(nowMs - startMs_) / kMsPerSecond;
  const double moved = bytes - startBytes_;
  if (seconds > 0 && moved > 0) {
    last_.known = true;
    last_.bytesPerSecond = moved / seconds;
    const double left = ReportedBytes(kind, total) - bytes;
    last_.secondsLeft = left > 0 ? left / last_.bytesPerSecond : 0;
  }
  return last_;
}

}  // namespace zorv
