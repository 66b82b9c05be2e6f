// The update run against the simulated chain, through a scripted user
// interface: the questions it asks about the sensor and what each answer does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AsOtherUser.h"
#include "PtyPeer.h"
#include "ScriptedUI.h"
#include "UpdateRunFixture.h"
#include "TestFiles.h"
#include "UpdateRun.h"
#include "LogFile.h"
#include "ZorvSim.h"

using namespace zorv;

namespace {

using namespace zorvtest;

// ---------------------------------------------------------------------------
// Questions about the sensor. Cancel ends the run with -40 and nothing more
// is shown; OK goes on (to the missing loader, where these chains end).

struct QuestionCase {
  const char* name;
  // Runs after Options() and noLoader are set, so a case can override the sensor's version or type
  // without losing the own settings.
  void (*setup)(SimOptions&);
  // Copied into selectedSensorType before the run; the Z9 case keeps the default sensor and
  // differs from the others only by this value.
  std::uint32_t selectedType;
  QuestionAnswer answer;
  const char* caption;
  std::string text;
};

// Makes gtest print a failing parameter by its name alone.
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

class QuestionTest : public UpdateRunTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTest, SensorChecksAsk) {
  const QuestionCase& c = GetParam();
  SimOptions o = Options();
  o.noLoader = true;
  // The no-loader setting comes first, so an OK answer ends at the missing loader instead of a
  // full update.
  c.setup(o);
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.selectedSensorType = c.selectedType;
  // MakeRun already configured the run, so the changed settings must be configured again for the
  // chosen type to count.
  run.Configure(chosen);
  // Exactly one answer is queued, matching the single question each case expects.
  ui_.answers.push_back(c.answer);

  const int r = run.Run();

  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, c.caption);
  EXPECT_EQ(ui_.questions[0].text, c.text);
  if (c.answer == QuestionAnswer::Cancel) {
    EXPECT_EQ(r, -40);
    EXPECT_TRUE(ui_.messages.empty());
  } else {
    // OK lets the run go on to the missing loader, which fails with -82 and its one error message.
    EXPECT_EQ(r, -82);
    ExpectOneError("Firmware Loader Error", kNoLoaderText);
  }
  ExpectFailureState();
  // Both answers leave the main flash unerased, so the question is asked before any erase.
  EXPECT_EQ(sim_->Report().mainSegmentsErased, 0u);
}

// The name generator uses each case's name, so names must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(
    UpdateRun, QuestionTest,
    ::testing::Values(
        QuestionCase{"NewerFirmwareCancel", [](SimOptions& o) { o.sensorVersion = "399"; }, 117,
                     QuestionAnswer::Cancel, "Newer Firmware", kNewerFirmwareText},
        QuestionCase{"NewerFirmwareOK", [](SimOptions& o) { o.sensorVersion = "399"; }, 117, QuestionAnswer::OK,
                     "Newer Firmware", kNewerFirmwareText},
        QuestionCase{"OtherSensorCancel", [](SimOptions& o) { o.sensorType = 'z'; }, 117, QuestionAnswer::Cancel,
                     "Wrong Sensor Type", WrongSensorText("Q7A Sensor")},
        QuestionCase{"OtherSensorOK", [](SimOptions& o) { o.sensorType = 'z'; }, 117, QuestionAnswer::OK,
                     "Wrong Sensor Type", WrongSensorText("Q7A Sensor")},
        QuestionCase{"Z9OutsideChosenFamily", [](SimOptions&) {}, 262, QuestionAnswer::Cancel, "Wrong Sensor Type",
                     WrongSensorText("Z9 Zazad Eravo")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
