// Whole updates through the window's logic, against the simulated device
// chain, with a recording window in place of a toolkit: Start, the timer, the
// run on its own thread and what the window's thread shows at each of its
// steps, the person's commands arriving between them, and boxes held open
// on the window's thread while the run goes on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExpectedTexts.h"
#include "FeedbackPresenter.h"
#include "MainPresenter.h"
#include "MemoryStore.h"
#include "RecordingFeedbackView.h"
#include "RecordingMainView.h"
#include "ScriptedHttpClient.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "WindowConstants.h"
#include "ZorvSim.h"
#include "TextPattern.h"
#include "TestPaths.h"

namespace {

namespace fs = std::filesystem;
using zorv::MessageKind;
using zorv::window::Control;
using zorv::window::MainPresenter;
using zorv::window::SensorTypeItem;
using zorv::window::Timer;
using zorvtest::kFullRunStatuses;

constexpr char kOwnAddress = '3';
const std::string kOwnCalibration = "0.733 -1.180000e+02 2.410000e+02 1.500000e-03 21.5 8.5";
const std::string kOwnSerial = "Z9-7719034";

// The commands a run turns off, and whether each is an item with a check
// mark the menu toggles by itself.
const Control kRunCommands[] = {Control::OpenFirmwareItem, Control::RestoreSettingsItem,
                                Control::DontEraseDataItem, Control::ReplaceSerialNumberItem,
                                SensorTypeItem(6),           Control::StartButton,
                                Control::UpdateFirmwareItem};

class PresenterOnSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = zorvtest::MakeTempFolder("zorvpresentersim");
    ASSERT_FALSE(home_.empty());
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    presenter_.reset();
    if (sim_) sim_->Stop();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  void StartSimulator(const std::string& sensorVersion = {}) {
    zorvsim::SimOptions o;
    if (!sensorVersion.empty()) o.sensorVersion = sensorVersion;
    ASSERT_TRUE(zorvsim::UseCarriedImage(&o));
    o.address = kOwnAddress;
    o.calibration = kOwnCalibration;
    o.serialNumber = kOwnSerial;
    sim_ = std::make_unique<zorvsim::Simulator>(o);
    ASSERT_TRUE(sim_->Start()) << sim_->Error();
  }

  MainPresenter& Open(std::vector<std::string> args) {
    presenter_ = std::make_unique<MainPresenter>(view_, form_, store_.Opener(), std::move(args));
    presenter_->SetPortSource([] { return std::vector<std::string>{}; });
    presenter_->OnFirstShow();
    return *presenter_;
  }

  // Start pressed, then the run-start timer due: the run goes on its own
  // thread, and this one, the window's, handles what it posts until the
  // run's thread has ended.
  void StartAndRun(MainPresenter& p) {
    p.OnCommand(Control::StartButton);
    ASSERT_TRUE(view_.TimerActive(Timer::RunStart));
    EXPECT_FALSE(view_.enabled[Control::StartButton]);
    EXPECT_FALSE(view_.enabled[Control::CloseButton]);
    EXPECT_FALSE(view_.enabled[Control::PortList]);
    EXPECT_FALSE(view_.enabled[Control::UpdateFirmwareItem]);
    view_.timers.erase(Timer::RunStart);
    p.OnTimer(Timer::RunStart);
    EXPECT_TRUE(p.RunThreadBusy());
    ASSERT_TRUE(view_.HandleUntil([&] { return !p.RunThreadBusy(); })) << "the run stalled";
    // Nothing of the run is left to draw.
    EXPECT_FALSE(view_.HandlePosted(std::chrono::milliseconds(0)));
  }

  // Every call the run made on the window was made on this thread.
  void ExpectWindowThreadOnly() {
    for (const std::thread::id& id : view_.callThreads) {
      if (id != std::this_thread::get_id()) {
        ADD_FAILURE() << "a view call came from another thread";
        return;
      }
    }
  }

  // At every status step the window shows a run under way.
  void WatchStatusSteps(MainPresenter& p) {
    view_.onStatus = [this, &p](const std::string& status) {
      auto fault = [&](bool bad, const char* what) {
        if (bad) faults_.push_back(status + ": " + what);
      };
      fault(view_.enabled[Control::StartButton], "Start on");
      fault(view_.enabled[Control::CloseButton], "Close on");
      fault(view_.enabled[Control::PortList], "port list on");
      fault(view_.enabled[Control::UpdateFirmwareItem], "Update Firmware on");
      fault(!view_.busy, "no busy cursor");
      fault(!p.State().updateRunning, "not running");
      if (status.rfind("Successfully", 0) != 0 &&
          view_.text[Control::InstructionLabel] != "Do NOT disconnect Z9 Zazad Eravo until finished.")
        fault(true, "instruction line");
    };
  }

  // What any run leaves behind: the window ready for the next one.
  void ExpectReadyState(const MainPresenter& p) {
    EXPECT_FALSE(p.State().updateRunning);
    for (Control c : {Control::StartButton, Control::CloseButton, Control::PortList, Control::UpdateFirmwareItem})
      EXPECT_TRUE(view_.enabled[c]) << zorv::window::InfoOf(c).text;
    EXPECT_EQ(view_.defaultButton, Control::CloseButton);
    EXPECT_FALSE(view_.busy);
  }

  fs::path home_;
  zorvtest::RecordingMainView view_;
  zorvtest::RecordingFeedbackView formView_;
  zorvtest::ScriptedHttpClient client_;
  zorvtest::MemoryStore store_;
  zorv::web::FeedbackPresenter form_{formView_, client_, store_.Opener(), [](const std::string&) { return false; }};
  std::unique_ptr<MainPresenter> presenter_;
  std::unique_ptr<zorvsim::Simulator> sim_;
  std::vector<std::string> faults_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

TEST_F(PresenterOnSimTest, FullUpdateShowsEveryStepAndEndsReadyAndRemembersThePort) {
  StartSimulator();
  MainPresenter& p = Open({"--add-port", sim_->SlavePath()});
  EXPECT_EQ(p.State().commPortName, sim_->SlavePath());
  WatchStatusSteps(p);
  StartAndRun(p);

  EXPECT_TRUE(view_.messages.empty()) << (view_.messages.empty() ? "" : view_.messages[0].text);
  EXPECT_TRUE(faults_.empty()) << Joined(faults_);
  ASSERT_EQ(view_.statuses.size(), kFullRunStatuses.size() + 1) << Joined(view_.statuses);
  EXPECT_EQ(std::vector<std::string>(view_.statuses.begin(), view_.statuses.end() - 1), kFullRunStatuses);
  EXPECT_TRUE(zorvtest::MatchesWhole(view_.statuses.back(), "Successfully updated firmware in [0-9]+ seconds\\."))
      << view_.statuses.back();
  EXPECT_TRUE(view_.visible[Control::StatusText]);
  // The bar climbs step by step and ends full.
  ASSERT_GT(view_.bars.size(), 100u);
  EXPECT_EQ(view_.bars.front(), 0);
  for (std::size_t i = 1; i < view_.bars.size(); ++i) EXPECT_GE(view_.bars[i], view_.bars[i - 1]) << i;
  EXPECT_EQ(view_.bars.back(), 100);
  EXPECT_EQ(view_.text[Control::InstructionLabel], "You may disconnect your Z9 Zazad Eravo now.");
  EXPECT_GE(view_.fits, static_cast<int>(view_.statuses.size()));
  ExpectReadyState(p);

  const zorvsim::SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_TRUE(r.selfCheckGood);
  EXPECT_EQ(r.address, kOwnAddress);
  EXPECT_EQ(r.serialNumber, kOwnSerial);
  EXPECT_EQ(r.calibration, kOwnCalibration);
  EXPECT_NE(zorvtest::ReadFile(p.State().errorFilePath).find("ZorvBSL Host: Finished updating device in "),
            std::string::npos);

  // Enter now closes the window, which remembers the port.
  p.OnEnter();
  EXPECT_EQ(view_.closeRequests, 1);
  ASSERT_TRUE(p.OnCloseRequest());
  const auto& stored = store_.Of(zorv::window::kSettingsOrganization, zorv::window::kSettingsApplication);
  EXPECT_EQ(stored.at(zorv::window::kKeyCommPort).text, sim_->SlavePath());
}

// Asked to quit and given every command that would change what the run uses
// in the middle of the upload: the guard shows, nothing acts, and the sensor
// gets the image the run started with and the serial number typed before.
TEST_F(PresenterOnSimTest, CommandsAndQuittingDuringTheUploadChangeNothing) {
  StartSimulator();
  // A valid image that differs from the one held, so one programmed in its
  // place would show in the flash.
  std::string image = zorvtest::ReadFile(fs::path(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt")));
  const std::size_t data = image.find('\n') + 1;
  ASSERT_LT(data, image.size());
  image[data] = image[data] == '0' ? '1' : '0';
  const fs::path other = home_ / "DGZ9 4-01.txt";
  zorvtest::WriteFile(other, image);
  MainPresenter& p = Open({"-factory", "--add-port", sim_->SlavePath()});
  p.OnCommand(Control::ReplaceSerialNumberItem);
  view_.typedSerialNumber = "  Z9-NEW-0001 ";
  WatchStatusSteps(p);
  int barWhenPressed = -1;
  std::vector<bool> closeAllowed;
  view_.onStatus = [&, watch = view_.onStatus](const std::string& status) {
    watch(status);
    if (status != "Uploading new firmware code...") return;
    view_.afterNextCall.push_back([&] {
      barWhenPressed = view_.bars.back();
      view_.chosenFiles = {other.string(), (home_ / "none.settings.txt").string()};
      for (Control c : kRunCommands) p.OnCommand(c);
      closeAllowed.push_back(p.OnCloseRequest());
      p.OnCommand(Control::ExitItem);
      p.OnEscape();
      p.OnEnter();
    });
  };
  StartAndRun(p);

  EXPECT_TRUE(faults_.empty()) << Joined(faults_);
  EXPECT_GE(barWhenPressed, 21);
  EXPECT_LT(barWhenPressed, 90);
  EXPECT_EQ(closeAllowed, std::vector<bool>{false});
  EXPECT_EQ(view_.quitGuards.size(), 2u);
  EXPECT_EQ(view_.closeRequests, 0);
  EXPECT_TRUE(view_.dialogs.empty());
  EXPECT_TRUE(view_.messages.empty()) << (view_.messages.empty() ? "" : view_.messages[0].text);
  ASSERT_FALSE(view_.statuses.empty());
  EXPECT_EQ(view_.statuses.back().rfind("Successfully updated firmware", 0), 0u) << view_.statuses.back();
  EXPECT_EQ(p.State().selectedSensorType, 117);
  EXPECT_EQ(p.State().productName, "Z9 Zazad Eravo");
  EXPECT_FALSE(p.State().dontEraseData);

  const zorvsim::SimReport r = sim_->Report();
  EXPECT_TRUE(r.flashMatchesImage);
  EXPECT_EQ(r.serialNumber, "Z9-NEW-0001");
  EXPECT_EQ(r.calibration, kOwnCalibration);
  // Every run's end takes the replacement away.
  EXPECT_FALSE(p.State().replaceSerialNumber);
  EXPECT_FALSE(view_.checked[Control::ReplaceSerialNumberItem]);
  EXPECT_FALSE(view_.visible[Control::SerialNumberEdit]);
  ExpectReadyState(p);
  EXPECT_TRUE(view_.enabled[Control::OpenFirmwareItem]);
}

// A run in the data folder chosen in the File menu, whose snapshots cannot be
// kept (a file stands where their folder goes): it stops before any erase,
// and the advice names the window's own way to choose another folder.
TEST_F(PresenterOnSimTest, ADataFolderFaultInTheChosenFolderAdvisesTheMenuCommand) {
  StartSimulator();
  const fs::path chosen = home_ / "chosen";
  fs::create_directories(chosen);
  zorvtest::WriteFile(chosen / "Z9 Zazad Eravo.sensors", "a file where the snapshots' folder goes\n");
  MainPresenter& p = Open({"--add-port", sim_->SlavePath()});
  view_.chosenFiles = {chosen.string()};
  p.OnCommand(Control::DataFolderItem);
  ASSERT_EQ(p.State().dataFolder, chosen.string());
  WatchStatusSteps(p);
  StartAndRun(p);

  EXPECT_TRUE(faults_.empty()) << Joined(faults_);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].caption, "Data Folder Error");
  const std::string& text = view_.messages[0].text;
  EXPECT_NE(text.find("\"" + (chosen / "Z9 Zazad Eravo.sensors").string()), std::string::npos) << text;
  EXPECT_NE(text.find("\n\"" + chosen.string() + "\"\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(", or choose another data folder (File menu \"Choose Data Folder...\"), then run the "
                             "update again."))
      << text;
  EXPECT_EQ(text.find("--data-folder"), std::string::npos) << text;
  for (const std::string& status : view_.statuses) EXPECT_EQ(status.find("Erasing"), std::string::npos) << status;
  const zorvsim::SimReport r = sim_->Report();
  EXPECT_EQ(r.mainSegmentsErased, 0u);
  EXPECT_EQ(r.infoSegmentsErased, 0u);
  EXPECT_EQ(r.sensorState, "firmware");
  ExpectReadyState(p);
  // The log is the chosen folder's.
  EXPECT_NE(zorvtest::ReadFile(chosen / ("Z9 Zazad Eravo Firmware Updater.errors.txt"))
                .find("Could not save the sensor's settings in " + (chosen / "Z9 Zazad Eravo.sensors").string()),
            std::string::npos);
}

TEST_F(PresenterOnSimTest, APortThatIsNotThereFailsAtTheFirstStepWithOneLoggedMessage) {
  const std::string absent = (home_ / "absent-port").string();
  MainPresenter& p = Open({"--add-port", absent});
  WatchStatusSteps(p);
  StartAndRun(p);

  EXPECT_EQ(view_.statuses, std::vector<std::string>{"Connecting to Z9 Zazad Eravo..."});
  EXPECT_TRUE(faults_.empty()) << Joined(faults_);
  ASSERT_EQ(view_.messages.size(), 1u);
  const std::string text = "Comm Port \"" + absent + "\" isn't available.\nPlease choose a new Comm Port to use.";
  EXPECT_EQ(view_.messages[0].caption, "Connection Error");
  EXPECT_EQ(view_.messages[0].text, text);
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(view_.beeps, std::vector<MessageKind>{MessageKind::Error});
  EXPECT_FALSE(view_.visible[Control::StatusText]);
  EXPECT_EQ(view_.bars.back(), 0);
  EXPECT_EQ(view_.text[Control::InstructionLabel], "Connect Z9 Zazad Eravo to computer comm port.");
  ExpectReadyState(p);
  const std::string log = zorvtest::ReadFile(p.State().errorFilePath);
  EXPECT_NE(log.find(" - ErrorOK Told User:: " + text + "\r\n"), std::string::npos);
}

// The window's thread holds a box open in the middle of the upload, as a
// person reading the About box does: the run goes on beside it, and ends
// as it would have.
TEST_F(PresenterOnSimTest, ABoxOpenDuringTheUploadLeavesTheRunGoing) {
  StartSimulator();
  MainPresenter& p = Open({"--add-port", sim_->SlavePath()});
  WatchStatusSteps(p);
  constexpr auto kReading = std::chrono::seconds(3);
  std::uint64_t bytesAtOpen = 0;
  std::uint64_t bytesAtClose = 0;
  view_.onMessage = [&](const zorvtest::SeenMessage& m) {
    if (m.caption.rfind("About", 0) != 0) return;
    bytesAtOpen = sim_->Report().hostBytes;
    std::this_thread::sleep_for(kReading);
    bytesAtClose = sim_->Report().hostBytes;
  };
  bool opened = false;
  view_.onStatus = [&, watch = view_.onStatus](const std::string& status) {
    watch(status);
    if (opened || status != "Uploading new firmware code...") return;
    opened = true;
    view_.afterNextCall.push_back([&] { p.OnCommand(Control::AboutItem); });
  };
  StartAndRun(p);

  ASSERT_TRUE(opened);
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_GT(bytesAtClose, bytesAtOpen) << "nothing went to the sensor while the box was open";
  EXPECT_TRUE(faults_.empty()) << Joined(faults_);
  ASSERT_FALSE(view_.statuses.empty());
  EXPECT_EQ(view_.statuses.back().rfind("Successfully updated firmware", 0), 0u) << view_.statuses.back();
  EXPECT_EQ(view_.bars.back(), 100);
  EXPECT_TRUE(sim_->Report().flashMatchesImage);
  ExpectReadyState(p);
  ExpectWindowThreadOnly();
}

// The run asks (its sensor holds newer firmware than the updater's): the
// question is answered on the window's thread, and the run waits for the
// answer with the line idle.
TEST_F(PresenterOnSimTest, ARunsQuestionIsAnsweredOnTheWindowsThreadWhileTheRunWaits) {
  StartSimulator("399");
  MainPresenter& p = Open({"--add-port", sim_->SlavePath()});
  WatchStatusSteps(p);
  view_.answers = {zorv::QuestionAnswer::OK};
  std::thread::id askedOn;
  std::uint64_t bytesAsked = 0;
  std::uint64_t bytesAnswered = 0;
  view_.onQuestion = [&](const zorvtest::SeenMessage&) {
    askedOn = std::this_thread::get_id();
    bytesAsked = sim_->Report().hostBytes;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bytesAnswered = sim_->Report().hostBytes;
  };
  StartAndRun(p);

  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.questions[0].caption, "Newer Firmware");
  EXPECT_EQ(askedOn, std::this_thread::get_id());
  EXPECT_EQ(bytesAnswered, bytesAsked) << "the run went on before it had its answer";
  EXPECT_TRUE(faults_.empty()) << Joined(faults_);
  EXPECT_EQ(view_.statuses.back().rfind("Successfully updated firmware", 0), 0u) << view_.statuses.back();
  EXPECT_TRUE(sim_->Report().flashMatchesImage);
  ExpectReadyState(p);
  ExpectWindowThreadOnly();
}

// The window goes while the run waits for an answer that the window's
// thread never gave: the run is told Cancel, stops before it erases
// anything, and its thread is gone when the window is. What it had posted
// by then reaches nothing.
TEST_F(PresenterOnSimTest, AWindowThatGoesWhileTheRunAsksEndsTheRunFirst) {
  StartSimulator("399");
  MainPresenter& p = Open({"--add-port", sim_->SlavePath()});
  p.OnCommand(Control::StartButton);
  view_.timers.erase(Timer::RunStart);
  p.OnTimer(Timer::RunStart);
  ASSERT_TRUE(p.RunThreadBusy());
  EXPECT_FALSE(p.OnCloseRequest());
  // The window's thread busy elsewhere while the run comes to its question.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  presenter_.reset();
  view_.HandlePosted(std::chrono::milliseconds(0));
  EXPECT_TRUE(view_.statuses.empty());
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_EQ(sim_->Report().bytesProgrammed, 0u);
}

}  // namespace
