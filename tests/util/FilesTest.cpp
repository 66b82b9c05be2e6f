// The file helper with names as people have them: letters outside ASCII,
// and on Windows letters outside the system's ANSI code page ("Ł" on a
// Western European system), which no narrow call can name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using namespace zorv;

namespace {

// A name as the program holds it (UTF-8) and as the system spells it.
struct Name {
  const char* utf8;
  const wchar_t* wide;
};

const Name kNames[] = {
    {"Łukasz", L"Łukasz"},                                    // outside the Western code page
    {"Oprogramowanie układowe", L"Oprogramowanie układowe"},  // a blank, and "ł"
    {"José", L"José"},                                        // inside it
    {"Téléchargements", L"Téléchargements"},
    {"Z9 Zazad Eravo settings", L"Z9 Zazad Eravo settings"},
};

// The system's own spelling of name: wide on Windows, the UTF-8 bytes
// elsewhere, without the helper under test.
fs::path SystemName(const Name& name) {
#ifdef _WIN32
  return fs::path(std::wstring(name.wide));
#else
  return fs::path(std::string(name.utf8));
#endif
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    rootPath_ = fs::temp_directory_path() /
                ("zorv-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                 std::to_string(stamp));
    fs::create_directories(rootPath_);
    root_ = files::NameOf(rootPath_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(rootPath_, ec);
  }

  static void WriteText(const std::string& name, const std::string& text) {
    files::FilePtr f(files::Open(name, "wb"));
    ASSERT_TRUE(f) << name;
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f.get()), text.size());
  }
  static std::string ReadText(const std::string& name) {
    files::FilePtr f(files::Open(name, "rb"));
    if (!f) return "(cannot open " + name + ")";
    std::string text;
    char chunk[256];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) text.append(chunk, n);
    return text;
  }

  fs::path rootPath_;
  std::string root_;
};

// Every operation on a folder and a file named name, checked against the
// system's own spelling: a helper that passed the bytes to a narrow call
// would make "Åukasz" or "Lukasz" instead, or nothing at all.
TEST_F(Files, EveryOperationKeepsTheNameAsGiven) {
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.utf8);
    const std::string folder = files::Join(root_, n.utf8);
    const std::string data = files::Join(folder, "data");
    ASSERT_FALSE(files::MakeFolders(data));
    EXPECT_TRUE(fs::is_directory(rootPath_ / SystemName(n) / "data"));
    EXPECT_TRUE(files::IsFolder(data));
    EXPECT_FALSE(files::IsFile(data));
    EXPECT_FALSE(files::MakeFolders(data)) << "an existing folder is no error";

    const std::string file = files::Join(data, std::string(n.utf8) + ".txt");
    WriteText(file, n.utf8);
    fs::path systemFile = rootPath_ / SystemName(n) / "data" / SystemName(n);
    systemFile += ".txt";
    EXPECT_TRUE(fs::is_regular_file(systemFile));
    EXPECT_TRUE(files::Exists(file));
    EXPECT_TRUE(files::IsFile(file));
    std::uintmax_t size = 0;
    EXPECT_FALSE(files::SizeOf(file, &size));
    EXPECT_EQ(size, std::string(n.utf8).size());
    EXPECT_EQ(ReadText(file), n.utf8);

    EXPECT_EQ(files::FileNameOf(file), std::string(n.utf8) + ".txt");
    EXPECT_EQ(files::FolderOf(file), data);
    EXPECT_EQ(files::NameOf(files::PathOf(file)), file);
    EXPECT_TRUE(files::SameFile(file, files::Join(files::Join(files::Join(root_, n.utf8), "data"),
                                                  std::string(n.utf8) + ".txt")));
    EXPECT_FALSE(files::SameFile(file, data));

    std::vector<std::string> entries;
    ASSERT_FALSE(files::ListFolder(data, &entries));
    EXPECT_EQ(entries, std::vector<std::string>{std::string(n.utf8) + ".txt"});

    // Renaming replaces a file of the new name.
    const std::string moved = files::Join(folder, std::string("é ") + n.utf8);
    WriteText(moved, "older");
    ASSERT_FALSE(files::Rename(file, moved));
    EXPECT_FALSE(files::Exists(file));
    EXPECT_EQ(ReadText(moved), n.utf8);

    EXPECT_FALSE(files::Remove(moved));
    EXPECT_FALSE(files::Exists(moved));
    EXPECT_FALSE(files::Remove(moved)) << "a name that is gone is no error";
  }
  std::vector<std::string> entries;
  ASSERT_FALSE(files::ListFolder(root_, &entries));
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected;
  for (const Name& n : kNames) expected.push_back(n.utf8);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

TEST_F(Files, MissingNamesAreErrorsWithTheSystemsReason) {
  const std::string missing = files::Join(files::Join(root_, "Łukasz"), "nothing.txt");
  std::error_code error;
  errno = 0;
  EXPECT_EQ(files::Open(missing, "rb", &error), nullptr);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(errno, ENOENT);
  std::uintmax_t size = 7;
  EXPECT_TRUE(files::SizeOf(missing, &size));
  EXPECT_EQ(size, 7u) << "left as it was";
  std::vector<std::string> entries{"left"};
  EXPECT_TRUE(files::ListFolder(missing, &entries));
  EXPECT_EQ(entries, std::vector<std::string>{"left"});
  EXPECT_TRUE(files::Rename(missing, files::Join(root_, "other.txt")));
  EXPECT_FALSE(files::Exists(missing));
  EXPECT_FALSE(files::IsFile(missing));
  EXPECT_FALSE(files::IsFolder(missing));
  EXPECT_FALSE(files::SameFile(missing, missing)) << "no file, so not one file";
}

// A full disk shows when the bytes reach it: Write may take them into the
// buffer, Flush then says why they did not get further. /dev/full is a disk
// that is always full.
TEST(FileWrites, AFullDiskShowsWithItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "no device that is always full";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  files::FilePtr f(files::Open("/dev/full", "wb"));
  ASSERT_TRUE(f);
  std::error_code ec = files::Write(f.get(), "settings");
  if (!ec) ec = files::Flush(f.get());
  EXPECT_EQ(ec, std::error_code(ENOSPC, std::generic_category())) << ec.message();
#endif
}

// The fault points play a disk with some bytes left, for the files under
// their folder only: the bytes that fit are written, the rest fail.
TEST_F(Files, FaultPointsFillTheDiskOfTheirFolderOnly) {
  const std::string faulty = files::Join(root_, "data");
  ASSERT_FALSE(files::MakeFolders(faulty));
  files::Faults faults;
  faults.folder = faulty;
  faults.bytesLeft = 5;
  faults.writeError = ENOSPC;
  files::SetFaults(faults);
  std::error_code onFullDisk, elsewhere;
  {
    files::FilePtr f(files::Open(files::Join(faulty, "a.txt"), "wb"));
    files::FilePtr g(files::Open(files::Join(root_, "b.txt"), "wb"));
    ASSERT_TRUE(f && g);
    onFullDisk = files::Write(f.get(), "settings");
    elsewhere = files::Write(g.get(), "settings");
  }
  faults.bytesLeft = UINTMAX_MAX;
  faults.openError = EROFS;
  files::SetFaults(faults);
  std::error_code readOnly;
  EXPECT_EQ(files::Open(files::Join(faulty, "c.txt"), "wb", &readOnly), nullptr);
  EXPECT_EQ(files::Rename(files::Join(faulty, "a.txt"), files::Join(faulty, "d.txt")),
            std::error_code(EROFS, std::generic_category()));
  files::FilePtr reading(files::Open(files::Join(faulty, "a.txt"), "rb"));
  files::ClearFaults();
  EXPECT_EQ(onFullDisk, std::error_code(ENOSPC, std::generic_category()));
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(ReadText(files::Join(faulty, "a.txt")), "setti");
  EXPECT_EQ(ReadText(files::Join(root_, "b.txt")), "settings");
  EXPECT_EQ(readOnly, std::error_code(EROFS, std::generic_category()));
  EXPECT_TRUE(reading) << "reading is no write";
}

TEST(FileNames, SplitAndJoin) {
  EXPECT_EQ(files::Join("", "Łukasz.txt"), "Łukasz.txt");
  EXPECT_EQ(files::FolderOf("Łukasz.txt"), "");
  EXPECT_EQ(files::FileNameOf("Łukasz.txt"), "Łukasz.txt");
#ifdef _WIN32
  EXPECT_EQ(files::Join("C:\\Users\\Łukasz", "data"), "C:\\Users\\Łukasz\\data");
  EXPECT_EQ(files::FolderOf("C:\\Users\\Łukasz\\snapshot.txt"), "C:\\Users\\Łukasz");
  EXPECT_EQ(files::FileNameOf("C:\\Oprogramowanie układowe\\DGZ9 3-98.txt"), "DGZ9 3-98.txt");
#else
  EXPECT_EQ(files::Join("/home/Łukasz", "data"), "/home/Łukasz/data");
  EXPECT_EQ(files::FolderOf("/home/Łukasz/snapshot.txt"), "/home/Łukasz");
  // Linux names are bytes: ones that are no UTF-8 pass unchanged.
  EXPECT_EQ(files::Join("/tmp/\xFF\xFE", "a"), "/tmp/\xFF\xFE/a");
#endif
}

// On Windows the arguments come from the wide command line, whatever main's
// narrow argv says; elsewhere argv is taken as it is, bytes and all.
TEST(FileNames, ArgumentsAsUtf8) {
#ifdef _WIN32
  char program[] = "not this";
  char* argv[] = {program, nullptr};
  const std::vector<std::string> args = files::ArgumentsOf(1, argv);
  ASSERT_FALSE(args.empty());
  EXPECT_TRUE(args[0].ends_with("util_tests.exe")) << args[0];
#else
  char program[] = "zorvbsl-cli";
  char name[] = "/home/\xC5\x81ukasz/\xFF";
  char* argv[] = {program, name, nullptr};
  EXPECT_EQ(files::ArgumentsOf(2, argv), (std::vector<std::string>{"zorvbsl-cli", "/home/\xC5\x81ukasz/\xFF"}));
#endif
}

}  // namespace
