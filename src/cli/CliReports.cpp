/*
 * Builds the updater's two reports that need no port: the record of past updates in a data folder
 * and the verdict on a firmware file. PrintHistory reads the records through UpdateHistory, can
 * drop runs older than a start time, and prints either one JSON object a line (HistoryJson) or an
 * aligned table (PrintTable, with SensorText folding the sensor's details into one cell).
 * PrintFirmwareCheck runs CheckFirmwareFile for the build's instrument type and prints its text,
 * or one JSON line that CheckJson assembles from the inspection, verdict, upload plan, vectors and
 * flash ranges. Small helpers turn absent values into JSON null and empty text into a dash.
 */
#include "CliReports.h"

#include <algorithm>
#include <vector>

#include "AppConstants.h"
#include "CliConstants.h"
#include "FirmwareCheck.h"
#include "TextEscape.h"
#include "UpdateHistory.h"

namespace zorv {

namespace {

// JsonEscape only makes the inside safe; the quotes added here make it a complete JSON string
// value.
std::string JsonText(const std::string& s) {
  std::string text = "\"";
  text += JsonEscape(s);
  text += '"';
  return text;
}

// An absent value becomes the JSON literal null rather than 0, so a reader can tell a missing code
// or time from a real zero.
template <typename T>
std::string JsonNumber(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "null";
}

// Three states: true, false, or null when the record does not say.
std::string JsonBool(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "null"; }

// An empty field still shows in the table as a dash instead of a blank cell.
std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

// Serial number, address and the maker and model the identification starts with.
std::string SensorText(const UpdateRecord& r) {
  // The model is the first kIdentityModelChars characters with leading spaces dropped, each run of
  // spaces squeezed to one and trailing spaces trimmed: "  ACME   X9  " becomes "ACME X9".
  std::string model;
  for (char c : r.identification.substr(0, std::min(r.identification.size(), kIdentityModelChars))) {
    if (c == ' ' && (model.empty() || model.back() == ' ')) continue;
    model += c;
  }
  while (!model.empty() && model.back() == ' ') model.pop_back();
  std::string text = r.serialNumber;
  // A replaced serial number: the one the sensor had, then the one it got.
  if (!r.serialNumberAfter.empty()) text = OrDash(r.serialNumber) + " -> " + r.serialNumberAfter;
  // Each part after the first is joined with ", ": serial "123", address "A" and model "ACME X9"
  // give "123, address A, ACME X9"; a record with none of them gives "-".
  if (!r.address.empty()) text += (text.empty() ? "" : ", ") + std::string("address ") + r.address;
  if (!model.empty()) text += (text.empty() ? "" : ", ") + model;
  return text.empty() ? "-" : text;
}

// Keys and their order come from UpdateRecordColumns, so the JSON follows the record's own column
// list; code, seconds and settingsRestored are typed values, and every other column is text read
// through the column's member pointer.
std::string HistoryJson(const UpdateRecord& r) {
  std::string line = "{\"event\":\"history\"";
  for (const auto& c : UpdateRecordColumns()) {
    const std::string key = c.key;
    std::string value;
    if (key == "code") {
      value = JsonNumber(r.Code());
    } else if (key == "seconds") {
      value = JsonNumber(r.Seconds());
    } else if (key == "settingsRestored") {
      value = JsonBool(r.Restored());
    } else {
      value = JsonText(r.*(c.field));
    }
    line += ",\"" + key + "\":" + value;
  }
  return line + "}";
}

// The width vector is sized from the first (header) row, so no row may have more cells than it.
// Each column is as wide as its longest cell, columns are two spaces apart, and the last cell is
// not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows, std::FILE* out) {
  if (rows.empty()) return;
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
}

// One object per range with both ends and the size AddressRange::Bytes reports.
std::string RangeJson(const AddressRange& r) {
  return "{\"first\":" + std::to_string(r.first) + ",\"last\":" + std::to_string(r.last) + ",\"bytes\":" +
         std::to_string(r.Bytes()) + "}";
}

std::string RangesJson(const std::vector<AddressRange>& ranges) {
  std::string text = "[";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) text += ',';
    text += RangeJson(ranges[i]);
  }
  return text + "]";
}

// The empty string after the switch is reached only by a value outside the enum's three members.
const char* FateName(PieceFate fate) {
  switch (fate) {
    case PieceFate::Program: return "sent";
    case PieceFate::LoaderArea: return "loaderArea";
    case PieceFate::Vectors: return "vectors";
  }
  return "";
}

// Path, verdict, problem, segments, namedInstrument and typeWord are always written; title,
// version, upload, vectors and flash appear only when the image Loaded(), so a consumer must treat
// them as optional.
std::string CheckJson(const FirmwareFileCheck& check) {
  const FirmwareInspection& in = check.inspection;
  const FirmwareVerdict& v = check.verdict;
  std::string j = "{\"event\":\"inspect\",\"path\":" + JsonText(in.path) + ",\"fileBytes\":" +
                  std::to_string(in.fileBytes) + ",\"accepted\":" + (v.accepted ? "true" : "false") +
                  ",\"code\":" + std::to_string(v.code) + ",\"name\":" + JsonText(v.name) +
                  ",\"caption\":" + JsonText(v.caption) + ",\"message\":" + JsonText(v.message) +
                  ",\"verdict\":" + JsonText(v.line) + ",\"problem\":" + JsonText(in.conversion.problem);
  j += ",\"segments\":[";
  for (std::size_t i = 0; i < in.conversion.segments.size(); ++i) {
    const TITextSegment& s = in.conversion.segments[i];
    j += std::string(i ? "," : "") + "{\"address\":" + std::to_string(s.address) + ",\"line\":" +
         std::to_string(s.line) + ",\"bytes\":" + std::to_string(s.bytes) + ",\"pieces\":[";
    for (std::size_t k = 0; k < s.pieces.size(); ++k) {
      const TITextPiece& p = s.pieces[k];
      j += std::string(k ? "," : "") + "{\"address\":" + std::to_string(p.address) + ",\"bytes\":" +
           std::to_string(p.bytes) + ",\"fate\":\"" + FateName(p.fate) + "\"}";
    }
    j += "]}";
  }
  j += "]";
  j += ",\"namedInstrument\":" + std::to_string(in.namedInstrument) + ",\"typeWord\":" + JsonText(in.typeWord);
  if (in.Loaded()) {
    const UploadPlan& u = in.upload;
    j += ",\"title\":" + JsonText(in.image.Header()) + ",\"version\":" + std::to_string(in.image.version) +
         ",\"instrument\":" + std::to_string(in.image.typeRow) + ",\"productName\":" + JsonText(check.productName);
    j += ",\"upload\":{\"addressCommands\":" + std::to_string(u.addressCommands) +
         ",\"writeCommands\":" + std::to_string(u.writeCommands) + ",\"bytes\":" + std::to_string(u.bytes) +
         ",\"segments\":[";
    for (std::size_t i = 0; i < u.segments.size(); ++i) {
      const UploadSegment& s = u.segments[i];
      j += std::string(i ? "," : "") + "{\"address\":" + std::to_string(s.address) + ",\"bytes\":" +
           std::to_string(s.bytes) + ",\"writes\":" + std::to_string(s.writes) + "}";
    }
    j += "]},\"vectors\":[";
    // Vectors are one word apart, two bytes each: entry 3 is at kVectorAreaStart + 6. The word is
    // masked with kErasedWord before printing, and given tells whether the file supplied it.
    for (std::size_t i = 0; i < kVectorCount; ++i) {
      j += std::string(i ? "," : "") + "{\"address\":" + std::to_string(kVectorAreaStart + 2 * i) +
           ",\"word\":" + std::to_string(in.image.vectors[i] & kErasedWord) +
           ",\"given\":" + (in.VectorGiven(i) ? "true" : "false") + "}";
    }
    j += "],\"flash\":{\"start\":" + std::to_string(in.product.flashStart) + ",\"end\":" +
         std::to_string(in.product.flashEnd) + ",\"erased\":" + RangesJson(in.erased) +
         ",\"covered\":" + (in.gaps.empty() ? "true" : "false") + ",\"gaps\":" + RangesJson(in.gaps) +
         ",\"outside\":" + RangesJson(in.outside) + "}";
  }
  return j + "}";
}

}  // namespace

// Records are read under the default product name. A record that exists but cannot be read ends
// with exit 1 and a reason on stderr rather than an empty list.
int PrintHistory(const std::string& dataFolder, bool json, const std::string& since, std::FILE* out) {
  const UpdateHistory history(dataFolder, kDefaultProductName);
  SystemError unread;
  std::vector<UpdateRecord> records = history.Read(&unread);
  if (unread) {
    // A record that is there but cannot be read is no empty one: a script
    // must not take it for "no runs".
    std::fprintf(stderr, "zorvbsl-cli: cannot read the update record %s: %s\n", history.Path().c_str(),
                 Describe(unread).c_str());
    return kExitFailed;
  }
  // Dates that NormalHistoryDate cannot normalise are dropped too. The plain string comparison
  // works because the fixed-width "YYYY-MM-DD HH:MM:SS" form sorts in time order.
  if (!since.empty()) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const UpdateRecord& r) {
                                   std::string date;
                                   return !NormalHistoryDate(r.date, &date) || date < since;
                                 }),
                  records.end());
  }
  // JSON mode prints nothing for an empty result, so empty output means no matching runs; only the
  // table says so in words.
  if (json) {
    for (const auto& r : records) std::fprintf(out, "%s\n", HistoryJson(r).c_str());
    std::fflush(out);
    return kExitOK;
  }
  if (records.empty()) {
    std::fprintf(out, "No updates recorded%s in %s\n", since.empty() ? "" : (" since " + since).c_str(),
                 history.Path().c_str());
    std::fflush(out);
    return kExitOK;
  }
  std::vector<std::vector<std::string>> rows = {
      {"date", "port", "comm device", "sensor", "firmware", "image", "mode", "result", "time", "settings"}};
  for (const auto& r : records) {
    // A dash stands only for both versions missing; one missing side shows around the arrow, so an
    // empty before and "2.1" after give "- -> 2.1".
    std::string firmware = r.firmwareBefore.empty() && r.firmwareAfter.empty()
                               ? "-"
                               : OrDash(r.firmwareBefore) + " -> " + OrDash(r.firmwareAfter);
    // A record with neither device name nor device firmware joins to a single space, which the
    // next line turns into "-".
    std::string device = (r.commDevice + " " + r.commDeviceFirmware);
    if (device == " ") device = "-";
    const std::optional<bool> restored = r.Restored();
    // Three states: "-" when the record does not say, otherwise restored or not restored, with the
    // kept snapshot appended when there is one.
    std::string settings = !restored ? "-" : *restored ? "restored" : "not restored";
    if (!r.snapshot.empty()) settings += ", kept: " + r.snapshot;
    rows.push_back({OrDash(r.date), OrDash(r.port), device, SensorText(r), firmware, OrDash(r.image),
                    OrDash(r.mode), OrDash(r.code) + " " + r.name + (r.endedBy.empty() ? "" : "; ended by " + r.endedBy), r.seconds.empty() ? "-" : r.seconds + " s",
                    settings});
  }
  PrintTable(rows, out);
  std::fflush(out);
  return kExitOK;
}

// The caption is the default product name plus kCaptionSuffix, so the verdict's messages read as
// an update would word them. Exit 0 only when the verdict accepts the file.
int PrintFirmwareCheck(const std::string& path, bool json, std::FILE* out) {
  const std::string caption = std::string(kDefaultProductName) + kCaptionSuffix;
  const FirmwareFileCheck check = CheckFirmwareFile(path, static_cast<InstrumentType>(kBuildInstrumentType), caption);
  if (json) {
    std::fprintf(out, "%s\n", CheckJson(check).c_str());
  } else {
    std::fputs(FirmwareCheckText(check).c_str(), out);
  }
  std::fflush(out);
  return check.verdict.accepted ? kExitOK : kExitFailed;
}

}  // namespace zorv
