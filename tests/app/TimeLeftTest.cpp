// The time left of the erase and the upload, from the loader host's reports
// and the clock alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LoaderConstants.h"
#include "TimeLeft.h"

using namespace zorv;

namespace {

struct Step {
  char kind;
  std::uint32_t total, done;
  int phase;
  std::uint32_t ms;
  // What the estimate must say after it; secondsLeft < 0: not known.
  double bytesPerSecond;
  double secondsLeft;
};

constexpr double kUnknown = -1;

TEST(TimeLeft, FromTheReportsOfThePhaseUnderWay) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"an upload at a steady 512 characters a second",
       {{'W', 5120, 0, 1, 1000, 0, kUnknown},
        {'W', 5120, 512, 1, 2000, 256, 9},
        {'W', 5120, 1024, 1, 3000, 256, 8},
        {'W', 5120, 4608, 1, 10000, 256, 1},
        {'W', 5120, 5120, 2, 11000, 256, 0}}},
      {"a slower stretch moves the whole-phase average, not a step's",
       {{'W', 4096, 0, 1, 0, 0, kUnknown},
        {'W', 4096, 1024, 1, 1000, 512, 3},
        {'W', 4096, 2048, 1, 4000, 256, 4}}},
      {"the erase counts 512 bytes a segment",
       {{'X', 60, 0, 1, 500, 0, kUnknown},
        {'X', 60, 10, 1, 1500, 5120, 5},
        {'X', 60, 20, 1, 2500, 5120, 4},
        {'X', 60, 60, 2, 6500, 5120, 0}}},
      {"the upload after the erase starts afresh",
       {{'X', 60, 0, 1, 0, 0, kUnknown},
        {'X', 60, 30, 1, 1000, 15360, 1},
        {'X', 60, 60, 2, 2000, 15360, 0},
        {'W', 1024, 0, 1, 2100, 0, kUnknown},
        {'W', 1024, 512, 1, 4100, 128, 2}}},
      // A stopped upload still ends with done = total: that is no speed.
      {"an upload stopped at once measured nothing",
       {{'W', 63436, 0, 1, 0, 0, kUnknown}, {'W', 63436, 63436, 2, 5, 0, kUnknown}}},
      {"no time passed, nothing measured",
       {{'W', 2048, 0, 1, 7, 0, kUnknown}, {'W', 2048, 512, 1, 7, 0, kUnknown}}},
      // The millisecond clock wraps after 49 days; a phase across it is timed right.
      {"across the clock's wrap",
       {{'W', 2048, 0, 1, 0xFFFFFE0Cu, 0, kUnknown}, {'W', 2048, 512, 1, 500, 256, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLeftEstimate estimate;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const TransferRate r = estimate.Report(s.kind, s.total, s.done, s.phase, s.ms);
      EXPECT_EQ(r.kind, s.kind);
      if (s.secondsLeft == kUnknown) {
        EXPECT_FALSE(r.known);
        continue;
      }
      ASSERT_TRUE(r.known);
      EXPECT_NEAR(r.bytesPerSecond, s.bytesPerSecond, 1e-6);
      EXPECT_NEAR(r.secondsLeft, s.secondsLeft, 1e-6);
    }
  }
}

TEST(TimeLeft, ResetForgetsThePhase) {
  TimeLeftEstimate estimate;
  estimate.Report('W', 2048, 0, 1, 0);
  EXPECT_TRUE(estimate.Report('W', 2048, 512, 1, 1000).known);
  estimate.Reset();
  // A new run's first report is a start again, however far it is.
  EXPECT_FALSE(estimate.Report('W', 2048, 1024, 1, 5000).known);
  const TransferRate r = estimate.Report('W', 2048, 1536, 1, 6000);
  ASSERT_TRUE(r.known);
  EXPECT_NEAR(r.bytesPerSecond, 256, 1e-6);
}

}  // namespace
