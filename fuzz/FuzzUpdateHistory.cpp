// The update record as it may be found on disk: written by the runs, edited
// by a person, saved again by a spreadsheet, cut short by a crash, or
// anything at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "UpdateHistory.h"

using namespace zorv;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool PlainNumber(const std::string& v) {
  std::size_t i = v[0] == '-' || v[0] == '+' ? 1 : 0;
  std::size_t digits = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  if (digits == 0) return false;
  if (i < v.size() && v[i] == '.') {
    std::size_t fraction = 0;
    for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) ++fraction;
    if (fraction == 0) return false;
  }
  return i == v.size();
}

bool HasText(const UpdateRecord& r) {
  for (const auto& c : UpdateRecordColumns()) {
    for (char ch : r.*(c.field)) {
      if (ch != ' ' && ch != '\t') return true;
    }
  }
  return false;
}

// A record whose own fields name the record's columns reads as a header;
// no run writes one (its first field is a date).
bool LooksLikeAHeader(const UpdateRecord& r) {
  for (const auto& c : UpdateRecordColumns()) {
    std::string v = Lower(r.*(c.field));
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (v == "date") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::vector<UpdateRecord> records = UpdateHistory::Parse(text);
  std::size_t lineEnds = 1;
  for (char c : text) lineEnds += c == '\n' || c == '\r' ? 1 : 0;
  if (records.size() > lineEnds) std::abort();

  // Whatever was read goes out and comes back the same.
  for (const UpdateRecord& r : records) {
    if (!HasText(r) || LooksLikeAHeader(r)) continue;
    const std::vector<UpdateRecord> back = UpdateHistory::Parse(UpdateHistory::HeaderLine() + UpdateHistory::Line(r));
    if (back.size() != 1) std::abort();
    for (const auto& c : UpdateRecordColumns()) {
      if (back[0].*(c.field) != r.*(c.field)) std::abort();
    }
  }

  // The input as one value of a field.
  const std::vector<std::vector<std::string>> lines = ParseCsv("x," + CsvField(text) + "\r\n");
  if (lines.size() != 1 || lines[0].size() != 2 || CsvValue(lines[0][1]) != text) std::abort();
  // What a spreadsheet's cell holds never starts a formula, unless it is a
  // plain number.
  const std::string& cell = lines[0][1];
  const std::size_t first = cell.find_first_not_of(' ');
  if (first != std::string::npos && std::string("=+-@\t\r").find(cell[first]) != std::string::npos &&
      !PlainNumber(cell))
    std::abort();

  std::string date;
  if (NormalHistoryDate(text, &date)) {
    std::string again;
    if (date.size() != kHistoryDateLength || !NormalHistoryDate(date, &again) || again != date) std::abort();
  }
  (void)UpdateHistory::NeedsHeader(text);
  return 0;
}
