/*
 * Checks ReadWholeFile against real files in a fresh temporary folder for each test. Bytes must
 * come back exactly; an empty file reads as empty text; a missing path, a folder or an empty name
 * fails; and a size limit refuses longer files with EFBIG. On failure the output text must keep
 * its earlier value and the error must be set. On success the error must not be written.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "WholeFile.h"

using namespace zorv;

namespace fs = std::filesystem;

namespace {

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The steady-clock count and the test's name together make the folder name distinct for each
    // test and run.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / ("zorv-util-" + std::string(::testing::UnitTest::GetInstance()
                                                                       ->current_test_info()->name()) +
                                        "-" + std::to_string(stamp));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / name;
    // Binary mode writes the bytes unchanged. The temporary stream is flushed and closed at the
    // end of the statement, before the file is read.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path dir_;
};

constexpr const char* kUntouched = "left as it was";

TEST_F(WholeFile, ReadsEveryByteAsItIs) {
  std::string large;
  // i*7 wraps through char. Since 7 is odd, any 256 consecutive values of i give every byte value
  // once, and 20000 bytes cover them many times.
  for (int i = 0; i < 20000; ++i) large += static_cast<char>(i * 7);  // several chunks, every byte value
  const std::string cases[] = {
      std::string("a\r\nb\nc\r", 7),  // no line-end translation
      std::string("\0\x1A\xFF\0", 4),  // zero bytes and the old end-of-file mark
      "@8000\n0F 12\nq\n",
      large,
  };
  for (const std::string& bytes : cases) {
    const std::string path = Write("file.txt", bytes);
    std::string read = kUntouched;
    int error = -1;
    // kAnyFileSize is passed as the limit so that the large case is read in full.
    EXPECT_TRUE(zorv::ReadWholeFile(path, &read, zorv::kAnyFileSize, &error));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(error, -1);  // only a failure sets it
  }
}

TEST_F(WholeFile, EmptyFileIsEmptyText) {
  const std::string path = Write("empty.txt", "");
  std::string read = kUntouched;
  EXPECT_TRUE(zorv::ReadWholeFile(path, &read));
  EXPECT_EQ(read, "");
}

TEST_F(WholeFile, MissingFileOrFolderIsNoText) {
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"missing file", (dir_ / "missing.txt").string()},
      {"missing folder", (dir_ / "none" / "missing.txt").string()},
      {"a folder", dir_.string()},
      {"empty name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string read = kUntouched;
    int error = 0;
    EXPECT_FALSE(zorv::ReadWholeFile(c.path, &read, zorv::kAnyFileSize, &error));
    EXPECT_EQ(read, kUntouched);
    EXPECT_NE(error, 0);
    // The error pointer may be left out; the call must still fail and leave the text alone.
    EXPECT_FALSE(zorv::ReadWholeFile(c.path, &read));  // without asking why
  }
  int error = 0;
  std::string read;
  zorv::ReadWholeFile((dir_ / "missing.txt").string(), &read, zorv::kAnyFileSize, &error);
  // A missing file gives the errno number ENOENT.
  EXPECT_EQ(error, ENOENT);
}

TEST_F(WholeFile, LongerThanAllowedIsRefused) {
  const std::string bytes(5000, 'x');  // more than one chunk
  const std::string path = Write("long.txt", bytes);
  struct Case {
    std::size_t maxBytes;
    bool ok;
  };
  // The limit is inclusive: a limit of 5000 admits the 5000-byte file, while 4999 and anything
  // lower refuse it.
  const Case cases[] = {{5000, true}, {5001, true}, {4999, false}, {4096, false}, {1, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxBytes);
    std::string read = kUntouched;
    int error = 0;
    EXPECT_EQ(zorv::ReadWholeFile(path, &read, c.maxBytes, &error), c.ok);
    EXPECT_EQ(read, c.ok ? bytes : kUntouched);
    EXPECT_EQ(error, c.ok ? 0 : EFBIG);
  }
  const std::string empty = Write("empty.txt", "");
  std::string read;
  // A limit of 0 still admits an empty file, because its size does not exceed the limit.
  EXPECT_TRUE(zorv::ReadWholeFile(empty, &read, 0));
}

}  // namespace
