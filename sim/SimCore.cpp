/*
 * Implements the simulated chain behind the serial line. The constructor checks the options, fills
 * the flash and loads any image and fault rules. HostByte then takes each byte from the computer
 * and routes it by the comm device's mode: to command lines, to SDI-12 commands for the sensor, or
 * on to the sensor's serial line. Answers pass through Emit into output_, where TakeOutput
 * collects them. Note keeps the transcript, and Report copies the sensor state, flash checks and
 * counters into one SimReport.
 */
#include "SimCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "TextEscape.h"

namespace zorvsim {

namespace {

// Gives the model text for the "I" answer when no model is set in the options; any type not listed
// gets "ZSENS".
const char* ModelForType(char type) {
  switch (type) {
    case 'u': return "Z9DG";
    case 'z': return "Q7A";
    case 'x': return "Q7B";
    case 'w': return "QP4";
    case 'v': return "QP5";
    case 'y': return "HX-1";
    case 'l': return "HX-4";
    case 't': return "LQ3";
    case '}': return "QR-11";
    case 127: return "QR-12";
    default: return "ZSENS";
  }
}

// Cuts or pads with spaces to exactly width characters, so the "I" answer keeps fixed columns:
// "ZORVANE" at 8 becomes "ZORVANE " and "Z9DG" at 6 becomes "Z9DG  ".
std::string Fit(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The cast to unsigned char keeps std::isalnum defined for bytes above 127.
bool ValidAddress(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Longer texts keep their first 48 characters and end in the full length: a 100-character text
// becomes 48 characters plus "...(100)".
std::string TranscriptText(const std::string& text) {
  if (text.size() <= kTranscriptTextLimit) return text;
  char tail[32];
  std::snprintf(tail, sizeof tail, "...(%zu)", text.size());
  return text.substr(0, kTranscriptTextLimit) + tail;
}

// Each failed check overwrites error_, so only the last problem found is reported. The three
// sensor texts are cut to 255 characters, the same limit the store commands enforce.
SimCore::SimCore(const SimOptions& options)
    : options_(options),
      mode_(options.commStartMode),
      state_(SensorState::Firmware),
      address_(options.address),
      type_(options.sensorType),
      version_(options.sensorVersion),
      calibration_(options.calibration.substr(0, kSensorTextLimit)),
      calibration2_(options.calibration2.substr(0, kSensorTextLimit)),
      serialNumber_(options.serialNumber.substr(0, kSensorTextLimit)),
      rng_(options.seed) {
  // Seeding from both the seed and kLineNoiseStream lets the line noise draw independently of rng_
  // while the whole run stays repeatable from one seed.
  std::seed_seq lineSeed{options.seed, kLineNoiseStream};
  lineRng_.seed(lineSeed);
  // The test is written as a negated range so that a NaN rate fails it too.
  if (!(options.byteErrorRate >= 0.0 && options.byteErrorRate <= 1.0)) error_ = "the byte error rate is a chance from 0 to 1";
  if (!ValidAddress(address_)) error_ = "the SDI-12 address must be a letter or a digit";
  if (version_.size() != 3 || options.newVersion.size() != 3) error_ = "sensor versions have three characters";
  if (options.baud == 0) error_ = "the baud rate must not be 0";
  if (options.midUploadBytes == 0) error_ = "mid-upload bytes must not be 0";
  if (options.programMsPerFrame > kProgramMsPerFrameMax) error_ = "the programming time per frame is at most 60000 ms";

  // The factory firmware goes in first and the image file is laid over it, so any addresses the
  // file leaves out keep factory contents.
  if (!options.flashImagePath.empty()) {
    SimImage start;
    std::string why;
    if (!LoadTiTextFile(options.flashImagePath, &start, &why)) error_ = "flash image: " + why;
    FillFactoryFirmware(flash_, options.flashSeed);
    PutImage(flash_, start);
  } else {
    FillFactoryFirmware(flash_, options.flashSeed);
  }
  // Erases main memory below the loader area and the top segment with the vectors, but leaves the
  // loader area and information memory as they were.
  if (options.blankFlash) {
    for (std::uint32_t a = kMainStart; a < kLoaderAreaStart; ++a) flash_.Put(a, kErased);
    for (std::uint32_t a = kTopSegmentStart; a < kMemorySize; ++a) flash_.Put(a, kErased);
  }
  // A file path wins over image text. imageGiven_ is set even when loading fails, and Report also
  // requires a non-empty image before it compares flash.
  if (!options.imagePath.empty()) {
    std::string why;
    if (!LoadTiTextFile(options.imagePath, &image_, &why)) error_ = "image: " + why;
    imageGiven_ = true;
  } else if (!options.imageText.empty()) {
    std::string why;
    // Vector words are optional, but if any are given there must be exactly 16; an empty list is
    // passed on as nullptr.
    if (!options.imageVectors.empty() && options.imageVectors.size() != kVectorWords) {
      error_ = "an image needs 16 vector words";
    } else if (!ParseImageText(options.imageText, options.imageVectors.empty() ? nullptr : options.imageVectors.data(),
                               &image_, &why)) {
      error_ = "image text: " + why;
    }
    imageGiven_ = true;
  }
  for (const FaultRule& r : options.faults) {
    RuleState state{r, 0, 0, r.programmedBytes};
    if (r.programmedShare > 0.0) {
      const std::uint32_t imageBytes = imageGiven_ ? image_.definedBytes : 0;
      if (imageBytes == 0) error_ = "a fault at a share of the upload needs an image";
      // A share becomes a byte count of the image's defined bytes, rounded up: a share of 0.5 with
      // 1001 defined bytes fires from byte 501.
      state.programmedFrom = static_cast<std::uint64_t>(std::ceil(r.programmedShare * imageBytes));
    }
    rules_.push_back(state);
  }
  if (options.sensorStart != SensorState::Firmware) EnterLoader(options.sensorStart);
}

// ---------------------------------------------------------------------------
// Bytes from the computer

void SimCore::HostByte(unsigned char byte) {
  // The count is taken before the noise, so it includes bytes the noise later damages.
  ++hostBytes_;
  byte = Noise(byte, &hostBytesDamaged_);
  // With the comm device silent or the line deaf, the byte is used up unseen, but the hang-up
  // checks below still run.
  if (!options_.commSilent && !deaf_) {
    const char c = static_cast<char>(byte);
    // The three control bytes switch mode from any mode, transparent included, so they never reach
    // the sensor. The byte is checked after the noise, so a damaged byte can create or destroy a
    // mode switch.
    if (c == kCtrlSdi12 || c == kCtrlTransparent || c == kCtrlCommand) {
      ++hostControlBytes_;
      Note("host", "control", std::string(1, c));
      // A deaf fault may claim the control byte, and then the mode stays unchanged. Otherwise any
      // half-received command or line is thrown away.
      if (!Begin(Channel::Control, std::string(1, c), true).lost) {
        mode_ = c == kCtrlSdi12 ? CommMode::Sdi12 : c == kCtrlTransparent ? CommMode::Transparent : CommMode::Command;
        line_.clear();
        lineOverflow_ = false;
        sdi_.clear();
        Trace(std::string("comm device: ") + CommModeName(mode_) + " mode");
      }
    } else {
      switch (mode_) {
        case CommMode::Command:
          if (c == '\r') {
            std::string line = std::move(line_);
            line_.clear();
            // An overlong line is replaced by 257 '?' characters, which match no command, so
            // DeviceAnswer refuses it.
            if (lineOverflow_) line.assign(kCommandLineLimit + 1, '?');
            lineOverflow_ = false;
            CommandLine(std::move(line));
          } else if (c != '\n') {
            if (line_.size() < kCommandLineLimit) line_ += c;
            else lineOverflow_ = true;
          }
          break;
        case CommMode::Sdi12:
          if (c == kSdi12Wake) {
            ++wakes_;
            Note("host", "control", "|");
            Begin(Channel::Control, "|", true);
            // The wake is noted and offered to the deaf faults but never reaches the sensor as a
            // command.
            sdi_.clear();  // a break ends whatever was under way
          } else if (c == '!') {
            // The '!' stays in the command, because SensorAnswer requires it as the last
            // character.
            sdi_ += c;
            std::string command = std::move(sdi_);
            sdi_.clear();
            Sdi12Command(std::move(command));
          } else if (c != '\r' && c != '\n') {
            if (sdi_.size() < kSdi12CommandLimit) sdi_ += c;
            else sdi_.clear();
          }
          break;
        case CommMode::Transparent:
          SensorSerialByte(byte);
          break;
      }
    }
  }
  // Runs only after the byte has been handled, so a command that triggers a pending deaf fault is
  // still carried out first.
  if (deafAfterPending_) GoDeaf();
  // Fires at most once per SimCore, because bytesHangUpFired_ is never reset here. The request
  // waits until TakeHangUpRequest picks it up.
  if (options_.hangUpAfterBytes > 0 && !bytesHangUpFired_ && hostBytes_ >= options_.hangUpAfterBytes) {
    bytesHangUpFired_ = true;
    hangUpRequested_ = true;
    faultsFired_.push_back("hangup:after-bytes");
    Trace("fault: hang-up after " + std::to_string(hostBytes_) + " bytes");
  }
}

void SimCore::LineDropped(bool hangUp) {
  // The comm device cannot tell that the computer closed its port, died or
  // lost the cable: it stays in the mode it was last put in. Only what was
  // half received is lost with the line.
  line_.clear();
  lineOverflow_ = false;
  sdi_.clear();
  loaderLine_.clear();
  loaderOverflow_ = false;
  // Answers still queued for the old line are dropped with it.
  output_.clear();
  // A fresh line: whatever made it deaf is over.
  deaf_ = false;
  deafAfterPending_ = false;
  if (hangUp) ++hangUps_;
  else ++hostCloses_;
  Note("device", "line", hangUp ? "hang-up" : "host closed the port");
  Trace(hangUp ? "line: hang-up" : "line: the host closed the port");
}

std::vector<SimCore::OutChunk> SimCore::TakeOutput() {
  std::vector<OutChunk> out;
  // Swapping hands over the queued chunks and leaves output_ empty in one step.
  out.swap(output_);
  return out;
}

// A deaf state already entered stays until LineDropped, and counters and faultsFired_ keep their
// values.
void SimCore::ClearFaults() {
  rules_.clear();
  options_.byteErrorRate = 0.0;
  options_.hangUpAt = Phase::None;
  options_.hangUpAfterBytes = 0;
  Trace("faults cleared");
}

bool SimCore::TakeHangUpRequest() {
  // Read and reset together, so each hang-up request is seen only once.
  const bool r = hangUpRequested_;
  hangUpRequested_ = false;
  return r;
}

// ---------------------------------------------------------------------------
// Comm device

void SimCore::CommandLine(std::string line) {
  ++hostDeviceCommands_;
  // The transcript notes the line as the computer sent it, before any fault rule sees it.
  Note("host", "device", line + "\r");
  const Handling h = Receive(Channel::Device, &line, line.size());
  if (h == Handling::Drop) return;
  if (h == Handling::Refuse) {
    EmitDevice(kRefusal, false);
    return;
  }
  bool refused = false;
  // Garble damages only the answer; the command itself was carried out unchanged.
  const std::string answer = DeviceAnswer(line, &refused);
  if (refused) ++refusals_;
  EmitDevice(answer, h == Handling::Garble);
}

std::string SimCore::DeviceAnswer(const std::string& rawLine, bool* refused) const {
  std::string line = rawLine;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  *refused = false;
  if (line.empty()) return "";
  const CommKind kind = options_.commKind;
  auto refuse = [refused]() {
    *refused = true;
    return std::string(kRefusal);
  };
  // Options can override word and version. Otherwise a Quickhand device answers "get -ver" with
  // "QH 1.23".
  std::string word = options_.commWord;
  std::string version = options_.commVersion;
  if (word.empty()) {
    word = kind == CommKind::Vcd ? "VCD" : kind == CommKind::Quickhand ? "QH" : kind == CommKind::OldTr7 ? "TR7"
                                                                                                         : kDefaultOtherWord;
  }
  if (version.empty()) {
    version = kind == CommKind::Vcd         ? kDefaultVcdVersion
              : kind == CommKind::Quickhand ? kDefaultQuickhandVersion
              : kind == CommKind::OldTr7    ? kDefaultOldTr7Version
                                            : kDefaultOtherVersion;
  }
  if (line == "get -ver") {
    if (kind == CommKind::OldTr7) return refuse();  // old firmware knows only "show"
    return word + " " + version;
  }
  if (line == "get -batt") {
    // A negative battery value stands for a device without this command.
    if (options_.battery < 0) return refuse();
    return std::to_string(options_.battery);
  }
  if (line == "get -hver") {
    if (kind != CommKind::Quickhand) return refuse();
    return options_.hardwareRevision;
  }
  if (line == "show") {
    if (kind != CommKind::OldTr7) return refuse();
    return "ID: TR7SIM\rVersion: " + version + "\rRadio: 0\rWake: 60\rResets: 3";
  }
  return refuse();
}

void SimCore::EmitDevice(const std::string& text, bool garble) {
  // Each answer is framed by carriage returns and ends with the prompt: "85" goes out as
  // "\r85\r>". The damage span stops before the prompt, so it always arrives.
  std::string answer = "\r" + text + "\r" + kPrompt;
  if (garble && answer.size() > 2) answer = Damage(answer, answer.size() - 1);
  Note("device", "device", answer);
  Emit(answer, Us(kCommAnswerUs));
}

// ---------------------------------------------------------------------------
// Sensor on the SDI-12 pass-through

void SimCore::Sdi12Command(std::string command) {
  ++hostSdi12Commands_;
  Note("host", "sdi12", command);
  // The "!" that ends the command is never the damaged character.
  const Handling h = Receive(Channel::Sdi12, &command, command.size() - 1);
  if (h == Handling::Drop) return;
  std::string answer;
  bool enterLoader = false;
  if (h == Handling::Refuse) {
    answer = std::string(1, address_) + kRefusal + kSdi12LineEnd;
  } else {
    if (!SensorAnswer(command, &answer, &enterLoader)) {
      Trace("sensor: no answer to " + command);
      return;
    }
    // Damage keeps off the last two characters, the SDI-12 line end.
    if (h == Handling::Garble && answer.size() > 2) answer = Damage(answer, answer.size() - 2);
  }
  Note("device", "sdi12", answer);
  // The bus time counts the command and the answer at 1200 baud: "0I!" with a 22-byte answer gives
  // 12000 + 25 × 8333 = 220325 µs, used only when paced.
  const auto busBytes = static_cast<std::uint32_t>(command.size() + answer.size());
  Emit(answer, Us(kSdi12TurnaroundUs + busBytes * kSdi12ByteUs));
  // The loader is entered only after the answer to "B" is queued, so that answer still goes out.
  if (enterLoader) EnterLoader(SensorState::LoaderWaiting);
}

bool SimCore::SensorAnswer(const std::string& command, std::string* answer, bool* enterLoader) {
  // Returning false means the sensor stays silent, which includes when it is not running its
  // firmware or the address does not match; '?' reaches any address.
  if (options_.sensorSilent || state_ != SensorState::Firmware) return false;
  if (command.size() < 2 || command.back() != '!') return false;
  const char to = command[0];
  if (to != '?' && to != address_) return false;
  const std::string body = command.substr(1, command.size() - 2);
  const std::string me(1, address_);
  const std::string end = kSdi12LineEnd;
  auto value = [&](const std::string& v) {
    *answer = me + v + end;
    return true;
  };
  auto store = [&](std::string* field, const std::string& v) {
    if (v.empty() || v.size() > kSensorTextLimit) return value(kRefusal);
    *field = v;
    return value(kSdi12Ok);
  };
  if (body.empty()) return value("");
  if (body == "I") {
    const std::string model = options_.model.empty() ? ModelForType(type_) : options_.model;
    // With the defaults at address '0' the answer is "013ZORVANE Z9DG  390\r\n".
    return value(std::string(kSdi12Version) + Fit(options_.vendor, kVendorWidth) + Fit(model, kModelWidth) + version_);
  }
  if (body.size() == 2 && body[0] == 'A') {
    // An invalid new address gets no answer. A valid one answers with the new address only.
    if (!ValidAddress(body[1])) return false;
    address_ = body[1];
    *answer = std::string(1, address_) + end;
    return true;
  }
  if (body == "X4") return value(calibration_);
  // rfind(x, 0) == 0 tests for a prefix, so the exact reads must come before their prefix stores,
  // and the refusal for missing serial-number support comes before both. A store with empty text,
  // as in "0X5!", answers "0ERROR".
  if (body.rfind("X5", 0) == 0) return store(&calibration_, body.substr(2));
  if (body == "Xa") return value(calibration2_);
  if (body.rfind("Xb", 0) == 0) return store(&calibration2_, body.substr(2));
  if (body.rfind("X#", 0) == 0 && options_.noSerialNumberSupport) return value(kRefusal);
  if (body == "X#") return value(serialNumber_);
  if (body.rfind("X#", 0) == 0) return store(&serialNumber_, body.substr(2));
  if (body == "X8") return value(std::string(1, type_));
  if (body.rfind("X9", 0) == 0) {
    std::string t = body.substr(2);
    // One optional space is allowed, then exactly one character from 33 to 127.
    if (!t.empty() && t[0] == ' ') t.erase(0, 1);
    if (t.size() != 1 || static_cast<unsigned char>(t[0]) < 33 || static_cast<unsigned char>(t[0]) > 127) {
      return value(kRefusal);
    }
    type_ = t[0];
    return value(kSdi12Ok);
  }
  if (body == "B") {
    // With the loader enabled, the answer is just the address and line end; the switch happens in
    // Sdi12Command.
    if (options_.noLoader) return value(kNoLoaderText);
    *enterLoader = true;
    return value("");
  }
  if (body == "post") {
    const bool good = flash_.SelfCheckGood();
    // Asking for the self-check while the new firmware is running marks the phase before the
    // settings are restored.
    if (newFirmware_) reached_[static_cast<int>(Phase::BeforeRestore)] = true;
    return value(good ? kCodeGood : kCodeCorrupt);
  }
  return false;  // sensors keep quiet about commands they do not know
}

// Only the three known segments have an effect: the settings segment resets address, type and
// serial number, and each calibration segment clears its text.
void SimCore::ResetInfoSegment(std::uint32_t segment) {
  // The new firmware finds its settings gone and starts with its defaults.
  if (segment == kInfoSettingsSegment) {
    address_ = kDefaultAddress;
    type_ = options_.sensorType;
    serialNumber_.clear();
  } else if (segment == kInfoCalibrationSegment) {
    calibration_.clear();
  } else if (segment == kInfoCalibration2Segment) {
    calibration2_.clear();
  }
}

// ---------------------------------------------------------------------------
// Output and bookkeeping

void SimCore::Emit(const std::string& bytes, std::uint32_t delayUs) {
  // Empty output is neither counted nor queued. deviceTimeUs_ adds up the delays, which stay 0
  // unless the line is paced.
  if (bytes.empty()) return;
  ++deviceAnswers_;
  deviceTimeUs_ += delayUs;
  // The transcript holds what the device sent; the line may spoil it on the way.
  std::string sent = bytes;
  for (char& c : sent) c = static_cast<char>(Noise(static_cast<unsigned char>(c), &deviceBytesDamaged_));
  output_.push_back({std::move(sent), delayUs});
}

void SimCore::Note(const char* from, const char* channel, const std::string& text) {
  // Once the limit is reached, later entries are neither stored nor traced; only the truncation
  // flag records them.
  if (transcript_.size() >= kTranscriptLimit) {
    transcriptTruncated_ = true;
    return;
  }
  transcript_.push_back({from, channel, TranscriptText(text)});
  if (options_.trace) options_.trace(std::string(from) + " " + channel + ": " + zorv::Printable(TranscriptText(text)));
}

void SimCore::Trace(const std::string& what) const {
  if (options_.trace) options_.trace(what);
}

SimReport SimCore::Report() const {
  SimReport r;
  r.sensorState = SensorStateName(state_);
  r.address = address_;
  r.sensorType = type_;
  r.firmwareVersion = version_;
  r.calibration = calibration_;
  r.calibration2 = calibration2_;
  r.serialNumber = serialNumber_;
  r.restarts = restarts_;
  r.selfCheckGood = flash_.SelfCheckGood();
  r.programSum = flash_.ProgramSum();
  r.resetVector = flash_.Word(kResetVector);
  for (std::uint32_t k = 0; k < kVectorWords; ++k) r.vectors.push_back(flash_.Word(kVectorStart + 2 * k));
  // flashMatchesImage also requires at least one byte compared, so an image without bytes that
  // match flash never counts as a match.
  r.imageGiven = imageGiven_ && !image_.Empty();
  if (r.imageGiven) {
    const ImageComparison c = CompareFlash(flash_, image_);
    r.imageBytesCompared = c.compared;
    r.imageMismatches = c.mismatches;
    r.firstMismatch = c.firstMismatch;
    r.flashMatchesImage = c.mismatches == 0 && c.compared > 0;
  }
  r.mainSegmentsErased = mainSegmentsErased_;
  r.infoSegmentsErased = infoSegmentsErased_;
  r.bytesProgrammed = flash_.ProgrammedBytes();
  r.corruptedBytes = flash_.CorruptedBytes();
  r.hostBytesDamaged = hostBytesDamaged_;
  r.deviceBytesDamaged = deviceBytesDamaged_;
  r.commMode = CommModeName(mode_);
  r.hostBytes = hostBytes_;
  r.deviceBytes = deviceBytes_;
  r.hostDeviceCommands = hostDeviceCommands_;
  r.hostSdi12Commands = hostSdi12Commands_;
  r.hostLoaderFrames = hostLoaderFrames_;
  r.hostControlBytes = hostControlBytes_;
  r.wakes = wakes_;
  r.deviceAnswers = deviceAnswers_;
  r.refusals = refusals_;
  r.badFrames = badFrames_;
  r.deviceTimeUs = deviceTimeUs_;
  r.hostTurns = hostTurns_;
  r.hostCloses = hostCloses_;
  r.hangUps = hangUps_;
  r.lineDeaf = deaf_;
  r.faultsFired = faultsFired_;
  r.transcript = transcript_;
  r.transcriptTruncated = transcriptTruncated_;
  return r;
}

}  // namespace zorvsim
