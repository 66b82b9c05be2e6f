// The parallel update as every platform has it: the runs' command lines,
// what their lines show, the summary and the exit status. The processes
// themselves are the platform's (ParallelRunPlatform.h).
#include "ParallelRun.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AppConstants.h"
#include "CliConstants.h"
#include "ParallelRunPlatform.h"
#include "TextEscape.h"

namespace zorv {

namespace {

using Clock = std::chrono::steady_clock;

// A flat JSON object as the runs write it: member names to values, strings
// unescaped, numbers and true/false as their text.
using JsonObject = std::map<std::string, std::string>;

bool ParseJsonString(const std::string& s, std::size_t* at, std::string* out) {
  if (*at >= s.size() || s[*at] != '"') return false;
  ++*at;
  out->clear();
  while (*at < s.size()) {
    const char c = s[(*at)++];
    if (c == '"') return true;
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (*at >= s.size()) return false;
    const char e = s[(*at)++];
    switch (e) {
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'u': {
        if (*at + 4 > s.size()) return false;
        const unsigned long code = std::strtoul(s.substr(*at, 4).c_str(), nullptr, 16);
        *at += 4;
        // The runs escape control bytes this way, and bytes that are no
        // UTF-8 with their own value: the byte goes back as it came.
        *out += code <= 0xFF ? static_cast<char>(code) : '?';
        break;
      }
      default: *out += e;  // \" \\ \/
    }
  }
  return false;
}

bool ParseFlatJson(const std::string& s, JsonObject* obj) {
  std::size_t at = 0;
  auto skip = [&] {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  };
  skip();
  if (at >= s.size() || s[at++] != '{') return false;
  for (;;) {
    skip();
    if (at < s.size() && s[at] == '}') return true;
    std::string name, value;
    if (!ParseJsonString(s, &at, &name)) return false;
    skip();
    if (at >= s.size() || s[at++] != ':') return false;
    skip();
    if (at < s.size() && s[at] == '"') {
      if (!ParseJsonString(s, &at, &value)) return false;
    } else {
      const std::size_t from = at;
      while (at < s.size() && s[at] != ',' && s[at] != '}' && s[at] != ' ') ++at;
      value = s.substr(from, at - from);
      if (value.empty()) return false;
    }
    (*obj)[name] = value;
    skip();
    if (at < s.size() && s[at] == ',') {
      ++at;
      continue;
    }
    return at < s.size() && s[at] == '}';
  }
}

std::string Get(const JsonObject& o, const char* name) {
  const auto it = o.find(name);
  return it == o.end() ? std::string() : it->second;
}

enum class Outcome { Updated, SettingsKept, Failed };

struct PortRun {
  std::string port;
  std::string dataFolder;
  std::string outPending, errPending;  // a line begun, its end still to come
  bool reaped = false;
  int exitStatus = -1;  // -1: ended by the system or never started
  std::string endedBy;  // what ended it then
  Clock::time_point started, ended;
  // What it reported.
  int progress = -1;
  int lastPlainProgress = -1;
  std::string status;
  // The erase's or the upload's speed and time left, while one is under way.
  bool rateKnown = false;
  double bytesPerSecond = 0;
  double secondsLeft = 0;
  bool haveResult = false;
  int code = 0;
  bool settingsRestored = false;
  bool settingsFileKept = false;
  std::string settingsFile;
  std::string serialNumber, address, identification;

  Outcome Result() const {
    if (exitStatus == kExitOK) return Outcome::Updated;
    if (exitStatus == kExitSettingsNotRestored) return Outcome::SettingsKept;
    return Outcome::Failed;
  }
};

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::Updated: return "updated";
    case Outcome::SettingsKept: return "updated, settings not restored";
    case Outcome::Failed: return "failed";
  }
  return "failed";
}

std::string ResultText(const PortRun& r) {
  const Outcome o = r.Result();
  if (o != Outcome::Failed) return OutcomeName(o);
  if (r.haveResult) return "failed (" + std::to_string(r.code) + ")";
  if (!r.endedBy.empty()) return "failed (ended by " + r.endedBy + ")";
  return "failed (exit status " + std::to_string(r.exitStatus) + ", no result)";
}

// The identification was read before the update, so the table shows its
// maker and model, not the version it had then.
std::string MakerAndModel(const std::string& identification) {
  std::string text;
  for (char c : identification.substr(0, kIdentityModelChars)) {
    if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string SensorText(const PortRun& r) {
  std::string text = r.serialNumber;
  if (!r.address.empty()) text += (text.empty() ? "" : ", ") + std::string("address ") + r.address;
  const std::string model = MakerAndModel(r.identification);
  if (!model.empty()) text += (text.empty() ? "" : ", ") + model;
  return text.empty() ? "unknown" : text;
}

std::string SettingsText(const PortRun& r) {
  if (r.Result() == Outcome::Updated) return "restored";
  if (r.settingsFileKept && !r.settingsFile.empty()) return "kept: " + r.settingsFile;
  return "-";
}

// From the start of the run's process to its end, whatever its result.
unsigned RunSeconds(const PortRun& r) {
  return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(r.ended - r.started).count());
}

// How far the runs are, under their lines: the time left of the slowest of
// those erasing or uploading.
std::string SummaryLine(const std::vector<PortRun>& runs) {
  std::size_t ended = 0;
  const PortRun* slowest = nullptr;
  for (const auto& r : runs) {
    if (r.reaped) {
      ++ended;
    } else if (r.rateKnown && (!slowest || r.secondsLeft > slowest->secondsLeft)) {
      slowest = &r;
    }
  }
  std::string line = std::to_string(runs.size()) + " sensors: " + std::to_string(ended) + " finished";
  if (slowest) line += ", the slowest " + TimeLeftText(slowest->secondsLeft) + " left (" + slowest->port + ")";
  return line;
}

// What the parent shows while the runs go on.
class Display {
 public:
  Display(ConsoleMode mode, std::vector<PortRun>& runs) : mode_(mode), runs_(runs) {
    for (const auto& r : runs_) portWidth_ = std::max(portWidth_, r.port.size());
    columns_ = mode_ == ConsoleMode::Terminal ? TerminalColumns() : kDefaultTerminalColumns;
  }

  void Start() { Redraw(); }
  void Redraw() {
    if (mode_ == ConsoleMode::Terminal) DrawLines();
  }

  void Line(PortRun& r, const std::string& line) {
    JsonObject o;
    const bool parsed = ParseFlatJson(line, &o);
    const std::string event = parsed ? Get(o, "event") : std::string();
    if (event == "progress") {
      r.progress = std::atoi(Get(o, "value").c_str());
      const std::string left = Get(o, "secondsLeft");
      r.rateKnown = !left.empty();
      r.secondsLeft = std::atof(left.c_str());
      r.bytesPerSecond = std::atof(Get(o, "bytesPerSecond").c_str());
    } else if (event == "status") {
      r.status = Get(o, "text");
    } else if (event == "sensor") {
      r.serialNumber = Get(o, "serialNumber");
      r.address = Get(o, "address");
      r.identification = Get(o, "identification");
    } else if (event == "result") {
      r.haveResult = true;
      r.code = std::atoi(Get(o, "code").c_str());
      r.settingsRestored = Get(o, "settingsRestored") == "true";
      r.settingsFileKept = Get(o, "settingsFileKept") == "true";
      r.settingsFile = Get(o, "settingsFile");
    }
    switch (mode_) {
      case ConsoleMode::Json: JsonLine(r, line, parsed, event); break;
      case ConsoleMode::Plain: PlainLine(r, o, parsed, event, line); break;
      case ConsoleMode::Terminal: TerminalLine(r, o, parsed, event, line); break;
    }
    std::fflush(stdout);
  }

  // A run's stderr (a note on Ctrl+C, or a report of a crash) goes to ours.
  void ErrLine(const PortRun& r, const std::string& line) {
    Above([&] { std::fprintf(stderr, "%s: %s\n", r.port.c_str(), line.c_str()); });
  }

  void Finish() {
    Redraw();  // every line with its result
    std::fflush(stdout);
  }

 private:
  // Output that belongs above the progress lines: they are taken away,
  // the text printed, and they are drawn again below it.
  template <typename F>
  void Above(F print) {
    if (mode_ == ConsoleMode::Terminal && drawn_) {
      std::fprintf(stdout, "\033[%zuA\r\033[J", DrawnLines());
      drawn_ = false;
    }
    std::fflush(stdout);
    print();
    std::fflush(stderr);
    if (mode_ == ConsoleMode::Terminal) DrawLines();
  }

  void JsonLine(const PortRun& r, const std::string& line, bool parsed, const std::string& event) {
    const std::string port = "\"port\":\"" + JsonEscape(r.port) + "\"";
    static const char kEventHead[] = "{\"event\":\"";
    if (parsed && line.rfind(kEventHead, 0) == 0) {
      const std::size_t end = sizeof kEventHead - 1 + event.size() + 1;  // after the name's closing quote
      std::printf("%s,%s%s\n", line.substr(0, end).c_str(), port.c_str(), line.substr(end).c_str());
    } else {
      std::printf("{\"event\":\"output\",%s,\"text\":\"%s\"}\n", port.c_str(), JsonEscape(line).c_str());
    }
  }

  static std::string Indented(const std::string& prefix, const std::string& text) {
    std::string out = prefix + "  ";
    for (char c : text) {
      out += c;
      if (c == '\n') out += prefix + "  ";
    }
    return out;
  }

  // The lines ConsoleUI writes for one run, each headed by the port.
  std::string PlainText(PortRun& r, const JsonObject& o, bool parsed, const std::string& event,
                        const std::string& line, bool terminal) {
    const std::string p = r.port + ": ";
    if (!parsed) return p + line + "\n";
    if (event == "status") return terminal ? std::string() : p + "status: " + r.status + "\n";
    if (event == "info") return p + Get(o, "text") + "\n";
    if (event == "message")
      return p + Get(o, "caption") + " (" + Get(o, "kind") + "):\n" + Indented(p, Get(o, "text")) + "\n";
    if (event == "question")
      return p + Get(o, "caption") + " (question):\n" + Indented(p, Get(o, "text")) + "\n" + p + "  -> " +
             (Get(o, "answer") == "ok" ? "OK" : "Cancel") + " (" + Get(o, "by") + ")\n";
    if (event == "sensor") return p + "sensor: " + SensorText(r) + "\n";
    if (event == "result") {
      std::string text = p + "result: " + Get(o, "code");
      if (r.code > 0 && r.settingsRestored) {
        text += " (firmware updated in " + Get(o, "seconds") + " seconds)";
      } else if (r.code > 0) {
        text += " (firmware updated in " + Get(o, "seconds") + " seconds, but the settings were NOT restored)";
      } else {
        text += " (update failed)";
      }
      text += "\n";
      if (r.settingsFileKept) text += p + "settings file kept: " + r.settingsFile + "\n";
      return text;
    }
    if (event == "progress" && !terminal) {
      const int v = r.progress;
      if (v == 0 || v == 100 || r.lastPlainProgress < 0 ||
          v / kPlainProgressEvery != r.lastPlainProgress / kPlainProgressEvery) {
        r.lastPlainProgress = v;
        return p + "progress: " + std::to_string(v) + "\n";
      }
    }
    return std::string();  // progress steps in between, instructions
  }

  void PlainLine(PortRun& r, const JsonObject& o, bool parsed, const std::string& event, const std::string& line) {
    std::fputs(PlainText(r, o, parsed, event, line, false).c_str(), stdout);
  }

  void TerminalLine(PortRun& r, const JsonObject& o, bool parsed, const std::string& event,
                    const std::string& line) {
    const std::string text = PlainText(r, o, parsed, event, line, true);
    if (!text.empty()) {
      Above([&] { std::fputs(text.c_str(), stdout); });
    } else if (event == "progress" || event == "status") {
      DrawLines();
    }
  }

  std::string ProgressLine(const PortRun& r) const {
    std::string line = r.port;
    line.append(portWidth_ - r.port.size() + 1, ' ');
    const int value = std::clamp(r.progress, 0, 100);
    const int filled = value * kParallelBarWidth / 100;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kParallelBarWidth - filled), '.');
    line += "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%% ", value);
    line += percent;
    // The time left before the status, which a narrow terminal cuts first.
    if (!r.reaped && r.rateKnown) {
      line += RateText(r.bytesPerSecond, r.secondsLeft);
      line += "  ";
    }
    line += r.reaped ? ResultText(r) : r.status;
    // A line that wraps would throw the cursor movements off.
    const std::size_t room = static_cast<std::size_t>(std::max(columns_ - 1, 1));
    if (line.size() > room) line.resize(room);
    return line;
  }

  // The port lines and the summary line under them.
  std::size_t DrawnLines() const { return runs_.size() + 1; }

  void DrawLines() {
    if (drawn_) std::fprintf(stdout, "\033[%zuA", DrawnLines());
    for (const auto& r : runs_) std::fprintf(stdout, "\r\033[K%s\n", ProgressLine(r).c_str());
    std::string summary = SummaryLine(runs_);
    const std::size_t room = static_cast<std::size_t>(std::max(columns_ - 1, 1));
    if (summary.size() > room) summary.resize(room);
    std::fprintf(stdout, "\r\033[K%s\n", summary.c_str());
    drawn_ = true;
    std::fflush(stdout);
  }

  ConsoleMode mode_;
  std::vector<PortRun>& runs_;
  std::size_t portWidth_ = 0;
  int columns_ = kDefaultTerminalColumns;
  bool drawn_ = false;
};

// What a run is given: JSON lines for this parent, the shared log and data
// folder, the person's options, and its port last.
std::vector<std::string> RunArguments(const PortRun& r, const ParallelOptions& opt) {
  std::vector<std::string> args = {kParallelChildOption, "--json", "--log", opt.logPath, "--data-folder",
                                   r.dataFolder};
  args.insert(args.end(), opt.runArgs.begin(), opt.runArgs.end());
  args.push_back("--port");
  args.push_back(r.port);
  return args;
}

// Adds what came to the line begun and hands over every whole line; empty
// bytes end the stream, and with it the last line.
template <typename F>
void TakeLines(std::string* pending, std::string_view bytes, F onLine) {
  if (bytes.empty()) {
    if (!pending->empty()) onLine(*pending);
    pending->clear();
    return;
  }
  pending->append(bytes);
  std::size_t nl;
  while ((nl = pending->find('\n')) != std::string::npos) {
    // A run on Windows writes its lines in text mode, ended by CR LF.
    const std::size_t end = nl > 0 && (*pending)[nl - 1] == '\r' ? nl - 1 : nl;
    onLine(pending->substr(0, end));
    pending->erase(0, nl + 1);
  }
  if (pending->size() > kParallelLineMax) {
    onLine(pending->substr(0, kParallelLineMax));
    pending->clear();
  }
}

void PrintSummary(const std::vector<PortRun>& runs, ConsoleMode mode, int exitStatus, unsigned totalSeconds) {
  if (mode == ConsoleMode::Json) {
    std::string line = "{\"event\":\"summary\",\"ok\":" + std::string(exitStatus == kExitOK ? "true" : "false") +
                       ",\"exitStatus\":" + std::to_string(exitStatus) +
                       ",\"seconds\":" + std::to_string(totalSeconds) + ",\"runs\":[";
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const PortRun& r = runs[i];
      const Outcome o = r.Result();
      line += std::string(i ? "," : "") + "{\"port\":\"" + JsonEscape(r.port) + "\",\"serialNumber\":\"" +
              JsonEscape(r.serialNumber) + "\",\"address\":\"" + JsonEscape(r.address) +
              "\",\"identification\":\"" + JsonEscape(r.identification) + "\",\"result\":\"" + OutcomeName(o) +
              "\",\"code\":" + std::to_string(r.code) + ",\"exitStatus\":" + std::to_string(r.exitStatus) +
              ",\"seconds\":" + std::to_string(RunSeconds(r)) +
              ",\"settingsRestored\":" + (o == Outcome::Updated ? "true" : "false") + ",\"settingsFile\":\"" +
              JsonEscape(r.settingsFile) + "\",\"settingsFileKept\":" + (r.settingsFileKept ? "true" : "false") +
              "}";
    }
    std::printf("%s]}\n", line.c_str());
    std::fflush(stdout);
    return;
  }
  const char* heads[] = {"port", "sensor", "result", "time", "settings"};
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : runs)
    rows.push_back({r.port, SensorText(r), ResultText(r), std::to_string(RunSeconds(r)) + " s", SettingsText(r)});
  std::size_t width[5];
  for (int c = 0; c < 5; ++c) width[c] = std::strlen(heads[c]);
  for (const auto& row : rows)
    for (int c = 0; c < 5; ++c) width[c] = std::max(width[c], row[static_cast<std::size_t>(c)].size());
  auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (int c = 0; c < 5; ++c) {
      const std::string& cell = cells[static_cast<std::size_t>(c)];
      // The time is a number and reads best right-aligned; the last column needs no padding.
      if (c == 3) line += std::string(width[c] - cell.size(), ' ') + cell;
      else line += c == 4 ? cell : cell + std::string(width[c] - cell.size(), ' ');
      if (c < 4) line += "  ";
    }
    std::printf("%s\n", line.c_str());
  };
  std::printf("\n");
  print({heads[0], heads[1], heads[2], heads[3], heads[4]});
  for (const auto& row : rows) print(row);
  int updated = 0, kept = 0;
  for (const auto& r : runs) {
    updated += r.Result() == Outcome::Updated;
    kept += r.Result() == Outcome::SettingsKept;
  }
  const int failed = static_cast<int>(runs.size()) - updated - kept;
  std::printf("\n%zu sensors in %u seconds: %d updated, %d with settings not restored, %d failed\n", runs.size(),
              totalSeconds, updated, kept, failed);
  std::fflush(stdout);
}

}  // namespace

int RunParallel(const ParallelOptions& opt) {
  std::vector<PortRun> runs(opt.ports.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].port = opt.ports[i];
    // The runs share the data folder: each keeps its sensor's settings as that
    // sensor's snapshot, and they take turns with the product's file.
    runs[i].dataFolder = opt.dataFolder;
  }
  Display display(opt.mode, runs);
  display.Start();

  WatchParentInterrupts();
  RunProcesses processes(runs.size());
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    PortRun& r = runs[i];
    r.started = Clock::now();
    std::string error;
    if (!processes.Start(i, RunArguments(r, opt), &error)) {
      r.reaped = true;
      r.ended = Clock::now();
      display.ErrLine(r, "could not start its run: " + error);
    }
  }

  int forwarded = 0;
  for (;;) {
    const int presses = ParentInterrupts();
    if (presses > forwarded) {
      forwarded = presses;
      for (std::size_t i = 0; i < runs.size(); ++i)
        if (!runs[i].reaped) processes.Interrupt(i);
    }
    bool reading = false;
    for (std::size_t i = 0; i < runs.size(); ++i) reading = reading || processes.Reading(i);
    if (!reading) break;
    processes.Wait(kParallelPollMs, [&](std::size_t i, bool fromStderr, std::string_view bytes) {
      PortRun& r = runs[i];
      if (fromStderr) {
        TakeLines(&r.errPending, bytes, [&](const std::string& line) { display.ErrLine(r, line); });
      } else {
        TakeLines(&r.outPending, bytes, [&](const std::string& line) { display.Line(r, line); });
      }
    });
    // A run whose output has ended is collected at once, so its line shows its result.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      PortRun& r = runs[i];
      if (r.reaped || processes.Reading(i)) continue;
      const RunEnd end = processes.Collect(i);
      r.reaped = true;
      r.ended = Clock::now();
      r.exitStatus = end.exitStatus;
      r.endedBy = end.endedBy;
      display.Redraw();
    }
  }
  display.Finish();
  StopWatchingParentInterrupts();

  bool allUpdated = true, allFirmwareIn = true;
  for (const auto& r : runs) {
    allUpdated = allUpdated && r.Result() == Outcome::Updated;
    allFirmwareIn = allFirmwareIn && r.Result() != Outcome::Failed;
  }
  const int exitStatus = allUpdated ? kExitOK : allFirmwareIn ? kExitSettingsNotRestored : kExitFailed;
  const auto total =
      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
  PrintSummary(runs, opt.mode, exitStatus, total);
  return exitStatus;
}

}  // namespace zorv
