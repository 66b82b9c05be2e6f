// Every file the engine writes or reads, in folders named as people name
// them: a data folder below a user folder "Łukasz" (a letter outside the
// Western ANSI code page, so no narrow Windows call can reach it) and a
// firmware file in "Oprogramowanie układowe". Each file must be where the
// name says, under that exact name, and the texts that name it must hold
// it byte for byte as UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FileLock.h"
#include "Files.h"
#include "FirmwareInspection.h"
#include "LogFile.h"
#include "ProductTypes.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "TestFiles.h"
#include "UpdateHistory.h"
#include "TestPaths.h"

namespace fs = std::filesystem;
using namespace zorv;

namespace {

constexpr const char* kProduct = "Z9 Zazad Eravo";
constexpr const char* kUser = "Łukasz";
constexpr const char* kFirmwareFolder = "Oprogramowanie układowe";

// The system's own spelling of a UTF-8 name, made without the file helper.
fs::path SystemName(const std::string& utf8, const std::wstring& wide) {
#ifdef _WIN32
  (void)utf8;
  return fs::path(wide);
#else
  (void)wide;
  return fs::path(utf8);
#endif
}

class AnyNameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    rootPath_ = fs::temp_directory_path() / ("zorv-any-name-" + std::to_string(stamp));
    userPath_ = rootPath_ / SystemName(kUser, L"Łukasz");
    dataPath_ = userPath_ / "data";
    firmwarePath_ = rootPath_ / SystemName(kFirmwareFolder, L"Oprogramowanie układowe");
    fs::create_directories(dataPath_);
    fs::create_directories(firmwarePath_);
    const std::string root = files::NameOf(rootPath_);
    data_ = files::Join(files::Join(root, kUser), "data");
    firmware_ = files::Join(root, kFirmwareFolder);
  }
  void TearDown() override {
    // A narrow call would have made its own folder: "Lukasz" by the code
    // page's nearest letter, or the UTF-8 bytes read as that code page.
    std::vector<std::string> made;
    files::ListFolder(files::NameOf(rootPath_), &made);
    std::vector<std::string> expected{kUser, kFirmwareFolder};
    std::sort(made.begin(), made.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
    std::error_code ec;
    fs::remove_all(rootPath_, ec);
  }

  fs::path rootPath_, userPath_, dataPath_, firmwarePath_;
  std::string data_, firmware_;  // as the program names them
};

TEST_F(AnyNameFiles, TheLogIsWrittenThereAndNamesThemAsUtf8) {
  const std::string name = files::Join(data_, "ZorvBSL Updater Errors.txt");
  LogFile log(name.c_str(), kLogDetail);
  LogMessage(&log, kLogError, "test", "settings kept in %s", data_.c_str());
  const fs::path file = dataPath_ / "ZorvBSL Updater Errors.txt";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_NE(zorvtest::ReadFile(file).find("settings kept in " + data_ + "\r\n"), std::string::npos)
      << zorvtest::ReadFile(file);
  EXPECT_GT(log.GetLogSize(), 0);
  // The trim writes a copy beside the log and renames it over the log.
  ASSERT_TRUE(log.TrimToTail(8));
  EXPECT_EQ(zorvtest::ReadFile(file).size(), 0u) << "only whole lines are kept";
}

TEST_F(AnyNameFiles, TheRecordIsWrittenThereAndReadBack) {
  const UpdateHistory history(data_, kProduct);
  UpdateRecord record;
  record.date = "2026-12-13 21:00:00";
  record.port = "COM7";
  record.image = std::string(kFirmwareFolder) + ".txt";
  record.code = "1";
  ASSERT_GT(history.Append(record, nullptr), 0);
  EXPECT_TRUE(fs::is_regular_file(dataPath_ / "Z9 Zazad Eravo updates.csv"));
  const std::vector<UpdateRecord> read = history.Read();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].image, record.image);
}

TEST_F(AnyNameFiles, TheSettingsFileAndTheSnapshotsAreKeptThere) {
  SensorSettings settings;
  settings.identity = "ZORVANE Z9DG  390";
  settings.address = '3';
  settings.calibration = "0.5 1 2";
  settings.serialNumber = "Z9-0042317";
  const SettingsFile file(files::Join(data_, "Z9 Zazad Eravo settings.txt"));
  ASSERT_GT(file.Write(settings), 0);
  EXPECT_TRUE(fs::is_regular_file(dataPath_ / "Z9 Zazad Eravo settings.txt"));
  SensorSettings read;
  ASSERT_GT(file.Read(&read), 0);
  EXPECT_EQ(read.serialNumber, settings.serialNumber);
  EXPECT_EQ(read.calibration, settings.calibration);

  const SettingsStore store(data_, kProduct);
  const std::string kept = store.Keep(zorvtest::ReadFile(dataPath_ / "Z9 Zazad Eravo settings.txt"), "COM7", nullptr);
  ASSERT_FALSE(kept.empty());
  const std::string snapshots = std::string(kProduct) + kSnapshotFolderSuffix;
  EXPECT_EQ(files::FolderOf(kept), files::Join(data_, snapshots));
  const std::vector<SensorSnapshot> unfinished = store.Unfinished();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].path, kept);
  EXPECT_TRUE(store.IsUnfinished(kept));
  ASSERT_TRUE(store.Retire(kept, nullptr));
  EXPECT_TRUE(store.Unfinished().empty());
  ASSERT_EQ(store.History().size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(dataPath_ / snapshots / kSnapshotHistoryFolder /
                                  files::PathOf(files::FileNameOf(kept))));

  FileLock lock;
  EXPECT_EQ(lock.Lock(store.LockPath()), 0);
  EXPECT_TRUE(fs::is_regular_file(dataPath_ / (std::string(kProduct) + kSnapshotLockSuffix)));
}

TEST_F(AnyNameFiles, AFirmwareFileThereIsRead) {
  const fs::path source = fs::path(zorvtest::CheckoutPath("firmware/DGZ9 3-98.txt"));
  fs::copy_file(source, firmwarePath_ / "DGZ9 3-98.txt");
  const FirmwareInspection in =
      InspectFirmwareFile(files::Join(firmware_, "DGZ9 3-98.txt"), kInstrumentDigitalSensor, 999);
  EXPECT_TRUE(in.Loaded()) << in.systemError;
  EXPECT_EQ(in.fileBytes, fs::file_size(source));
}

}  // namespace
