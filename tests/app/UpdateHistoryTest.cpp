// The update record's file: its fields as a spreadsheet and RFC 4180 read
// them, reading back what was written, reading what a person or a crash
// left, and appending under the data folder's lock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogFile.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UpdateHistory.h"

using namespace zorv;
namespace fs = std::filesystem;

namespace {

// A record whose every field differs, so a column read into another shows.
UpdateRecord Sample(const std::string& date = "2026-12-12 22:10:04", const std::string& port = "/dev/ttyUSB0") {
  UpdateRecord r;
  r.date = date;
  r.port = port;
  r.commDevice = "VCD";
  r.commDeviceFirmware = "1.05";
  r.identification = "ZORVANE Z9DG  390";
  r.serialNumber = "Z9-0042317";
  r.address = "3";
  r.firmwareBefore = "3.90";
  r.firmwareAfter = "3.98";
  r.image = "DGZ9 3.98 (carried)";
  r.mode = "normal";
  r.code = "1";
  r.name = "kResultOK";
  r.settingsRestored = "yes";
  r.snapshot = "";
  r.seconds = "80";
  return r;
}

void ExpectSame(const UpdateRecord& got, const UpdateRecord& want) {
  for (const auto& c : UpdateRecordColumns()) EXPECT_EQ(got.*(c.field), want.*(c.field)) << c.header;
}

// Values from outside as they go into a field: quoted where RFC 4180 asks,
// guarded where a spreadsheet would run a formula, numbers left alone.
TEST(UpdateHistoryField, QuotingAndTheFormulaGuard) {
  struct Case {
    const char* value;
    const char* field;
  } cases[] = {
      {"", ""},
      {"Z9-0042317", "Z9-0042317"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"one\nline feed", "\"one\nline feed\""},
      {"semi;colon", "\"semi;colon\""},
      {" padded ", "\" padded \""},
      // Formulas: an apostrophe first, the mark of text.
      {"=1+2", "'=1+2"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+41 79 000", "'+41 79 000"},
      {"-rep", "'-rep"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"  =1", "'  =1"},
      {"'=1", "''=1"},
      {"'''-x", "''''-x"},
      // Plain numbers cannot be formulas and stay readable.
      {"-1013", "-1013"},
      {"+5", "+5"},
      {"-0.5", "-0.5"},
      {"3.98", "3.98"},
      // Not numbers after all.
      {"-1-2", "'-1-2"},
      {"-", "'-"},
      {"-.5", "'-.5"},
      {"1e5", "1e5"},
      // Apostrophes that guard nothing stay as they are.
      {"'abc", "'abc"},
      {"it's", "it's"},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CsvField(c.value), c.field);
    // And the reader gives back the value.
    const auto lines = ParseCsv(std::string("x,") + c.field + "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(CsvValue(lines[0][1]), c.value);
  }
}

// Every field of a line reads back as it was, whatever it holds.
TEST(UpdateHistoryLine, ReadsBackWhatWasWritten) {
  // A value holding what a header kept with semicolons would say is a value,
  // not a header.
  const std::vector<std::string> values = {"a,b", "say \"hi\"", "two\r\nlines", "=1+2", "-rep", "'=x", "-1013",
                                           " padded ", "", "\xC3\xA9t\xE9", "x;date;port;y"};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    for (const auto& c : UpdateRecordColumns()) {
      UpdateRecord r = Sample();
      r.*(c.field) = v;
      if (std::string(c.header) == "date") continue;  // the order needs a date; it is tested below
      const std::vector<UpdateRecord> back = UpdateHistory::Parse(UpdateHistory::HeaderLine() + UpdateHistory::Line(r));
      ASSERT_EQ(back.size(), 1u) << c.header;
      ExpectSame(back[0], r);
    }
  }
}

TEST(UpdateHistoryLine, HeaderNamesTheColumns) {
  EXPECT_EQ(UpdateHistory::HeaderLine(),
            "date,port,comm device,comm device firmware,sensor identification,serial number,address,firmware "
            "before,firmware after,image,mode,result code,result name,settings restored,snapshot kept,seconds,"
            "serial number after,ended by\r\n");
  EXPECT_EQ(UpdateHistory::Line(Sample()),
            "2026-12-12 22:10:04,/dev/ttyUSB0,VCD,1.05,ZORVANE Z9DG  390,Z9-0042317,3,3.90,3.98,DGZ9 3.98 "
            "(carried),normal,1,kResultOK,yes,,80,,\r\n");
}

// Newest first by the date; of two with the same date the later line first;
// lines whose date cannot be read last.
TEST(UpdateHistoryRead, NewestFirst) {
  std::string text = UpdateHistory::HeaderLine();
  const char* dates[] = {"2026-12-12 10:00:00", "2026-12-13 09:00:00", "not a date", "2026-12-12 10:00:00",
                         "2026-12-11 23:59:59"};
  for (int i = 0; i < 5; ++i) text += UpdateHistory::Line(Sample(dates[i], "p" + std::to_string(i)));
  const std::vector<UpdateRecord> r = UpdateHistory::Parse(text);
  ASSERT_EQ(r.size(), 5u);
  const char* order[] = {"p1", "p3", "p0", "p4", "p2"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i].port, order[i]) << i;
}

// What a person, a spreadsheet or a crash may leave is read as far as it
// goes; nothing throws and no line takes the rest of the file with it.
TEST(UpdateHistoryRead, DamagedAndHandEditedFiles) {
  const std::string header = UpdateHistory::HeaderLine();
  const std::string a = UpdateHistory::Line(Sample("2026-12-12 10:00:00", "A"));
  const std::string b = UpdateHistory::Line(Sample("2026-12-12 11:00:00", "B"));
  std::string lf = a + b;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  std::string semis = header + a + b;
  for (char& c : semis) c = c == ',' ? ';' : c;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ports;  // newest first
    const char* serialOfFirst;
  } cases[] = {
      {"empty", "", {}, ""},
      {"header only", header, {}, ""},
      {"no header: the columns in their order", a + b, {"B", "A"}, "Z9-0042317"},
      {"line feeds only", header + lf, {"B", "A"}, "Z9-0042317"},
      {"byte order mark and blank lines", "\xEF\xBB\xBF" + header + "\r\n" + a + "\r\n , \r\n" + b, {"B", "A"},
       "Z9-0042317"},
      // B's line ends inside its identification: no serial number.
      {"the last line cut short", header + a + b.substr(0, 40), {"B", "A"}, ""},
      // The quote that never closes is taken as a character of its line.
      {"a stray quote costs its line only", header + a + "2026-12-12 12:00:00,\"C,broken\r\n" + b,
       {"\"C", "B", "A"}, ""},
      {"columns moved, one added, one left out",
       "port,serial number,remark,date\r\nP,SN-1,hello,2026-12-12 09:00:00\r\n", {"P"}, "SN-1"},
      {"saved with semicolons", semis, {"B", "A"}, "Z9-0042317"},
      // A run's line after a spreadsheet saved the file with semicolons.
      {"commas after semicolons", semis + header + UpdateHistory::Line(Sample("2026-12-12 12:00:00", "C")),
       {"C", "B", "A"}, "Z9-0042317"},
      // Lines kept with semicolons, without a header of their own.
      {"semicolons after commas", header + a + semis.substr(semis.find('\n') + 1), {"B", "A", "A"}, "Z9-0042317"},
      {"two files run together", header + a + "port,date,serial number\r\nQ,2026-12-12 12:00:00,SN-Q\r\n",
       {"Q", "A"}, "SN-Q"},
      {"too many fields", header + "2026-12-12 10:00:00,X" + std::string(500, ',') + "\r\n", {"X"}, ""},
      {"garbage", "\x01\x02\xFF\"\"\"\r\n,,,\r\n\"", {"", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<UpdateRecord> r = UpdateHistory::Parse(c.text);
    ASSERT_EQ(r.size(), c.ports.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (!c.ports[i].empty()) {
        EXPECT_EQ(r[i].port, c.ports[i]) << i;
      }
    }
    if (!r.empty() && *c.serialOfFirst) {
      EXPECT_EQ(r[0].serialNumber, c.serialOfFirst);
    }
  }
}

TEST(UpdateHistoryRead, TypedFields) {
  struct Case {
    const char* code;
    std::optional<int> wantCode;
    const char* seconds;
    std::optional<unsigned> wantSeconds;
    const char* restored;
    std::optional<bool> wantRestored;
  } cases[] = {
      {"1", 1, "80", 80u, "yes", true},
      {"-1013", -1013, "0", 0u, "no", false},
      {" -20 ", -20, " 7 ", 7u, " YES ", true},
      {"x", std::nullopt, "-1", std::nullopt, "maybe", std::nullopt},
      {"", std::nullopt, "", std::nullopt, "", std::nullopt},
      {"99999999999", std::nullopt, "99999999999", std::nullopt, "false", false},
      {"1.5", std::nullopt, "1.5", std::nullopt, "true", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    UpdateRecord r;
    r.code = c.code;
    r.seconds = c.seconds;
    r.settingsRestored = c.restored;
    EXPECT_EQ(r.Code(), c.wantCode);
    EXPECT_EQ(r.Seconds(), c.wantSeconds);
    EXPECT_EQ(r.Restored(), c.wantRestored);
  }
}

TEST(UpdateHistoryRead, SinceDates) {
  struct Case {
    const char* text;
    const char* normal;  // nullptr: refused
  } cases[] = {
      {"2026-12-12", "2026-12-12 00:00:00"},
      {"2026-12-12 22:10", "2026-12-12 22:10:00"},
      {"2026-12-12 22:10:04", "2026-12-12 22:10:04"},
      {"2026-12-12T22:10:04", "2026-12-12 22:10:04"},
      {" 2026-12-12 22:10:04 ", "2026-12-12 22:10:04"},
      {"2026-13-01", nullptr},
      {"2026-12-32", nullptr},
      {"2026-12-12 24:00", nullptr},
      {"2026-12-12 22:60", nullptr},
      {"2026-12-12 22", nullptr},
      {"2026-12-12 22:10:04.5", nullptr},
      {"12/12/2026", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "untouched";
    EXPECT_EQ(NormalHistoryDate(c.text, &out), c.normal != nullptr);
    if (c.normal) {
      EXPECT_EQ(out, c.normal);
    }
  }
}

class UpdateHistoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvtest::MakeTempFolder("zorvhistory");
    ASSERT_FALSE(dir_.empty());
    log_ = std::make_unique<LogFile>((dir_ / "test.errors.txt").c_str(), kLogDetail);
  }
  void TearDown() override {
    log_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::unique_ptr<LogFile> log_;
};

TEST_F(UpdateHistoryFile, AppendsOneLineARunAfterOneHeader) {
  const UpdateHistory history(dir_.string(), "Z9 Zazad Eravo");
  EXPECT_EQ(history.Path(), (dir_ / "Z9 Zazad Eravo updates.csv").string());
  EXPECT_TRUE(history.Read().empty());
  ASSERT_EQ(history.Append(Sample("2026-12-12 10:00:00", "A"), log_.get()), kResultOK);
  ASSERT_EQ(history.Append(Sample("2026-12-12 11:00:00", "=B"), log_.get()), kResultOK);
  EXPECT_EQ(zorvtest::ReadFile(history.Path()), UpdateHistory::HeaderLine() +
                                                    UpdateHistory::Line(Sample("2026-12-12 10:00:00", "A")) +
                                                    UpdateHistory::Line(Sample("2026-12-12 11:00:00", "=B")));
  const std::vector<UpdateRecord> r = history.Read();
  ASSERT_EQ(r.size(), 2u);
  ExpectSame(r[0], Sample("2026-12-12 11:00:00", "=B"));
  ExpectSame(r[1], Sample("2026-12-12 10:00:00", "A"));
}

// A line a killed run left without its end, or one a person ended without
// one, does not swallow the next run's line.
TEST_F(UpdateHistoryFile, ALineWithoutItsEndIsEndedFirst) {
  const UpdateHistory history(dir_.string(), "Z9 Zazad Eravo");
  const std::string cut = UpdateHistory::HeaderLine() + "2026-12-12 09:00:00,half";
  zorvtest::WriteFile(history.Path(), cut);
  ASSERT_EQ(history.Append(Sample(), log_.get()), kResultOK);
  EXPECT_EQ(zorvtest::ReadFile(history.Path()), cut + "\r\n" + UpdateHistory::Line(Sample()));
  const std::vector<UpdateRecord> r = history.Read();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].port, "/dev/ttyUSB0");
  EXPECT_EQ(r[1].port, "half");
}

TEST(UpdateHistoryRead, WhenALineNeedsTheHeaderBeforeIt) {
  const std::string header = UpdateHistory::HeaderLine();
  const std::string line = UpdateHistory::Line(Sample());
  struct Case {
    const char* name;
    std::string text;
    bool needs;
  } cases[] = {
      {"an empty file", "", true},
      {"blank lines only", "\r\n \r\n", true},
      {"our header", header, false},
      {"our header and lines", header + line + line, false},
      {"lines without a header", line + line, false},
      {"a header of other columns", "date,port,serial number\r\n2026-12-12 10:00:00,A,SN\r\n", true},
      {"ours after another", "date,port\r\nx,y\r\n" + header + line, false},
      {"another after ours", header + line + "port,date\r\n", true},
      {"saved with semicolons", "date;port\r\n2026-12-12 10:00:00;A\r\n", true},
      {"ours after semicolons", "date;port\r\n2026-12-12 10:00:00;A\r\n" + header + line, false},
      {"a header with a column more", "date,port,comm device,comm device firmware,sensor identification,serial "
                                      "number,address,firmware before,firmware after,image,mode,result code,result "
                                      "name,settings restored,snapshot kept,seconds,remark\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpdateHistory::NeedsHeader(c.text), c.needs);
  }
}

// A file a person headed with columns of their own keeps its lines readable,
// and the runs' lines after it read by their own header.
TEST_F(UpdateHistoryFile, LinesAfterAHeaderOfOtherColumnsGetTheirOwn) {
  const UpdateHistory history(dir_.string(), "Z9 Zazad Eravo");
  const std::string mine = "serial number,date,port\r\nSN-HAND,2026-12-12 09:00:00,H\r\n";
  zorvtest::WriteFile(history.Path(), mine);
  ASSERT_EQ(history.Append(Sample("2026-12-12 10:00:00", "A"), log_.get()), kResultOK);
  ASSERT_EQ(history.Append(Sample("2026-12-12 11:00:00", "B"), log_.get()), kResultOK);
  EXPECT_EQ(zorvtest::ReadFile(history.Path()), mine + UpdateHistory::HeaderLine() +
                                                    UpdateHistory::Line(Sample("2026-12-12 10:00:00", "A")) +
                                                    UpdateHistory::Line(Sample("2026-12-12 11:00:00", "B")));
  const std::vector<UpdateRecord> r = history.Read();
  ASSERT_EQ(r.size(), 3u);
  ExpectSame(r[0], Sample("2026-12-12 11:00:00", "B"));
  ExpectSame(r[1], Sample("2026-12-12 10:00:00", "A"));
  EXPECT_EQ(r[2].port, "H");
  EXPECT_EQ(r[2].serialNumber, "SN-HAND");
}

// A record an earlier version wrote, without the columns added since: its
// lines read as they were, the next line gets the header that names the new
// columns, and both read back.
TEST_F(UpdateHistoryFile, ARecordOfAnEarlierVersionReadsOnWithTheNewColumns) {
  const UpdateHistory history(dir_.string(), "Z9 Zazad Eravo");
  const std::string earlier =
      "date,port,comm device,comm device firmware,sensor identification,serial number,address,firmware "
      "before,firmware after,image,mode,result code,result name,settings restored,snapshot kept,seconds\r\n"
      "2026-12-12 09:00:00,/dev/ttyUSB0,VCD,1.05,ZORVANE Z9DG  390,Z9-1,3,3.90,3.98,DGZ9 3.98 "
      "(carried),normal,1,kResultOK,yes,,80\r\n";
  zorvtest::WriteFile(history.Path(), earlier);
  ASSERT_TRUE(UpdateHistory::NeedsHeader(earlier));
  UpdateRecord replaced = Sample("2026-12-12 10:00:00", "B");
  replaced.serialNumberAfter = "Z9-2";
  UpdateRecord neverEnded = Sample("2026-12-12 09:30:00", "B");
  neverEnded.code.clear();
  neverEnded.name = kNeverEnded;
  neverEnded.endedBy = "the run of 2026-12-12 10:00:00 (1 kResultOK) ended it; the sensor holds its settings";
  ASSERT_EQ(history.Append(replaced, log_.get()), kResultOK);
  ASSERT_EQ(history.Append(neverEnded, log_.get()), kResultOK);

  EXPECT_EQ(zorvtest::ReadFile(history.Path()), earlier + UpdateHistory::HeaderLine() + UpdateHistory::Line(replaced) +
                                                    UpdateHistory::Line(neverEnded));
  const std::vector<UpdateRecord> r = history.Read();
  ASSERT_EQ(r.size(), 3u);
  ExpectSame(r[0], replaced);
  ExpectSame(r[1], neverEnded);
  EXPECT_FALSE(r[1].Code());
  EXPECT_EQ(r[2].serialNumber, "Z9-1");
  EXPECT_EQ(r[2].serialNumberAfter, "");
  EXPECT_EQ(r[2].endedBy, "");
}

TEST_F(UpdateHistoryFile, AFileThatCannotBeWrittenIsLoggedNotThrown) {
  const UpdateHistory history(dir_.string(), "Z9 Zazad Eravo");
  fs::create_directories(history.Path());  // a folder where the file should be
  const ResultCode r = history.Append(Sample(), log_.get());
  EXPECT_LT(r, 0);
  EXPECT_NE(zorvtest::ReadFile(dir_ / "test.errors.txt")
                .find("ZorvBSL Host: Could not add this run to the update record " + history.Path() + " (error "),
            std::string::npos);
  EXPECT_TRUE(history.Read().empty());
}

// Runs of several processes at once each add their line whole, and the
// file has one header.
TEST_F(UpdateHistoryFile, ProcessesAppendingAtOnceEachWriteWholeLines) {
  constexpr int kProcesses = 6;
  constexpr int kLinesEach = 40;
  const UpdateHistory history(dir_.string(), "Z9 Zazad Eravo");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLinesEach; ++i) {
        UpdateRecord r = Sample("2026-12-12 10:00:00", "port" + std::to_string(p));
        // Long enough to take more than one write of the stream's buffer.
        r.identification = std::string(6000, static_cast<char>('a' + p));
        r.seconds = std::to_string(i);
        if (history.Append(r, nullptr) != kResultOK) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = zorvtest::ReadFile(history.Path());
  EXPECT_EQ(text.rfind(UpdateHistory::HeaderLine(), 0), 0u);
  EXPECT_EQ(text.find("date,port", 1), std::string::npos);
  const std::vector<UpdateRecord> records = history.Read();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kProcesses * kLinesEach));
  std::vector<int> seen(kProcesses, 0);
  for (const auto& r : records) {
    ASSERT_EQ(r.port.rfind("port", 0), 0u);
    const int p = std::stoi(r.port.substr(4));
    ASSERT_GE(p, 0);
    ASSERT_LT(p, kProcesses);
    EXPECT_EQ(r.identification, std::string(6000, static_cast<char>('a' + p)));
    EXPECT_EQ(r.name, "kResultOK");
    ++seen[static_cast<std::size_t>(p)];
  }
  for (int n : seen) EXPECT_EQ(n, kLinesEach);
}

}  // namespace
