// The time left of the erase and the upload, from the loader host's reports
// and the clock alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CarriedImage.h"
#include "LoaderConstants.h"
#include "TimeLeft.h"

using namespace zorv;

namespace {

struct Step {
  std::uint32_t done, total;
  double bytes;
  ProgressPhase phase;
  std::uint32_t ms;
  // What the estimate must say after it; secondsLeft < 0: not known.
  double bytesPerSecond;
  double secondsLeft;
};

constexpr double kUnknown = -1;
constexpr ProgressPhase kRun = ProgressPhase::Running;
constexpr ProgressPhase kEnd = ProgressPhase::Ended;

TEST(TimeLeft, CommandsToComeTimesTheTimeACommandTook) {
  struct Case {
    const char* name;
    char kind;
    std::vector<Step> steps;
  } cases[] = {
      {"frames of 256 bytes, one every half second",
       kProgressWrite,
       {{0, 10, 0, kRun, 1000, 0, kUnknown},
        {1, 10, 256, kRun, 1500, 512, 4.5},
        {2, 10, 512, kRun, 2000, 512, 4},
        {9, 10, 2304, kRun, 5500, 512, 0.5},
        {10, 10, 2560, kEnd, 6000, 512, 0}}},
      // A report may come before the command it follows is done: it is no step.
      {"a report with no command done since the start",
       kProgressWrite,
       {{0, 10, 0, kRun, 0, 0, kUnknown}, {0, 10, 0, kRun, 300, 0, kUnknown}, {1, 10, 256, kRun, 600, 426.666667, 5.4}}},
      {"a slower stretch moves the whole phase's time a command, not a step's",
       kProgressWrite,
       {{0, 8, 0, kRun, 0, 0, kUnknown}, {2, 8, 512, kRun, 1000, 512, 3}, {4, 8, 1024, kRun, 4000, 256, 4}}},
      {"the erase",
       kProgressErase,
       {{0, 61, 0, kRun, 500, 0, kUnknown},
        {10, 61, 5120, kRun, 1500, 5120, 5.1},
        {60, 61, 30720, kRun, 6500, 5120, 0.1},
        {61, 61, 31232, kEnd, 6600, 5120, 0}}},
      // A stopped upload still ends with done = total: that is no speed.
      {"an upload stopped at once measured nothing",
       kProgressWrite,
       {{0, 124, 0, kRun, 0, 0, kUnknown}, {124, 124, 31712, kEnd, 5, 0, kUnknown}}},
      {"no time passed, nothing measured",
       kProgressWrite,
       {{0, 4, 0, kRun, 7, 0, kUnknown}, {1, 4, 256, kRun, 7, 0, kUnknown}}},
      // The millisecond clock wraps after 49 days; a phase across it is timed right.
      {"across the clock's wrap",
       kProgressWrite,
       {{0, 4, 0, kRun, 0xFFFFFE0Cu, 0, kUnknown}, {1, 4, 256, kRun, 500, 256, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLeftEstimate estimate;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const TransferRate r = estimate.Report(c.kind, TransferStep{s.done, s.total, s.bytes}, s.phase, s.ms);
      EXPECT_EQ(r.kind, c.kind);
      if (s.secondsLeft == kUnknown) {
        EXPECT_FALSE(r.known);
        continue;
      }
      ASSERT_TRUE(r.known);
      EXPECT_NEAR(r.bytesPerSecond, s.bytesPerSecond, 1e-3);
      EXPECT_NEAR(r.secondsLeft, s.secondsLeft, 1e-6);
    }
  }
}

TEST(TimeLeft, ANewPhaseOrARunStartsAfresh) {
  TimeLeftEstimate estimate;
  estimate.Report(kProgressErase, {0, 61, 0}, kRun, 0);
  EXPECT_TRUE(estimate.Report(kProgressErase, {30, 61, 15360}, kRun, 1000).known);
  // The upload after the erase: its first report is its start.
  const TransferRate first = estimate.Report(kProgressWrite, {0, 124, 0}, kRun, 1100);
  EXPECT_FALSE(first.known);
  EXPECT_EQ(first.kind, kProgressWrite);
  const TransferRate second = estimate.Report(kProgressWrite, {1, 124, 256}, kRun, 1600);
  ASSERT_TRUE(second.known);
  EXPECT_NEAR(second.secondsLeft, 123 * 0.5, 1e-6);
  estimate.Reset();
  // A new run's first report is a start again, however far it is.
  EXPECT_FALSE(estimate.Report(kProgressWrite, {60, 124, 15360}, kRun, 5000).known);
}

// The erase's commands are the segments of its walk: 61 for the digital
// sensor's flash, not the 60 its progress total says.
TEST(TimeLeft, EraseStepsAreTheSegmentsOfTheWalk) {
  struct Case {
    std::uint32_t start, end, reported;
    TransferStep want;
  } cases[] = {
      {0x8000, 0xF9FF, 0, {0, 61, 0}},
      {0x8000, 0xF9FF, 60, {60, 61, 30720}},
      {0x8000, 0xF9FF, 61, {61, 61, 31232}},
      {0x8000, 0xF9FF, 99, {61, 61, 31232}},
      {0x2100, 0x1FF00, 10, {10, 237, 5120}},
      {0xFC00, 0x1FF00, 0, {0, 0, 0}},  // the erase refuses these bounds
  };
  for (const auto& c : cases) {
    const TransferStep s = EraseStep(c.start, c.end, c.reported);
    EXPECT_EQ(s.done, c.want.done) << c.start << " " << c.reported;
    EXPECT_EQ(s.total, c.want.total) << c.start << " " << c.reported;
    EXPECT_EQ(s.bytes, c.want.bytes) << c.start << " " << c.reported;
  }
}

// The upload's commands are its "W" frames: at each report of the walk, the
// ones sent before it. The carried image's first segment's blocks go out 6
// characters after each report's position (its "@" and address come first),
// and its second segment's last block after the walk's last report.
TEST(TimeLeft, UploadStepsAreTheFramesSentBeforeTheReport) {
  const UploadPlan plan = PlanUpload(kCarriedImageText, kCarriedImageLength);
  ASSERT_EQ(plan.writes.size(), 124u);
  struct Case {
    std::uint32_t position;
    std::uint32_t done;
    double bytes;
  } cases[] = {
      {0, 0, 0},
      {512, 0, 0},
      {518, 1, 256},
      {1024, 1, 256},
      {62464, 121, 121 * 256},
      {62976, 122, 122 * 256},  // the second segment's first block is not yet full
      {63436, 123, 122 * 256 + 256},
      {63437, 124, 31712},
  };
  for (const auto& c : cases) {
    const TransferStep s = UploadStep(plan, c.position);
    EXPECT_EQ(s.total, 124u);
    EXPECT_EQ(s.done, c.done) << c.position;
    EXPECT_EQ(s.bytes, c.bytes) << c.position;
  }
}

}  // namespace
