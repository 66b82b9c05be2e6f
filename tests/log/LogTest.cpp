/*
 * Tests the log writer: the stamp format, which message levels reach the file, the exact line
 * layout, appending, quiet failure on an unwritable path, the size report and its clamp, trimming
 * a file to its last lines, and tags on lines from several processes at once. Each fixture test
 * works in its own temporary folder, made in SetUp and removed in TearDown, and seeds or reads the
 * log only through Write and Contents.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFiles.h"
#include "LogFile.h"
#include "TextPattern.h"

namespace fs = std::filesystem;
using namespace zorv;

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so two tests or two concurrent test
    // processes get different folders; remove_all first clears what an earlier crashed run with
    // the same id left behind.
    dir_ = fs::temp_directory_path() /
           ("zorvlog_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "test.errors.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Contents() const { return zorvtest::ReadFile(path_); }
  void Write(const std::string& text) const { zorvtest::WriteFile(path_, text); }

  fs::path dir_;
  std::string path_;
};

// tm_mon counts from 0, so month 2 prints as Mar; the hour is printed as is (8, 0) while minutes
// and seconds always get two digits, as in 5 Jan 2012 8:03:09.
TEST(LogStamp, EnglishMonthsAndPaddingOnlyForMinutesAndSeconds) {
  struct Case {
    int day, month, year, hour, min, sec;
    const char* want;
  } cases[] = {
      {5, 0, 2012, 8, 3, 9, "5 Jan 2012 8:03:09"},
      {3, 2, 2011, 9, 7, 5, "3 Mar 2011 9:07:05"},
      {31, 11, 1999, 23, 59, 59, "31 Dec 1999 23:59:59"},
      {10, 5, 2026, 0, 0, 0, "10 Jun 2026 0:00:00"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_mday = c.day;
    t.tm_mon = c.month;
    // tm_year counts years since 1900, so 2012 is stored as 112.
    t.tm_year = c.year - 1900;
    t.tm_hour = c.hour;
    t.tm_min = c.min;
    t.tm_sec = c.sec;
    EXPECT_EQ(FormatLogStamp(t), c.want);
  }
}

// A message reaches the file only when its level is at most the log's level, after an invalid log
// level has become 1: log 40 takes message 30, log 30 refuses 40, and log 0 refuses even level 1.
TEST_F(LogFileTest, LevelFilterFollowsTheTable) {
  struct Case {
    std::uint32_t logLevel, msgLevel;
    bool written;
  } cases[] = {
      {30, 30, true}, {40, 30, true}, {1, 30, false}, {0, 1, false}, {1, 1, true},
      {10, 1, true},  {40, 1, true},  {30, 40, false}, {40, 40, true}, {10, 10, true},
      {20, 10, false},  // 20 is not a level: the log runs at 1
      {20, 1, true},
  };
  for (const auto& c : cases) {
    // Removing the file for each case lets the exists check show whether this case created it; no
    // file appears when nothing is written.
    fs::remove(path_);
    LogFile log(path_.c_str(), c.logLevel);
    const int n = LogMessage(&log, c.msgLevel, "Zorv_protocol", "x");
    EXPECT_EQ(n > 0, c.written) << "log " << c.logLevel << " message " << c.msgLevel;
    EXPECT_EQ(fs::exists(path_), c.written);
  }
}

TEST_F(LogFileTest, InvalidLevelBecomesOne) {
  EXPECT_EQ(LogFile(path_.c_str(), 20).Level(), 1u);
  EXPECT_EQ(LogFile(path_.c_str(), 41).Level(), 1u);
  EXPECT_EQ(LogFile(path_.c_str(), 40).Level(), 40u);
  // A null file name falls back to error.txt.
  EXPECT_EQ(LogFile(nullptr, 30).FileName(), "error.txt");
}

TEST_F(LogFileTest, LineFormatWithCrLfAndReturnedCount) {
  LogFile log(path_.c_str(), 30);
  // %% prints one percent sign; the returned count must equal the whole file size, stamp and line
  // end included.
  const int n = LogMessage(&log, 10, "Zorv_protocol", "ZPCheckBattery: %d%% battery (%d ms)", 87, 120);
  const std::string text = Contents();
  EXPECT_EQ(n, static_cast<int>(text.size()));
  // The file holds exactly one line: stamp, " - ", the module name, ": ", the formatted message
  // and CR LF, with nothing before or after.
  const std::string line(
      R"(^\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d{1,2}:\d{2}:\d{2} - Zorv_protocol: ZPCheckBattery: 87% battery \(120 ms\)\r\n$)");
  EXPECT_TRUE(zorvtest::MatchesWhole(text, line)) << text;
}

TEST_F(LogFileTest, AppendsAndNeverTruncatesOnConstruction) {
  Write("old line\r\n");
  // Opening an existing log keeps its contents; new lines go after them.
  LogFile log(path_.c_str(), 30);
  EXPECT_EQ(Contents(), "old line\r\n");
  LogMessage(&log, 1, "m", "a\nb");  // a message may span lines; written unchanged
  LogMessage(&log, 1, "m", "c");
  const std::string text = Contents();
  // rfind from position 0 only matches at the very start, so this checks that the old line still
  // leads the file.
  EXPECT_EQ(text.rfind("old line\r\n", 0), 0u);
  EXPECT_NE(text.find("m: a\nb\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), "m: c\r\n");
}

TEST_F(LogFileTest, UnwritableLocationDropsMessagesQuietly) {
  const std::string missing = (dir_ / "no" / "such" / "folder" / "log.txt").string();
  LogFile log(missing.c_str(), 40);
  // Both a log whose folder is missing and a null log report 0 bytes written.
  EXPECT_EQ(LogMessage(&log, 1, "m", "lost"), 0);
  EXPECT_EQ(LogMessage(nullptr, 1, "m", "lost"), 0);
  EXPECT_LT(log.GetLogSize(), 0);
  // A file that cannot be found reports -2, distinct from the 0 of an empty file in the next size
  // test.
  EXPECT_EQ(log.GetLogSize(), -2);
  EXPECT_FALSE(log.TrimToTail(10));
}

TEST_F(LogFileTest, GetLogSizeCountsBytes) {
  Write("12345\r\n");
  LogFile log(path_.c_str(), 30);
  EXPECT_EQ(log.GetLogSize(), 7);
}

TEST_F(LogFileTest, GetLogSizeOfLargeFilesStaysPositive) {
  // Sizes past 2 GiB must not wrap into a negative "no file" or a small size:
  // the feedback launcher would then send the whole file untrimmed.
  struct Case {
    std::uintmax_t bytes;
    // Sizes at or above 2^31 are clamped to INT32_MAX; 2^32 + 7 would otherwise wrap to 7.
    std::int32_t want;
  } cases[] = {
      {0, 0},
      {static_cast<std::uintmax_t>(INT32_MAX), INT32_MAX},
      {static_cast<std::uintmax_t>(INT32_MAX) + 1, INT32_MAX},
      {(std::uintmax_t{1} << 32) + 7, INT32_MAX},
  };
  for (const auto& c : cases) {
    // Write("") truncates the file so each case resizes from zero.
    Write("");
    std::error_code ec;
    fs::resize_file(path_, c.bytes, ec);  // sparse: no disk space is used
    // A file system that cannot hold a file this large skips the test rather than failing it.
    if (ec) GTEST_SKIP() << "cannot make a file of " << c.bytes << " bytes here: " << ec.message();
    LogFile log(path_.c_str(), 30);
    EXPECT_EQ(log.GetLogSize(), c.want) << c.bytes << " bytes";
  }
}

// TrimToTail keeps the last n bytes and then drops everything up to and including their first line
// feed, so a cut line never survives; a file shorter than n is left alone, while one of exactly n
// bytes still loses its first line. In the third case the 18-byte file's last 8 bytes are
// "\r\ncccc\r\n", whose first LF ends at byte 2, leaving "cccc\r\n"; in the fourth the tail
// "bbbb\ncccc\n" starts with a whole line and still loses it.
TEST_F(LogFileTest, TrimToTailBoundaries) {
  struct Case {
    const char* name;
    std::string before;
    long n;
    std::string after;
  } cases[] = {
      {"smaller than n: untouched", std::string(10000, 'a'), 32768, std::string(10000, 'a')},
      {"exactly n drops the first line", "line1\r\nline2\r\n", 14, "line2\r\n"},
      {"cut lands inside a line", "aaaa\r\nbbbb\r\ncccc\r\n", 8, "cccc\r\n"},
      {"cut lands right after a line feed", "aaaa\nbbbb\ncccc\n", 10, "cccc\n"},
      {"no line feed in the tail: empty", "aaaa\nbbbbbbbbbbbbbbbbbbbb", 10, ""},
      {"tail of zero bytes", "aaaa\nbbbb\n", 0, ""},
  };
  for (const auto& c : cases) {
    Write(c.before);
    LogFile log(path_.c_str(), 30);
    EXPECT_TRUE(log.TrimToTail(c.n)) << c.name;
    EXPECT_EQ(Contents(), c.after) << c.name;
    // The temporary copy beside the log must be gone after a successful trim.
    EXPECT_FALSE(fs::exists(path_ + ".temp")) << c.name;
  }
}

TEST_F(LogFileTest, TrimIgnoresAStaleTemporaryFile) {
  // With n = 12 the tail of these 19 bytes is "econd\nthird\n", which trims to "third\n" even
  // though a leftover .temp file exists.
  Write("first\nsecond\nthird\n");
  {
    std::ofstream stale(path_ + ".temp", std::ios::binary);
    stale << "junk from an interrupted trim\n";
  }
  LogFile log(path_.c_str(), 30);
  EXPECT_TRUE(log.TrimToTail(12));
  EXPECT_EQ(Contents(), "third\n");
}

TEST_F(LogFileTest, FailedReplacementKeepsTheOriginal) {
  // A folder in the way of the temporary file makes the copy impossible.
  Write("first\nsecond\nthird\n");
  // A folder at the temporary file's path makes TrimToTail return false, and the original must
  // stay whole.
  fs::create_directories(path_ + ".temp");
  LogFile log(path_.c_str(), 30);
  EXPECT_FALSE(log.TrimToTail(8));
  EXPECT_EQ(Contents(), "first\nsecond\nthird\n");
}

// Runs of a parallel update share one log file, each from its own process.
// Every line must say which run wrote it and arrive whole, also when it is
// longer than a stdio buffer.
TEST_F(LogFileTest, TaggedLinesOfProcessesSharingTheFileStayWhole) {
  constexpr int kWriters = 2;
  constexpr int kLines = 200;
  constexpr std::size_t kBodyChars = 9000;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = ::fork();
    ASSERT_GE(pids[w], 0);
    // Each child opens its own LogFile on the same path; _exit ends the child without running
    // atexit handlers or flushing stdio buffers copied from the parent.
    if (pids[w] == 0) {
      LogFile log(path_.c_str(), 30);
      log.SetTag("/dev/port" + std::to_string(w));
      const std::string body(kBodyChars, static_cast<char>('a' + w));
      for (int i = 0; i < kLines; ++i) LogMessage(&log, 1, "m", "%d %s", i, body.c_str());
      ::_exit(0);
    }
  }
  // The parent waits for every child before reading, so the file is complete.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  const std::string text = Contents();
  int seen[kWriters] = {};
  std::size_t at = 0;
  int count = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end at " << at;
    const std::string one = text.substr(at, end - at);
    // "stamp - [/dev/portW] m: I body"
    const std::size_t tag = one.find(" - [/dev/port");
    ASSERT_NE(tag, std::string::npos) << one.substr(0, 120);
    // " - [/dev/port" is 13 characters, so tag + 13 is the writer's digit, tag + 14 starts "] m: "
    // and tag + 19 starts the line counter, as in "stamp - [/dev/port1] m: 7 bbb...".
    const std::size_t w = static_cast<std::size_t>(one[tag + 13] - '0');
    ASSERT_LT(w, static_cast<std::size_t>(kWriters)) << one.substr(0, 120);
    ASSERT_EQ(one.compare(tag + 14, 5, "] m: "), 0) << one.substr(0, 120);
    std::size_t used = 0;
    const int i = std::stoi(one.substr(tag + 19), &used);
    // seen[w] holds the next counter expected from writer w, so a lost, split or reordered line of
    // that writer fails here.
    EXPECT_EQ(i, seen[w]++);  // each writer's lines whole and in its own order
    EXPECT_EQ(one.substr(tag + 19 + used), " " + std::string(kBodyChars, static_cast<char>('a' + w)));
    at = end + 2;
    ++count;
  }
  // 2 writers of 200 lines must give exactly 400 lines, so no extra fragments slipped in.
  EXPECT_EQ(count, kWriters * kLines);
}

TEST_F(LogFileTest, NoTagNoBrackets) {
  LogFile log(path_.c_str(), 30);
  // A new log has an empty tag, and an empty tag writes no brackets at all.
  EXPECT_TRUE(log.Tag().empty());
  LogMessage(&log, 1, "m", "x");
  log.SetTag("COM3");
  LogMessage(&log, 1, "m", "y");
  const std::string text = Contents();
  EXPECT_NE(text.find(" - m: x\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" - [COM3] m: y\r\n"), std::string::npos) << text;
}

}  // namespace
