// Names of the option values, the fault rule syntax and the report formats.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "SimTypes.h"
#include "TextEscape.h"

namespace zorvsim {

const char* CommModeName(CommMode m) {
  switch (m) {
    case CommMode::Command: return "command";
    case CommMode::Sdi12: return "sdi12";
    case CommMode::Transparent: return "transparent";
  }
  return "?";
}

const char* SensorStateName(SensorState s) {
  switch (s) {
    case SensorState::Firmware: return "firmware";
    case SensorState::LoaderWaiting: return "loader-waiting";
    case SensorState::LoaderActive: return "loader-active";
  }
  return "?";
}

const char* ChannelName(Channel c) {
  switch (c) {
    case Channel::Any: return "any";
    case Channel::Device: return "device";
    case Channel::Sdi12: return "sdi12";
    case Channel::Loader: return "loader";
    case Channel::Control: return "control";
  }
  return "?";
}

const char* FaultActionName(FaultAction a) {
  switch (a) {
    case FaultAction::Refuse: return "refuse";
    case FaultAction::Silence: return "silence";
    case FaultAction::Corrupt: return "corrupt";
    case FaultAction::Garble: return "garble";
    case FaultAction::Deaf: return "deaf";
    case FaultAction::DeafAfter: return "deaf-after";
  }
  return "?";
}

const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::None: return "none";
    case Phase::AfterErase: return "after-erase";
    case Phase::MidUpload: return "mid-upload";
    case Phase::BeforeRestore: return "before-restore";
  }
  return "?";
}

// Accepts only an exact, case-sensitive match with a name from PhaseName and leaves *phase
// untouched on failure. This parser and the three like it list their enumerators explicitly, so a
// new enumerator must be added both to its name switch and to its parse list.
bool ParsePhase(const std::string& text, Phase* phase) {
  for (Phase p : {Phase::None, Phase::AfterErase, Phase::MidUpload, Phase::BeforeRestore}) {
    if (text == PhaseName(p)) {
      *phase = p;
      return true;
    }
  }
  return false;
}

bool ParseChannel(const std::string& text, Channel* channel) {
  for (Channel c : {Channel::Any, Channel::Device, Channel::Sdi12, Channel::Loader, Channel::Control}) {
    if (text == ChannelName(c)) {
      *channel = c;
      return true;
    }
  }
  return false;
}

bool ParseFaultAction(const std::string& text, FaultAction* action) {
  for (FaultAction a : {FaultAction::Refuse, FaultAction::Silence, FaultAction::Corrupt, FaultAction::Garble,
                        FaultAction::Deaf, FaultAction::DeafAfter}) {
    if (text == FaultActionName(a)) {
      *action = a;
      return true;
    }
  }
  return false;
}

// Unlike the other parsers, this one has no name function to match against; "qh" is accepted as a
// second spelling of Quickhand.
bool ParseCommKind(const std::string& text, CommKind* kind) {
  if (text == "vcd") *kind = CommKind::Vcd;
  else if (text == "quickhand" || text == "qh") *kind = CommKind::Quickhand;
  else if (text == "tr7") *kind = CommKind::OldTr7;
  else if (text == "other") *kind = CommKind::Other;
  else return false;
  return true;
}

bool ParseSensorState(const std::string& text, SensorState* state) {
  for (SensorState s : {SensorState::Firmware, SensorState::LoaderWaiting, SensorState::LoaderActive}) {
    if (text == SensorStateName(s)) {
      *state = s;
      return true;
    }
  }
  return false;
}

// The first comma-separated item names the action, and each later item is key=value. The rule is
// built in a local copy from FaultRule's defaults and stored in *rule only when every item parses,
// so a failure leaves *rule as it was. When a key repeats, the later value overwrites the earlier
// one.
bool ParseFaultRule(const std::string& text, FaultRule* rule, std::string* error) {
  FaultRule r;
  std::size_t start = 0;
  bool first = true;
  // The condition uses <= so that an empty last item is still read. Tracing "refuse,on=loader":
  // the first item is "refuse" and start becomes 7; then "on=loader" is read and start becomes 17,
  // which ends the loop. "refuse," yields an empty item and fails with "expected key=value", and
  // an empty text fails as an unknown action "".
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    start = comma + 1;
    if (first) {
      first = false;
      if (!ParseFaultAction(item, &r.action)) {
        if (error) *error = "unknown fault action \"" + item + "\"";
        return false;
      }
      continue;
    }
    // The text is split at the first '=', so the value may hold more '=' signs: "cmd=a=b" sets the
    // command prefix "a=b".
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      if (error) *error = "expected key=value, got \"" + item + "\"";
      return false;
    }
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    char* end = nullptr;
    if (key == "on") {
      if (!ParseChannel(value, &r.channel)) {
        if (error) *error = "unknown channel \"" + value + "\"";
        return false;
      }
    } else if (key == "cmd") {
      r.command = value;
    } else if (key == "rate") {
      // strtod must use up the whole value, and the result must lie in 0..1 inclusive. "0.5x" is
      // rejected because end stops at 'x'.
      r.rate = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end || r.rate < 0.0 || r.rate > 1.0) {
        if (error) *error = "rate must be between 0 and 1";
        return false;
      }
    } else if (key == "skip" || key == "times") {
      const long v = std::strtol(value.c_str(), &end, 10);
      // times may be -1, which means without limit, while skip starts at 0. Both are capped at
      // 1000000000, so the casts below fit uint32 and int32.
      if (end == value.c_str() || *end || v < (key == "times" ? -1 : 0) || v > 1000000000L) {
        if (error) *error = key + " must be a count";
        return false;
      }
      if (key == "skip") r.skip = static_cast<std::uint32_t>(v);
      else r.times = static_cast<std::int32_t>(v);
    } else if (key == "programmed") {
      // N bytes, or N% of the image's bytes
      const bool share = !value.empty() && value.back() == '%';
      const std::string number = share ? value.substr(0, value.size() - 1) : value;
      r.programmedBytes = 0;
      r.programmedShare = 0.0;
      if (share) {
        const double v = std::strtod(number.c_str(), &end);
        // Writing the range test as !(v >= 0 && v <= 100) also rejects a NaN, because every
        // comparison with a NaN is false. An empty number before the '%' is refused as well.
        if (number.empty() || end == number.c_str() || *end || !(v >= 0.0 && v <= 100.0)) {
          if (error) *error = "programmed must be a byte count or a percentage up to 100%";
          return false;
        }
        r.programmedShare = v / 100.0;
      } else {
        const unsigned long long v = std::strtoull(number.c_str(), &end, 10);
        // The leading '-' is refused explicitly because strtoull accepts a minus sign and negates
        // the result into a large unsigned value. Counts above 0xFFFFFFFF are refused too.
        if (number.empty() || end == number.c_str() || *end || number[0] == '-' || v > 0xFFFFFFFFull) {
          if (error) *error = "programmed must be a byte count or a percentage up to 100%";
          return false;
        }
        r.programmedBytes = v;
      }
    } else {
      if (error) *error = "unknown key \"" + key + "\"";
      return false;
    }
  }
  *rule = r;
  return true;
}

namespace {

using zorv::Printable;

// The report's texts are what went over the line, bytes rather than text.
std::string Json(const std::string& text) { return "\"" + zorv::JsonEscape(text, zorv::JsonBytes::EachByte) + "\""; }

// A zero char becomes an empty string, so an unset address or type shows as '' or "" rather than
// as a NUL byte.
std::string Char(char c) { return c ? std::string(1, c) : std::string(); }

const char* Bool(bool b) { return b ? "true" : "false"; }

// The value is printed as at least four uppercase hex digits: 5 gives "0x0005" and 0xFFE0 gives
// "0xFFE0". A larger value prints with more digits.
std::string Hex4(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

}  // namespace

// For each turn, the gap is the host byte's time minus the answer's end, taken in a local copy so
// turns keeps its order. nth_element places only the middle element, which costs linear time. With
// an even count it returns the upper of the two middle gaps: the gaps {3,1,4,2} give index 2,
// which is 3.
std::int64_t MedianTurnUs(const std::vector<HostTurn>& turns) {
  if (turns.empty()) return 0;
  std::vector<std::int64_t> gaps;
  gaps.reserve(turns.size());
  for (const HostTurn& t : turns) gaps.push_back(t.hostByteUs - t.answerEndUs);
  const auto mid = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2);
  std::nth_element(gaps.begin(), mid, gaps.end());
  return *mid;
}

// The result starts at 0, so it is 0 both for no turns and when every gap is negative.
std::int64_t WorstTurnUs(const std::vector<HostTurn>& turns) {
  std::int64_t worst = 0;
  for (const HostTurn& t : turns) worst = std::max(worst, t.hostByteUs - t.answerEndUs);
  return worst;
}

// The human-readable report. Texts received from the line go through Printable, and times are
// shown in milliseconds.
std::string ReportText(const SimReport& r) {
  std::ostringstream o;
  o << "sensor: " << r.sensorState << ", address '" << Printable(Char(r.address)) << "', type '"
    << Printable(Char(r.sensorType)) << "', version " << r.firmwareVersion << ", restarts " << r.restarts << "\n";
  o << "  calibration \"" << Printable(r.calibration) << "\"\n";
  o << "  calibration2 \"" << Printable(r.calibration2) << "\"\n";
  o << "  serial number \"" << Printable(r.serialNumber) << "\"\n";
  o << "flash: self-check " << (r.selfCheckGood ? "Code Good" : "Code Corrupt") << " (sum " << Hex4(r.programSum)
    << ", reset vector " << Hex4(r.resetVector) << ")\n";
  o << "  vectors";
  for (std::uint16_t v : r.vectors) o << " " << Hex4(v);
  o << "\n";
  // The image comparison is printed only when an image was given. The first mismatch is added only
  // when it is non-negative, since -1 means none was found.
  if (r.imageGiven) {
    o << "  image: " << (r.flashMatchesImage ? "flash matches" : "flash differs") << " (" << r.imageMismatches
      << " of " << r.imageBytesCompared << " bytes differ";
    if (r.firstMismatch >= 0) o << ", first at " << Hex4(static_cast<unsigned>(r.firstMismatch));
    o << ")\n";
  } else {
    o << "  image: none given\n";
  }
  o << "  erased " << r.mainSegmentsErased << " main and " << r.infoSegmentsErased << " information segments, programmed "
    << r.bytesProgrammed << " bytes, " << r.corruptedBytes << " over unerased data\n";
  o << "line: comm device in " << r.commMode << " mode, host closed the port " << r.hostCloses << " times, hang-ups "
    << r.hangUps << (r.lineDeaf ? ", deaf until the port is closed" : "") << "\n";
  o << "  host sent " << r.hostBytes << " bytes: " << r.hostDeviceCommands << " device commands, " << r.hostSdi12Commands
    << " SDI-12 commands, " << r.hostLoaderFrames << " loader frames, " << r.hostControlBytes << " control bytes, "
    << r.wakes << " wakes\n";
  o << "  device sent " << r.deviceBytes << " bytes in " << r.deviceAnswers << " answers, " << r.refusals
    << " refusals, " << r.badFrames << " bad frames, " << r.deviceTimeUs / 1000 << " ms of device time\n";
  // The line-noise line is left out entirely when neither direction had damaged bytes.
  if (r.hostBytesDamaged || r.deviceBytesDamaged) {
    o << "  line noise damaged " << r.hostBytesDamaged << " bytes to the device and " << r.deviceBytesDamaged
      << " to the host\n";
  }
  // Dividing by 1000.0 rather than 1000 keeps the fraction of a millisecond, unlike the integer
  // division used for device time above.
  o << "  host turnaround after " << r.hostTurns.size() << " answers: median " << MedianTurnUs(r.hostTurns) / 1000.0
    << " ms, worst " << WorstTurnUs(r.hostTurns) / 1000.0 << " ms\n";
  o << "faults fired: " << r.faultsFired.size() << "\n";
  for (const std::string& f : r.faultsFired) o << "  " << Printable(f) << "\n";
  return o.str();
}

// The same facts as ReportText in JSON. Numbers are written as they are, so firstMismatch stays -1
// when there was none and the vectors appear in decimal rather than hex. Every string goes through
// Json, which escapes each byte.
std::string ReportJson(const SimReport& r) {
  std::ostringstream o;
  o << "{\n";
  o << "  \"sensor\": {\"state\": " << Json(r.sensorState) << ", \"address\": " << Json(Char(r.address))
    << ", \"type\": " << Json(Char(r.sensorType)) << ", \"version\": " << Json(r.firmwareVersion)
    << ", \"calibration\": " << Json(r.calibration) << ", \"calibration2\": " << Json(r.calibration2)
    << ", \"serialNumber\": " << Json(r.serialNumber) << ", \"restarts\": " << r.restarts << "},\n";
  o << "  \"flash\": {\"selfCheck\": " << Json(r.selfCheckGood ? "Code Good" : "Code Corrupt")
    << ", \"selfCheckGood\": " << Bool(r.selfCheckGood) << ", \"programSum\": " << r.programSum
    << ", \"resetVector\": " << r.resetVector << ", \"vectors\": [";
  // A separator is written before every element except the first, so no trailing comma appears.
  for (std::size_t k = 0; k < r.vectors.size(); ++k) o << (k ? ", " : "") << r.vectors[k];
  o << "], \"imageGiven\": " << Bool(r.imageGiven)
    << ", \"matchesImage\": " << Bool(r.flashMatchesImage) << ", \"imageBytesCompared\": " << r.imageBytesCompared
    << ", \"imageMismatches\": " << r.imageMismatches << ", \"firstMismatch\": " << r.firstMismatch
    << ", \"mainSegmentsErased\": " << r.mainSegmentsErased << ", \"infoSegmentsErased\": " << r.infoSegmentsErased
    << ", \"bytesProgrammed\": " << r.bytesProgrammed << ", \"corruptedBytes\": " << r.corruptedBytes << "},\n";
  o << "  \"line\": {\"commMode\": " << Json(r.commMode) << ", \"hostCloses\": " << r.hostCloses
    << ", \"hangUps\": " << r.hangUps << ", \"deaf\": " << Bool(r.lineDeaf) << ",\n";
  o << "    \"host\": {\"bytes\": " << r.hostBytes << ", \"deviceCommands\": " << r.hostDeviceCommands
    << ", \"sdi12Commands\": " << r.hostSdi12Commands << ", \"loaderFrames\": " << r.hostLoaderFrames
    << ", \"controlBytes\": " << r.hostControlBytes << ", \"wakes\": " << r.wakes
    << ", \"damaged\": " << r.hostBytesDamaged << "},\n";
  o << "    \"device\": {\"bytes\": " << r.deviceBytes << ", \"answers\": " << r.deviceAnswers
    << ", \"refusals\": " << r.refusals << ", \"badFrames\": " << r.badFrames
    << ", \"timeUs\": " << r.deviceTimeUs << ", \"damaged\": " << r.deviceBytesDamaged << "},\n";
  o << "    \"hostTurnaround\": {\"count\": " << r.hostTurns.size() << ", \"medianUs\": " << MedianTurnUs(r.hostTurns)
    << ", \"worstUs\": " << WorstTurnUs(r.hostTurns) << "}},\n";
  o << "  \"faultsFired\": [";
  for (std::size_t i = 0; i < r.faultsFired.size(); ++i) o << (i ? ", " : "") << Json(r.faultsFired[i]);
  o << "],\n";
  // The transcript may not hold every exchange; this flag says whether entries were cut off.
  o << "  \"transcriptTruncated\": " << Bool(r.transcriptTruncated) << ",\n";
  o << "  \"transcript\": [";
  for (std::size_t i = 0; i < r.transcript.size(); ++i) {
    const TranscriptEntry& e = r.transcript[i];
    o << (i ? ",\n    " : "\n    ") << "{\"from\": " << Json(e.from) << ", \"channel\": " << Json(e.channel)
      << ", \"text\": " << Json(e.text) << "}";
  }
  // An empty transcript closes as "[]" on the same line; otherwise the closing bracket gets a line
  // of its own after the last entry.
  o << (r.transcript.empty() ? "]\n" : "\n  ]\n");
  o << "}\n";
  return o.str();
}

}  // namespace zorvsim
