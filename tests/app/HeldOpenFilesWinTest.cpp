// Files of the data folder that another program holds open, as an editor or a
// spreadsheet holds them on Windows: the settings file, the update record and
// the log. Each write fails with the system's own reason, a sharing
// violation, kept beside the code; the file stays as it was.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "FeedbackPresenter.h"
#include "FileFailure.h"
#include "Files.h"
#include "LogFile.h"
#include "MultipartForm.h"
#include "RunTexts.h"
#include "SettingsFile.h"
#include "TestFiles.h"
#include "UpdateHistory.h"
#include "WideText.h"

using namespace zorv;
namespace fs = std::filesystem;

namespace {

constexpr int kSharingViolation = ERROR_SHARING_VIOLATION;

// A file opened by "another program": no sharing at all, for as long as it
// lives.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& name)
      : handle_(CreateFileW(win32::Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class HeldOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("zorv-held-" + std::to_string(stamp));
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Name(const std::string& file) const { return files::Join(files::NameOf(dir_), file); }

  static void ExpectHeldOpen(const SystemError& why) {
    EXPECT_TRUE(why.windows);
    EXPECT_EQ(why.number, kSharingViolation) << why.text;
    EXPECT_FALSE(why.text.empty());
    EXPECT_EQ(FaultOf(why), FileFault::HeldOpen) << why.text;
  }

  fs::path dir_;
};

// The settings file's temporary name held, and the settings file itself held
// (the rename over it fails): both fail with the sharing violation, and the
// settings file keeps what it held.
TEST_F(HeldOpenTest, SettingsFileHeldOpenFailsWithItsReasonAndStaysAsItWas) {
  const std::string settings = Name("Z9 Zazad Eravo.settings.txt");
  zorvtest::WriteFile(files::PathOf(settings), "as it was");
  for (const std::string& held : {settings + ".tmp", settings}) {
    SCOPED_TRACE(held);
    SystemError why;
    {
      const HeldOpen other(held);
      ASSERT_TRUE(other.Held());
      EXPECT_LT(SettingsFile(settings).WriteWhole("new text", &why), 0);
    }
    ExpectHeldOpen(why);
    EXPECT_EQ(zorvtest::ReadFile(files::PathOf(settings)), "as it was");
    const std::string advice = FileAdvice(FileFailure{settings, why}, zorv::text::kOrChooseDataFolder);
    EXPECT_EQ(advice, "Another program holds the file open. Close that program, or choose another data folder "
                      "(--data-folder FOLDER), then run the update again.");
  }
}

// The record held by a spreadsheet: the line is not written, the system's
// reason is given beside the code and logged.
TEST_F(HeldOpenTest, RecordHeldOpenIsLoggedWithItsReason) {
  LogFile log(Name("test.errors.txt").c_str(), kLogDetail);
  const UpdateHistory history(files::NameOf(dir_), "Z9 Zazad Eravo");
  UpdateRecord record;
  record.date = "2026-12-13 10:00:00";
  record.name = "kResultOK";
  SystemError why;
  {
    const HeldOpen spreadsheet(history.Path());
    ASSERT_TRUE(spreadsheet.Held());
    EXPECT_LT(history.Append(record, &log, &why), 0);
  }
  ExpectHeldOpen(why);
  const std::string logged = zorvtest::ReadFile(files::PathOf(Name("test.errors.txt")));
  EXPECT_NE(logged.find("Could not add this run to the update record " + history.Path()), std::string::npos);
  EXPECT_NE(logged.find(why.text + " (32)"), std::string::npos) << logged;
}

// The log held open: the line is lost, and the log says why, once.
TEST_F(HeldOpenTest, LogHeldOpenKeepsItsReasonToTellOnce) {
  const std::string name = Name("test.errors.txt");
  LogFile log(name.c_str(), kLogDetail);
  {
    const HeldOpen editor(name);
    ASSERT_TRUE(editor.Held());
    EXPECT_EQ(LogMessage(&log, kLogError, "Test", "a line"), 0);
  }
  ExpectHeldOpen(log.WriteFailure());
  EXPECT_TRUE(log.FailureToTell());
  EXPECT_FALSE(log.FailureToTell());
  EXPECT_GT(LogMessage(&log, kLogError, "Test", "a line"), 0);
}

// A feedback attachment a spreadsheet holds open: the form hears the
// system's own reason, and tells the person to close the file rather than
// to try again.
TEST_F(HeldOpenTest, AFeedbackAttachmentHeldOpenIsToldAsInUse) {
  const std::string sheet = Name("readings.xlsx");
  zorvtest::WriteFile(files::PathOf(sheet), "cells");
  const HeldOpen other(sheet);
  ASSERT_TRUE(other.Held());
  web::FormPart part;
  std::string error;
  SystemError why;
  ASSERT_FALSE(web::ReadFilePart(sheet, &part, &error, &why));
  ExpectHeldOpen(why);
  EXPECT_EQ(error, why.text);
  EXPECT_EQ(web::FileUnreadableText("readings.xlsx", files::Exists(sheet), error, why),
            "Error sending the file \"readings.xlsx\". \nThe file is open and in use with another application.\n\n"
            "Please close the file and try again.");
}

}  // namespace
