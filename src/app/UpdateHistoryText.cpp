// The record's text: CSV fields and lines, and reading them back. Plain C++
// without files, so the reader can be fuzzed on its own.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "UpdateHistory.h"

namespace zorv {

namespace {

constexpr char kComma = ',';
constexpr char kSemicolon = ';';
constexpr char kQuote = '"';
constexpr char kApostrophe = '\'';
constexpr const char* kLineEnd = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// More fields than any record has: the rest of such a line is passed over,
// so a line of nothing but commas cannot take all memory.
constexpr std::size_t kFieldsPerLineMax = 64;
// The newest lines of a record beyond this many are read; older ones are
// passed over, so a record of years, or a damaged file of millions of short
// lines, is read in bounded memory.
constexpr std::size_t kRecordsRead = 100000;
constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";

// Characters that make a spreadsheet take a cell as a formula (a tab or a
// carriage return first is read as one as well).
bool StartsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// A number such as -1013, +5 or 3.98: a spreadsheet reads it as a number,
// never as a formula.
bool PlainNumber(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  const std::size_t digitsFrom = i;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
  if (i == digitsFrom) return false;
  if (i < v.size() && v[i] == '.') {
    const std::size_t fractionFrom = ++i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
    if (i == fractionFrom) return false;
  }
  return i == v.size();
}

// Past any apostrophes and then blanks, a formula would start.
bool FormulaAfterMarks(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && v[i] == kApostrophe) ++i;
  while (i < v.size() && v[i] == ' ') ++i;
  return i < v.size() && StartsFormula(v[i]);
}

bool NeedsQuotes(std::string_view v) {
  if (v.empty()) return false;
  if (v.front() == ' ' || v.back() == ' ') return true;
  return v.find_first_of(",;\"\r\n") != std::string_view::npos;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads the lines of CSV text one at a time.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) text_.remove_prefix(kByteOrderMark.size());
    separator_ = SeparatorOf(text_);
  }
  CsvReader(std::string_view text, char separator) : text_(text), separator_(separator) {}

  // The next line's fields; false at the end of the text.
  bool Next(std::vector<std::string>* fields) {
    if (at_ >= text_.size()) return false;
    const std::size_t from = at_;
    if (!Line(fields, false)) {
      at_ = from;
      Line(fields, true);
    }
    last_ = text_.substr(from, at_ - from);
    return true;
  }

  // The last line as it stands in the text.
  std::string_view LastLine() const { return last_; }
  char Separator() const { return separator_; }
  void SetSeparator(char separator) { separator_ = separator; }

 private:
  static char SeparatorOf(std::string_view text) {
    const std::string_view first = text.substr(0, text.find_first_of("\r\n"));
    return first.find(kComma) == std::string_view::npos && first.find(kSemicolon) != std::string_view::npos
               ? kSemicolon
               : kComma;
  }

  bool AtLineEnd() const { return text_[at_] == '\r' || text_[at_] == '\n'; }

  // One line; false when a quoted field never closes (literal: quotes are
  // plain characters, which always succeeds).
  bool Line(std::vector<std::string>* fields, bool literal) {
    fields->clear();
    std::string field;
    for (;;) {
      field.clear();
      if (!literal && at_ < text_.size() && text_[at_] == kQuote) {
        ++at_;
        bool closed = false;
        while (at_ < text_.size()) {
          const char c = text_[at_++];
          if (c != kQuote) {
            field += c;
          } else if (at_ < text_.size() && text_[at_] == kQuote) {
            field += kQuote;
            ++at_;
          } else {
            closed = true;
            break;
          }
        }
        if (!closed) return false;
      }
      // Unquoted, or what follows a closing quote: as it is.
      while (at_ < text_.size() && text_[at_] != separator_ && !AtLineEnd()) field += text_[at_++];
      if (fields->size() < kFieldsPerLineMax) fields->push_back(field);
      if (at_ >= text_.size()) return true;
      if (text_[at_] == separator_) {
        ++at_;
        continue;
      }
      if (text_[at_++] == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
      return true;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  char separator_ = kComma;
  std::string_view last_;
};

bool Digits(std::string_view s, std::size_t from, std::size_t count, int min, int max) {
  if (from + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  return v >= min && v <= max;
}

bool BlankLine(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return Trimmed(f).empty(); });
}

// The record columns a header line names, by position; -1 for a column the
// record does not know. Empty when the line is no header.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::vector<int> HeaderColumns(const std::vector<std::string>& fields) {
  const auto& columns = UpdateRecordColumns();
  std::vector<int> map;
  // Most lines are records: no field of theirs says "date".
  if (std::none_of(fields.begin(), fields.end(),
                   [&](const std::string& f) { return SameWord(Trimmed(f), columns[0].header); }))
    return map;
  bool date = false;
  int known = 0;
  for (const std::string& f : fields) {
    const std::string name = Lower(Trimmed(f));
    int found = -1;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (name == columns[c].header) found = static_cast<int>(c);
    }
    if (found == 0) date = true;
    if (found >= 0) ++known;
    map.push_back(found);
  }
  // A record whose date field happens to say "date" is not enough.
  if (!date || known < 2) map.clear();
  return map;
}

// The columns a line names when it is a header, by its own separator: a
// header with the other separator (the file saved again by a spreadsheet,
// or the runs' lines after such a one) switches the reader to it for the
// lines after it. Empty when the line is no header.
std::vector<int> HeaderOfLine(CsvReader& reader, const std::vector<std::string>& fields) {
  std::vector<int> header = HeaderColumns(fields);
  // A header kept with the other separator reads as one field with this one.
  if (!header.empty() || fields.size() != 1) return header;
  const char other = reader.Separator() == kComma ? kSemicolon : kComma;
  CsvReader line(reader.LastLine(), other);
  std::vector<std::string> otherFields;
  if (!line.Next(&otherFields)) return header;
  header = HeaderColumns(otherFields);
  if (!header.empty()) reader.SetSeparator(other);
  return header;
}

}  // namespace

const std::vector<UpdateRecordColumn>& UpdateRecordColumns() {
  static const std::vector<UpdateRecordColumn> columns = {
      {"date", "date", &UpdateRecord::date},
      {"port", "port", &UpdateRecord::port},
      {"comm device", "commDevice", &UpdateRecord::commDevice},
      {"comm device firmware", "commDeviceFirmware", &UpdateRecord::commDeviceFirmware},
      {"sensor identification", "identification", &UpdateRecord::identification},
      {"serial number", "serialNumber", &UpdateRecord::serialNumber},
      {"address", "address", &UpdateRecord::address},
      {"firmware before", "firmwareBefore", &UpdateRecord::firmwareBefore},
      {"firmware after", "firmwareAfter", &UpdateRecord::firmwareAfter},
      {"image", "image", &UpdateRecord::image},
      {"mode", "mode", &UpdateRecord::mode},
      {"result code", "code", &UpdateRecord::code},
      {"result name", "name", &UpdateRecord::name},
      {"settings restored", "settingsRestored", &UpdateRecord::settingsRestored},
      {"snapshot kept", "snapshot", &UpdateRecord::snapshot},
      {"seconds", "seconds", &UpdateRecord::seconds},
      // Added later, after every earlier column: a file of an earlier
      // version reads by its header, and gets the new header before the
      // first line that has them.
      {"serial number after", "serialNumberAfter", &UpdateRecord::serialNumberAfter},
      {"ended by", "endedBy", &UpdateRecord::endedBy},
  };
  return columns;
}

std::optional<int> UpdateRecord::Code() const {
  const std::string_view t = Trimmed(code);
  if (!PlainNumber(t) || t.find('.') != std::string_view::npos) return std::nullopt;
  const long long v = std::strtoll(std::string(t).c_str(), nullptr, 10);
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<unsigned> UpdateRecord::Seconds() const {
  const std::string_view t = Trimmed(seconds);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const unsigned long long v = std::strtoull(std::string(t).c_str(), nullptr, 10);
  if (v > UINT_MAX) return std::nullopt;
  return static_cast<unsigned>(v);
}

std::optional<bool> UpdateRecord::Restored() const {
  const std::string t = Lower(Trimmed(settingsRestored));
  if (t == kYes || t == "true") return true;
  if (t == kNo || t == "false") return false;
  return std::nullopt;
}

std::string CsvField(std::string_view value) {
  std::string v;
  if (!PlainNumber(value) && FormulaAfterMarks(value)) v += kApostrophe;
  v += value;
  if (!NeedsQuotes(v)) return v;
  std::string quoted(1, kQuote);
  for (char c : v) {
    quoted += c;
    if (c == kQuote) quoted += kQuote;
  }
  return quoted + kQuote;
}

std::string CsvValue(std::string_view field) {
  if (!field.empty() && field.front() == kApostrophe && FormulaAfterMarks(field.substr(1))) field.remove_prefix(1);
  return std::string(field);
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  CsvReader reader(text);
  for (std::vector<std::string> fields; reader.Next(&fields);) lines.push_back(fields);
  return lines;
}

bool NormalHistoryDate(std::string_view text, std::string* date) {
  const std::string_view t = Trimmed(text);
  // YYYY-MM-DD
  if (!Digits(t, 0, 4, 0, 9999) || t.size() < 10 || t[4] != '-' || !Digits(t, 5, 2, 1, 12) || t[7] != '-' ||
      !Digits(t, 8, 2, 1, 31))
    return false;
  std::string out(t.substr(0, 10));
  std::string_view rest = t.substr(10);
  if (rest.empty()) {
    *date = out + " 00:00:00";
    return true;
  }
  // HH:MM, then :SS
  if (rest[0] != ' ' && rest[0] != 'T') return false;
  if (!Digits(rest, 1, 2, 0, 23) || rest.size() < 6 || rest[3] != ':' || !Digits(rest, 4, 2, 0, 59)) return false;
  out += ' ';
  out += rest.substr(1, 5);
  if (rest.size() == 6) {
    *date = out + ":00";
    return true;
  }
  if (rest.size() != 9 || rest[6] != ':' || !Digits(rest, 7, 2, 0, 60)) return false;
  *date = out + std::string(rest.substr(6, 3));
  return true;
}

std::string UpdateHistory::HeaderLine() {
  std::string line;
  for (const auto& c : UpdateRecordColumns()) line += std::string(line.empty() ? "" : ",") + CsvField(c.header);
  return line + kLineEnd;
}

std::string UpdateHistory::Line(const UpdateRecord& record) {
  std::string line;
  bool first = true;
  for (const auto& c : UpdateRecordColumns()) {
    if (!first) line += kComma;
    first = false;
    line += CsvField(record.*(c.field));
  }
  return line + kLineEnd;
}

bool UpdateHistory::NeedsHeader(std::string_view text) {
  std::vector<int> last;
  bool any = false;
  CsvReader reader(text);
  for (std::vector<std::string> fields; reader.Next(&fields);) {
    if (BlankLine(fields)) continue;
    any = true;
    std::vector<int> header = HeaderOfLine(reader, fields);
    if (!header.empty()) last = std::move(header);
  }
  if (!any) return true;
  // The runs write commas: lines read with semicolons need a header of ours.
  if (reader.Separator() != kComma) return true;
  if (last.empty()) return false;
  const std::size_t columns = UpdateRecordColumns().size();
  if (last.size() != columns) return true;
  for (std::size_t c = 0; c < columns; ++c) {
    if (last[c] != static_cast<int>(c)) return true;
  }
  return false;
}

std::vector<UpdateRecord> UpdateHistory::Parse(std::string_view text) {
  const auto& columns = UpdateRecordColumns();
  std::vector<int> map(columns.size());
  for (std::size_t c = 0; c < map.size(); ++c) map[c] = static_cast<int>(c);

  struct Read {
    UpdateRecord record;
    std::string date;  // normalised; empty when it cannot be read
    std::size_t line;
  };
  std::vector<Read> read;
  CsvReader reader(text);
  std::size_t line = 0;
  for (std::vector<std::string> fields; reader.Next(&fields); ++line) {
    if (BlankLine(fields)) continue;
    // A header anywhere (two files run together) says how the lines after it read.
    std::vector<int> header = HeaderOfLine(reader, fields);
    if (!header.empty()) {
      map = std::move(header);
      continue;
    }
    if (fields.size() == 1 && map.size() > 1) {
      // One field where the header names several: a line kept with the
      // other separator (a spreadsheet's) reads with it.
      const char other = reader.Separator() == kComma ? kSemicolon : kComma;
      if (reader.LastLine().find(other) != std::string_view::npos) {
        CsvReader again(reader.LastLine(), other);
        again.Next(&fields);
      }
    }
    Read r;
    r.line = line;
    for (std::size_t i = 0; i < fields.size() && i < map.size(); ++i) {
      if (map[i] >= 0) r.record.*(columns[static_cast<std::size_t>(map[i])].field) = CsvValue(fields[i]);
    }
    if (!NormalHistoryDate(r.record.date, &r.date)) r.date.clear();
    read.push_back(std::move(r));
    if (read.size() >= 2 * kRecordsRead) read.erase(read.begin(), read.begin() + kRecordsRead);
  }
  if (read.size() > kRecordsRead) read.erase(read.begin(), read.end() - kRecordsRead);
  std::stable_sort(read.begin(), read.end(), [](const Read& a, const Read& b) {
    if (a.date.empty() != b.date.empty()) return b.date.empty();
    if (a.date != b.date) return a.date > b.date;
    return a.line > b.line;
  });
  std::vector<UpdateRecord> records;
  records.reserve(read.size());
  for (Read& r : read) records.push_back(std::move(r.record));
  return records;
}

}  // namespace zorv
