// The update run against the simulated chain, through a scripted user
// interface: firmware files chosen instead of the carried image, and the
// settings file.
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
#include "TestPaths.h"

using namespace zorv;

namespace {

using namespace zorvtest;

// ---------------------------------------------------------------------------
// A firmware file chosen in the factory replaces the carried image: its
// version is what the sensor's version is compared with, and its instrument
// names the product in every text and the settings file.

const fs::path kImageFile = fs::path(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"));
const std::string kFileProduct = "Digital Sensor";  // the instrument of the carried image's type

struct FileCase {
  const char* name;
  const char* fileName;  // the version is taken from it
  bool asksNewer;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileTest : public UpdateRunTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileTest, LoadedImageSetsTheVersionAndProduct) {
  const FileCase& c = GetParam();
  SimOptions o = Options();
  o.noLoader = true;
  o.sensorVersion = "398";
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.repMode = true;
  run.Configure(chosen);
  const fs::path file = dir_ / c.fileName;
  fs::copy_file(kImageFile, file);
  ASSERT_GT(run.LoadFirmwareFile(file.string()), 0);
  ui_.answers.push_back(QuestionAnswer::Cancel);

  const int r = run.Run();

  ASSERT_FALSE(ui_.statuses.empty());
  EXPECT_EQ(ui_.statuses[0], "Connecting to " + kFileProduct + "...");
  EXPECT_EQ(fs::path(run.SettingsFilePath()).filename(), kFileProduct + ".settings.txt");
  EXPECT_TRUE(fs::exists(run.SettingsFilePath()));
  if (c.asksNewer) {
    EXPECT_EQ(r, -40);
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_EQ(ui_.questions[0].caption, "Newer Firmware");
    EXPECT_EQ(ui_.questions[0].text, "The firmware in your " + kFileProduct +
                                         "\nis newer than the version in this updater.\n\nAre you sure you want "
                                         "to load older firmware.");
    EXPECT_TRUE(ui_.messages.empty());
  } else {
    EXPECT_EQ(r, -82);
    EXPECT_TRUE(ui_.questions.empty());
    ExpectOneError("Firmware Loader Error", kNoLoaderText);
  }
  EXPECT_EQ(ui_.connectLabel, "Connect " + kFileProduct + " to computer comm port.");
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, FileTest,
                         ::testing::Values(FileCase{"Older", "DGZ9 3-90.txt", true},
                                           FileCase{"Same", "DGZ9 3-98.txt", false},
                                           FileCase{"Newer", "DGZ9 3-99.txt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An image for an instrument whose firmware range is checked: a sensor below
// the range is refused outside the factory, and in the factory (or "-rep")
// the person may force the update.
struct RangeCase {
  const char* name;
  bool rep;
  QuestionAnswer answer;
  int result;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeTest : public UpdateRunTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, SensorBelowTheImagesRange) {
  const RangeCase& c = GetParam();
  zorv::InstrumentInfo q4;
  zorv::FillInstrumentInfo(zorv::kInstrumentOrvelQ4, 0, q4);
  ASSERT_TRUE(q4.checkVersionRange);
  ASSERT_GT(q4.minVersion, 150);
  char minimum[16];
  std::snprintf(minimum, sizeof minimum, "%d.%02d", q4.minVersion / 100, q4.minVersion % 100);
  const std::string product = zorv::GetInstrumentName(zorv::kInstrumentOrvelQ4);
  const std::string refusal = "The Z9 Zazad Eravo Firmware Updater doesn't support this " + product +
                              "\nrunning version 1.50.\n\nThis updater only works with firmware version " + minimum +
                              " (or newer).";

  SimOptions o = Options();
  o.noLoader = true;
  o.sensorVersion = "150";
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.repMode = c.rep;
  run.Configure(chosen);
  const fs::path file = dir_ / (std::string(zorv::GetInstrumentCode(zorv::kInstrumentOrvelQ4)) + " 4-00.txt");
  fs::copy_file(kImageFile, file);
  ASSERT_GT(run.LoadFirmwareFile(file.string()), 0);
  ui_.answers.push_back(c.answer);

  EXPECT_EQ(run.Run(), c.result);

  if (!c.rep) {
    EXPECT_TRUE(ui_.questions.empty());
    ExpectOneError("Wrong Firmware Version", refusal);
    return;
  }
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Wrong Firmware Version");
  EXPECT_EQ(ui_.questions[0].text,
            refusal + "\n\nClick OK to force the update anyway.\nClick CANCEL to quit the updater.");
  if (c.answer == QuestionAnswer::OK) {
    ExpectOneError("Firmware Loader Error", kNoLoaderText);  // forced on, to the missing loader
  } else {
    EXPECT_TRUE(ui_.messages.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, RangeTest,
                         ::testing::Values(RangeCase{"Refused", false, QuestionAnswer::OK, -120},
                                           RangeCase{"RepCancel", true, QuestionAnswer::Cancel, -120},
                                           RangeCase{"RepForces", true, QuestionAnswer::OK, -82}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is no firmware changes nothing: the runs go on with the
// carried image under the product's own name.
TEST_F(UpdateRunTest, UnreadableFirmwareFileChangesNothing) {
  UpdateRun& run = MakeRun("/dev/null");
  const fs::path file = dir_ / "DGZ9 3-90.txt";
  WriteFile(file, "this is not a firmware file\n");
  EXPECT_EQ(run.LoadFirmwareFile(file.string()), -100);
  EXPECT_EQ(run.ImageTitle(), "DGZ9 3.98");
  EXPECT_EQ(run.Settings().productName, kProduct);
  EXPECT_EQ(run.Settings().updaterFirmwareVersion, 398u);
}

// Another firmware file opened while a run holds the image (as a menu
// command from another thread would open it): the run refuses
// it, and so does the loader host from its attach to its vectors, so the
// sensor gets the image the run started with. Once the run is over the same
// file loads.
struct HeldImageCase {
  const char* name;
  const char* status;  // tried at this status step, or
  int bar;             // at the first move of the bar to at least this
  bool hostHolds;      // the loader host is between its attach and its vectors
};

void PrintTo(const HeldImageCase& c, std::ostream* os) { *os << c.name; }

class HeldImageTest : public UpdateRunTest, public ::testing::WithParamInterface<HeldImageCase> {};

TEST_P(HeldImageTest, NoFileReplacesTheImageOfARun) {
  const HeldImageCase& c = GetParam();
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.repMode = true;
  run.Configure(chosen);
  // A valid image that differs from the carried one in one digit and in its
  // name's version: programmed, it would fail the flash comparison.
  std::string image = ReadFile(kImageFile);
  const std::size_t data = image.find('\n') + 1;
  ASSERT_LT(data, image.size());
  image[data] = image[data] == '0' ? '1' : '0';
  const fs::path other = dir_ / "DGZ9 4-01.txt";
  WriteFile(other, image);

  int tries = 0;
  auto tryToReplace = [&] {
    ++tries;
    EXPECT_TRUE(run.Running());
    EXPECT_EQ(run.LoadFirmwareFile(other.string()), zorv::kRunImageInUse);
    EXPECT_EQ(run.Host().ImageHeld(), c.hostHolds);
    // The host refuses on its own, whoever asks.
    if (run.Host().ImageHeld()) {
      EXPECT_EQ(run.Host().LoadImage(other.c_str()), zorv::kErrImageInUse);
    }
    EXPECT_EQ(run.ImageTitle(), "DGZ9 3.98");
    EXPECT_EQ(run.Settings().productName, kProduct);
    EXPECT_EQ(run.Settings().updaterFirmwareVersion, 398u);
  };
  ui_.onStatus = [&](const std::string& status) {
    if (c.status && status == c.status) tryToReplace();
  };
  ui_.onProgress = [&](int bar) {
    if (!c.status && tries == 0 && bar >= c.bar && ui_.statuses.back() == "Uploading new firmware code...")
      tryToReplace();
  };

  EXPECT_EQ(run.Run(), 1);

  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  ExpectSuccessState();
  ExpectSensorUpdated();
  EXPECT_FALSE(run.Running());
  EXPECT_FALSE(run.Host().ImageHeld());
  EXPECT_EQ(run.LoadFirmwareFile(other.string()), zorv::kResultOK);
  EXPECT_EQ(run.ImageTitle(), "DGZ9 4.01");
  EXPECT_EQ(run.Settings().updaterFirmwareVersion, 401u);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, HeldImageTest,
    ::testing::Values(HeldImageCase{"Connecting", "Connecting to Z9 Zazad Eravo...", 0, false},
                      HeldImageCase{"Erasing", "Erasing firmware memory...", 0, true},
                      HeldImageCase{"MidUpload", nullptr, 60, true},
                      HeldImageCase{"Restarting", "Restarting the Z9 Zazad Eravo, please wait...", 0, true},
                      HeldImageCase{"Restoring", "Restoring settings...", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An image whose words no longer add up is programmed faithfully, and the
// sensor's own check then calls it corrupt.
TEST_F(UpdateRunTest, CorruptImageIsReportedByTheSensor) {
  StartSimulator(Options());
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.repMode = true;
  run.Configure(chosen);
  std::string image = ReadFile(kImageFile);
  const std::size_t data = image.find('\n') + 1;  // first digit after "@8000"
  ASSERT_LT(data, image.size());
  image[data] = image[data] == '0' ? '1' : '0';
  const fs::path file = dir_ / "DGZ9 3-98.txt";
  WriteFile(file, image);
  ASSERT_GT(run.LoadFirmwareFile(file.string()), 0);

  EXPECT_EQ(run.Run(), -66);

  ExpectOneError("Firmware Error",
                 "The new firmware for your " + kFileProduct + " is corrupt!\n\nPlease try again or contact Zorvane.");
  EXPECT_FALSE(ui_.statusVisible);
  EXPECT_EQ(ui_.bar, 0);
  EXPECT_EQ(ui_.connectLabel, "Connect " + kFileProduct + " to computer comm port.");
  EXPECT_FALSE(ui_.running);
  EXPECT_TRUE(fs::exists(run.SettingsFilePath()));
  const SimReport r = sim_->Report();
  EXPECT_FALSE(r.selfCheckGood);
  EXPECT_EQ(r.corruptedBytes, 0u);
}

// ---------------------------------------------------------------------------
// Settings

// The firmware is in place, so a failed restore does not fail the run; the
// settings file is then the only copy of the calibration and stays, and the
// message says where it is.
TEST_F(UpdateRunTest, FailedRestoreStillSucceedsAndKeepsTheSettingsFile) {
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Refuse, zorvsim::Channel::Sdi12, "?X5"});
  StartSimulator(o);
  UpdateRun& run = MakeRun();

  ASSERT_EQ(run.Run(), 1);

  ASSERT_EQ(ui_.messages.size(), 1u);
  const auto& m = ui_.messages[0];
  EXPECT_EQ(m.caption, "Settings Error");
  EXPECT_EQ(m.kind, MessageKind::Error);
  // The file holds the calibration: no recalibration, it goes back from
  // the file.
  const std::string head = RestoreFailedKeptText(-34);
  EXPECT_EQ(m.text.substr(0, head.size()), head) << m.text;
  EXPECT_EQ(m.text.find("Please calibrate"), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("\"" + SettingsFile().string() + "\""), std::string::npos) << m.text;
  EXPECT_TRUE(m.text.ends_with(kRestoreFromKeptFileText)) << m.text;
  ExpectSuccessState(false);
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_TRUE(run.SettingsFileKept());
  EXPECT_NE(ReadFile(SettingsFile()).find(kOwnCalibration), std::string::npos);

  const SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_NE(r.calibration, kOwnCalibration);
  // What could be written went in all the same.
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.serialNumber, kOwnSerial);
}

// The sensor does not answer its identification: outside the factory the run
// stops; in the factory the person may go on, and the sensor is programmed
// without saved settings.
struct SaveCase {
  const char* name;
  bool factory;
  QuestionAnswer answer;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveTest : public UpdateRunTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, FailedSettingsRead) {
  const SaveCase& c = GetParam();
  SimOptions o = Options();
  o.faults.push_back({zorvsim::FaultAction::Silence, zorvsim::Channel::Sdi12, "?I!"});
  StartSimulator(o);
  UpdateRun& run = MakeRun();
  UpdateSettings chosen = run.Settings();
  chosen.factoryMode = c.factory;
  chosen.repMode = c.factory;
  run.Configure(chosen);
  ui_.answers = {c.answer, QuestionAnswer::OK};

  const int r = run.Run();

  if (!c.factory) {
    EXPECT_EQ(r, -22);  // the sensor fell silent while the comm device answered
    ExpectOneError("Settings Error", kSettingsNotReadText);
    EXPECT_TRUE(ui_.questions.empty());
    ExpectFailureState();
    EXPECT_EQ(sim_->Report().mainSegmentsErased, 0u);
    return;
  }
  ASSERT_GE(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0].caption, "Settings Retrieve Error");
  EXPECT_EQ(ui_.questions[0].text, kSettingsRetrieveText);
  if (c.answer == QuestionAnswer::Cancel) {
    EXPECT_EQ(r, -40);
    EXPECT_EQ(ui_.questions.size(), 1u);
    EXPECT_TRUE(ui_.messages.empty());
    ExpectFailureState();
    EXPECT_EQ(sim_->Report().mainSegmentsErased, 0u);
    return;
  }
  // Nothing was read, so the sensor claims no type at all.
  ASSERT_EQ(ui_.questions.size(), 2u);
  EXPECT_EQ(ui_.questions[1].caption, "Wrong Sensor Type");
  EXPECT_EQ(ui_.questions[1].text, WrongSensorText("Unknown Sensor (type 0)"));
  EXPECT_EQ(r, 1);
  // There is nothing to restore from.
  ExpectOneError("Settings Error", RestoreFailedText(-102));
  ExpectSuccessState(false);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  const SimReport s = sim_->Report();
  EXPECT_TRUE(s.flashMatchesImage);
  EXPECT_TRUE(s.selfCheckGood);
  EXPECT_EQ(s.sensorType, 'u');
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, SaveTest,
                         ::testing::Values(SaveCase{"Normal", false, QuestionAnswer::OK},
                                           SaveCase{"FactoryCancel", true, QuestionAnswer::Cancel},
                                           SaveCase{"FactoryOK", true, QuestionAnswer::OK}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
