#include <gtest/gtest.h>

#include "AppConstants.h"
#include "ProductTypes.h"

using namespace zorv;

namespace {

const std::string kCaption = "Z9 Zazad Eravo Firmware Updater";

TEST(AppTexts, ConstructorErrors) {
  struct Case {
    ResultCode r;
    std::string want;
  } cases[] = {
      {-60,
       "The Z9 Zazad Eravo Firmware Updater ran out of memory while allocating internal buffers.\n\n"
       "Please restart this application and try again."},
      // The image is part of the program file: a restart loads the same.
      {-101,
       "The internal firware file for this Z9 Zazad Eravo Firmware Updater is corrupt.\n\n"
       "Please install this application again, or contact Zorvane for help."},
      {-7,
       "The Z9 Zazad Eravo Firmware Updater got an unexpected error starting up.\n[Error: -7]\n\n"
       "Please restart this application and try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(ConstructorErrorText(c.r, kCaption), c.want) << c.r;
}

TEST(AppTexts, FirmwareFileErrorsNameTheFileWithoutItsFolder) {
  struct Case {
    ResultCode r;
    std::string path;
    std::string want;
  } cases[] = {
      {-100, "/home/lab/images/Q7A 3-99.txt",
       "The file \"Q7A 3-99.txt\" is not a valid firmware file.\nPlease choose a new firmware file to open."},
      {-60, "Q7A 3-99.txt",
       "The Z9 Zazad Eravo Firmware Updater ran out of memory opening \"Q7A 3-99.txt\".\nPlease restart this "
       "application and try again."},
      // Not there, a folder, no right to read it: the system's reason, and
      // advice other than trying again.
      {-2, "C:\\images\\Q7A 3-99.txt",
       "The Z9 Zazad Eravo Firmware Updater could not open \"Q7A 3-99.txt\":\nNo such file or directory.\n\n"
       "Please check the file's name, or choose another firmware file."},
      {-21, "/home/lab/images/Q7A 3-99.txt",
       "The Z9 Zazad Eravo Firmware Updater could not open \"Q7A 3-99.txt\":\nIs a directory.\n\n"
       "Please check the file's name, or choose another firmware file."},
      // A read that failed on its way (a disk error): trying again may help.
      {-5, "/home/lab/images/Q7A 3-99.txt",
       "The Z9 Zazad Eravo Firmware Updater could not opening \"Q7A 3-99.txt\".\nPlease try again.\nError -5"},
      {-104, "/home/lab/images/Q7A 3-99.txt",
       "The Z9 Zazad Eravo Firmware Updater is updating firmware and did not open \"Q7A 3-99.txt\".\n"
       "Please open it again once the update has finished."},
      // A file name is shown as it is, never filled in.
      {-13, "/tmp/{caption}.txt",
       "The Z9 Zazad Eravo Firmware Updater could not open \"{caption}.txt\":\nPermission denied.\n\n"
       "Please check the file's name, or choose another firmware file."},
  };
  for (const auto& c : cases) EXPECT_EQ(FirmwareFileErrorText(c.r, c.path, kCaption), c.want) << c.r;
}

// A result line names a system error as such, never after the catalogue's
// code of the same value (-2 is also kErrPortAbsent).
TEST(AppTexts, FirmwareFileErrorNamesAreTheSystemsOrTheLoaders) {
  EXPECT_EQ(FirmwareFileErrorName(-2), "system error 2 (No such file or directory)");
  EXPECT_EQ(FirmwareFileErrorName(-21), "system error 21 (Is a directory)");
  EXPECT_EQ(FirmwareFileErrorName(-100), "kErrNotTIText");
  EXPECT_EQ(FirmwareFileErrorName(-60), "kErrOutOfMemory");
}

// Only the rows whose table entry asks for a calibration notice get one, and
// every such row has its text.
TEST(AppTexts, CalibrationNoticesFollowTheTypeTable) {
  std::string caption, message;
  ASSERT_TRUE(CalibrationNotice(9, &caption, &message));
  EXPECT_EQ(caption, "Please Calibrate Your Stomix");
  EXPECT_EQ(message.substr(message.size() - 20), "/support/literature/");
  ASSERT_TRUE(CalibrationNotice(7, &caption, &message));
  EXPECT_EQ(caption, "Thermix Q Calibration");
  for (int row = 0; row <= kInstrumentLastRow; ++row) {
    InstrumentInfo info;
    FillInstrumentInfo(row, 100, info);
    if (info.calibrationNotice) {
      EXPECT_TRUE(CalibrationNotice(row, &caption, &message)) << "row " << row;
    }
  }
  EXPECT_FALSE(CalibrationNotice(kInstrumentDigitalSensor, &caption, &message));
}

TEST(AppTexts, VersionsAndPlaceholders) {
  EXPECT_EQ(VersionText(123), "1.23");
  EXPECT_EQ(VersionText(5), "0.05");
  EXPECT_EQ(VersionText(1000), "10.00");
  EXPECT_EQ(FillText("{a}{b}{a}{c}", {{"{a}", "x"}, {"{b}", "{a}"}}), "x{a}x{c}");  // values are not filled again
}

}  // namespace
