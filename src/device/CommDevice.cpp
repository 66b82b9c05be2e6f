/*
 * Drives the comm device's command protocol over the shared serial port. Each command runs through
 * a LineExchange whose CommandRules purge the receive queue before each attempt, ask again after
 * silence or a refusal, and classify answers. Connect opens the port; Identify and ReadVersion
 * then tell a device with new firmware (a version line) from an old TR7 (a refused version
 * command, read with the show command) or a listening loader. DeviceSettings repeats IdentifyPass,
 * logging in again after silence, until nothing is left to request. identity_ holds what was
 * learned and is cleared on every connect and disconnect; triesInForce_ sets the attempt count
 * every command and version pass uses.
 */
#include "CommDevice.h"

#include <algorithm>
#include <cstring>

#include "DeviceAnswers.h"
#include "LineExchange.h"
#include "ProductTypes.h"

namespace zorv {

namespace {

// Used as the log source of the line reporting a successful login again, in place of the port
// name.
constexpr const char* kReloginTag = "******";

// fieldSize must be at least 1; at most fieldSize - 1 bytes are copied and a zero always follows,
// e.g. field 8 and length 12 keep 7 characters.
void CopyText(char* field, std::size_t fieldSize, const char* text, std::size_t length) {
  const std::size_t n = std::min(length, fieldSize - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

// Gives options_ usable tries before any ConfigureLink.
CommDevice::CommDevice(LogFile* log, SerialPort& port) : log_(log), port_(port) {
  options_.serialTries = kDefaultSerialTries;
  options_.radioTries = kDefaultRadioTries;
}

// Releases a connection still up; this needs port_ to outlive this object.
CommDevice::~CommDevice() {
  if (IsConnected()) Disconnect();
}

// resets_ is cleared with the identity because ParseShowText fills both from the same answer.
void CommDevice::ClearIdentity() {
  identity_ = SettingsRecord{};
  resets_ = 0;
}

// kRead copies the options in force; any other access validates and stores. Zero tries are
// replaced by the defaults in *given too, so the caller sees the counts in force, and
// triesInForce_ follows the serial count until Connect sets it again.
ResultCode CommDevice::ConfigureLink(LinkOptions* given, LinkOptionsAccess access) {
  if (!given) return kErrMissingArgument;
  if (access == LinkOptionsAccess::kRead) {
    *given = options_;
    return kResultOK;
  }
  // One value out of range rejects the whole set and leaves options_ as it was.
  if (given->serialTries > kMaxTries || given->radioTries > kMaxTries || given->traceMode < 0 ||
      given->traceMode > kMaxTraceMode || given->extraWaitMs > kMaxExtraWaitMs) {
    return kErrArgumentRange;
  }
  if (given->serialTries == 0) given->serialTries = kDefaultSerialTries;
  if (given->radioTries == 0) given->radioTries = kDefaultRadioTries;
  options_ = *given;
  triesInForce_ = options_.serialTries;
  return kResultOK;
}

// A command's attempts: the receive queue purged before each, a pause after
// silence, another try after a refusal (a garbled command is refused too).
class CommDevice::CommandRules final : public ExchangeRules {
 public:
  explicit CommandRules(CommDevice& link) : link_(link) {}

  // Bytes left from an earlier answer are dropped and answer_ emptied, so classification sees only
  // this attempt's reply.
  void BeforeAttempt(std::uint32_t) override {
    link_.port_.Purge(PurgeScope::kReceiveQueue);
    link_.answer_[0] = '\0';
  }
  Next AfterSilence(std::uint32_t, std::uint32_t*, ResultCode* result) override {
    ++silent_;
    DelayMs(kSilentAttemptPauseMs);
    *result = kErrLastAttemptSilent;
    return Next::kAskAgain;
  }
  // Only a refusal is asked again; an echo or any other answer ends the attempts.
  Next AfterAnswer(const char* command, const char*, ResultCode* result) override {
    *result = link_.ClassifyAnswer(command);
    return *result == kErrRefused ? Next::kAskAgain : Next::kDone;
  }
  // kErrNoAnswer only when the silent count equals triesInForce_, e.g. 3 tries all silent; 2
  // silent then a refusal leave the refusal's code.
  ResultCode AfterAttempts(ResultCode result) override {
    return silent_ == link_.triesInForce_ ? kErrNoAnswer : result;
  }

 private:
  CommDevice& link_;
  std::uint32_t silent_ = 0;
};

// The wait is the caller's limit plus the configured extra wait. An invalid question is handed to
// the exchange rather than returned here.
ResultCode CommDevice::Command(const char* command, char awaited, std::uint32_t msTimeout, char* answer,
                                         std::uint32_t* answerSize, std::uint32_t* elapsedMs) {
  Question question;
  question.command = command;
  question.awaited = awaited;
  question.waitMs = msTimeout + options_.extraWaitMs;
  question.attempts = triesInForce_;
  if (!command || command[0] == '\0') {
    question.invalid = kErrMissingArgument;
  } else if (awaited <= 0) {
    // The wait searches a zero-terminated text: a zero or 8-bit character
    // could never (or would always) be found.
    question.invalid = kErrArgumentRange;
  }
  CommandRules rules(*this);
  LineExchange exchange(&port_, answer_.data(), kExchangeReadCapacity,
                        SerialPort::ExchangeNote{log_, kLogDetail, port_.PortName(), "DeviceCommand"});
  const ResultCode received = exchange.Ask(question, rules, answer, answerSize, elapsedMs);
  // An answer opening with kAnswerEmpty fails even though the exchange itself succeeded.
  if (received >= 0 && std::strncmp(answer_.data(), kAnswerEmpty, std::strlen(kAnswerEmpty)) == 0) {
    LogMessage(log_, kLogDetail, port_.PortName(), "DeviceCommand: device returned empty answer");
    return kErrEmptyAnswer;
  }
  return received;
}

// The echo test runs before the refusal test, so an echoed refusal is reported as an echo and not
// asked again.
ResultCode CommDevice::ClassifyAnswer(const char* command) {
  // Only a line that loops our bytes back (a broken device, an active relay)
  // repeats the command; asking again would hear the same.
  if (std::strstr(answer_.data(), command) != nullptr) {
    LogMessage(log_, kLogError, port_.PortName(),
               "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
    return kErrEchoedCommand;
  }
  // A refusal may be a garbled command: it is worth another try.
  if (std::strstr(answer_.data(), kAnswerRefused) || std::strchr(answer_.data(), kAnswerUnknownCommand) ||
      std::strstr(answer_.data(), kAnswerUnsupported)) {
    return kErrRefused;
  }
  return kResultOK;
}

// The identity is cleared first so nothing of an earlier device survives, even when this connect
// fails.
ResultCode CommDevice::Connect(LinkRecord* record) {
  if (!record) return kErrMissingArgument;
  ClearIdentity();

  // Only serial links can log in; a kind this switch does not list gives kErrMissingArgument.
  switch (record->linkKind) {
    case LinkKind::kSerial:
      triesInForce_ = options_.serialTries;
      break;
    case LinkKind::kNone:
      return kErrArgumentRange;
    case LinkKind::kOther20:
    case LinkKind::kRadio:  // nothing here can log in over a radio link
    case LinkKind::kOther40:
    case LinkKind::kOther100:
    case LinkKind::kOther110:
    case LinkKind::kOther120:
      return kErrLinkNotSupported;
    default:
      return kErrMissingArgument;
  }
  // The caller's record is rewritten, so it shows the baud index actually used.
  if (record->baudIndex == kBaudIndexDefault) record->baudIndex = kBaudIndex9600;

  // When already connected the open port is reused as it is.
  if (!IsConnected()) {
    const ResultCode rc = port_.Open(record->portName, kLinkBaud);
    if (rc < 0) {
      // A port opened but left half-configured must not stay held.
      port_.Close();
      return rc;
    }
  }
  // The copied fields are forced to end in a zero even if the caller's did not.
  linkRecord_ = *record;
  linkRecord_.portName[kLinkPortNameField - 1] = '\0';
  linkRecord_.deviceName[kLinkDeviceNameField - 1] = '\0';

  ResultCode rc = Identify(linkRecord_.deviceName, &record->baudIndex);
  if (rc < 0 && IsConnected()) {
    // A run that died without its clean-up (killed, a flat battery, a crash)
    // left the device passing our bytes on to the sensor or its loader, so
    // the sensor or nobody answered. Every run ends by sending the device
    // back to its own commands; this one does it first and asks again.
    LogMessage(log_, kLogError, port_.PortName(),
               "ConnectDevice: no device answered (%d); sending it back to command mode and asking again", rc);
    SendControl(kControlCommandMode);
    DelayMs(kCommandModeSettleMs);
    rc = Identify(linkRecord_.deviceName, &record->baudIndex);
  }
  // Identify may have changed the caller's baud index; the stored record follows it.
  linkRecord_.baudIndex = record->baudIndex;
  // A failed identification closes the port and marks the link kind none, as Disconnect does.
  if (rc < 0) {
    port_.Close();
    linkRecord_.linkKind = LinkKind::kNone;
  }
  return rc;
}

// The port is forced to the link's baud first; a host that cannot change it is reported as nothing
// listening. kSkip keeps an old TR7 from being asked for its show text here.
ResultCode CommDevice::Identify(const char* deviceName, std::int8_t* baudIndex) {
  if (!deviceName || !baudIndex) return kErrMissingArgument;
  if (port_.BaudRate() != kLinkBaud) {
    const ResultCode rc = port_.SetBaud(kLinkBaud);
    if (rc < 0) {
      LogMessage(log_, kLogDetail, port_.PortName(), "DeviceLogin: host reports it can't change baud (error %d)", rc);
      return kErrNotListening;
    }
  }
  const ResultCode rc = ReadVersion(OldTr7Show::kSkip);
  if (rc > 0) {
    *baudIndex = kBaudIndex9600;
    LogMessage(log_, kLogDetail, port_.PortName(), "DeviceLogin communicating with a device running %s at %d baud",
               identity_.versionText, static_cast<int>(port_.BaudRate()));
    return kResultOK;
  }
  if (rc == kErrNoAnswer) {
    LogMessage(log_, kLogDetail, port_.PortName(), "DeviceLogin: nothing is listening over the serial port");
    return kErrNotListening;
  }
  LogMessage(log_, kLogDetail, port_.PortName(), "DeviceLogin failed with error %d", rc);
  return rc;
}

// Only reads are supported. Type and version are requested when no version number is known yet,
// otherwise counted as obtained without asking.
ResultCode CommDevice::DeviceSettings(SettingsRecord* buffer, std::uint32_t* mask, SettingsAccess access) {
  if (!buffer || !mask) return kErrMissingArgument;
  if (access != SettingsAccess::kGet) return kErrArgumentRange;

  const std::uint32_t maskGiven = *mask;
  std::uint32_t requested = maskGiven;
  std::uint32_t obtained = 0;
  ResultCode result = kResultOK;
  ResultCode lastOutcome = 0;
  std::uint32_t relogins = 0;
  bool remembered = false;
  std::uint32_t rememberedRequested = 0;
  ResultCode rememberedResult = kResultOK;
  if (identity_.versionNumber == 0) requested |= kSetTypeVersion;
  else obtained |= kSetTypeVersion;

  // Each turn looks at the last pass: an echo ends the loop; any failure sets kErrIdentification
  // and pauses; after silence it logs in again, up to triesInForce_ times, restoring the request
  // and result remembered before.
  for (;;) {
    if (lastOutcome == kErrEchoedCommand) {
      result = kErrEchoedCommand;
      break;
    }
    if (lastOutcome < 0) {
      result = kErrIdentification;
      DelayMs(kSettingsRetryPauseMs);
    }
    if (lastOutcome == kErrNoAnswer) {
      if (relogins >= triesInForce_) {
        result = kErrNoAnswer;
        break;
      }
      ++relogins;
      const ResultCode rc = Identify(linkRecord_.deviceName, &linkRecord_.baudIndex);
      if (rc > 0) {
        LogMessage(log_, kLogDetail, kReloginTag, "DeviceSettings re-connected to device");
        requested = rememberedRequested;
        result = rememberedResult;
      } else if (rc == kErrNotListening) {
        result = kErrNoAnswer;
        break;
      }
    } else {
      // Ends when nothing is left to request or a pass left the request unchanged, which would
      // only repeat; e.g. a request of type and version alone, cleared by a new-firmware pass,
      // ends on the next turn.
      if (requested == 0 || (remembered && requested == rememberedRequested)) break;
      remembered = true;
      rememberedRequested = requested;
      rememberedResult = result;
      relogins = 0;
    }

    bool unsupported = false;
    lastOutcome = IdentifyPass(&requested, &obtained, &unsupported);
    // An unsupported old model ends the call at once, without filling *buffer or *mask.
    if (unsupported) return kErrLinkNotSupported;
  }

  // Something asked, nothing obtained and no failure noted gives kErrNoSettings. present
  // accumulates across calls.
  if (obtained == 0 && result == kResultOK && maskGiven != 0) result = kErrNoSettings;
  *mask = obtained;
  identity_.present |= obtained;
  *buffer = identity_;
  return result;
}

// A zero return, when type and version are not requested, is not a failure to the loop. A complete
// identity is not read again.
ResultCode CommDevice::IdentifyPass(std::uint32_t* requested, std::uint32_t* obtained, bool* unsupported) {
  if (!(*requested & kSetTypeVersion)) return 0;
  const bool complete =
      identity_.typeCode != kLoggerNone && identity_.newFirmware && identity_.versionText[0] && identity_.versionNumber;
  const ResultCode outcome = complete ? kResultOK : ReadVersion(OldTr7Show::kRead);
  // With new firmware only the type and version bit is cleared; old firmware clears and credits
  // the bits its show text covers.
  if (identity_.newFirmware) {
    *requested &= ~kSetTypeVersion;
    if (outcome > 0) *obtained |= kSetTypeVersion;
  } else {
    if (outcome == kErrLinkNotSupported) {
      LogMessage(log_, kLogDetail, port_.PortName(), "DeviceSettings: old Memvault model 007 not supported");
      *unsupported = true;
      return outcome;
    }
    *requested &= ~kShowRemoves;
    if (outcome > 0) *obtained |= kShowObtains;
  }
  return outcome;
}

ResultCode CommDevice::Disconnect() {
  // kResultNothing when there is nothing to release.
  if (!IsConnected()) return kResultNothing;
  ClearIdentity();
  port_.Close();
  linkRecord_.linkKind = LinkKind::kNone;
  LogMessage(log_, kLogDetail, port_.PortName(), "DisconnectDevice successful");
  return kResultOK;
}

// The count written is not checked.
void CommDevice::SendControl(char byte) {
  std::uint32_t written = 0;
  port_.Write(&byte, 1, &written);
}

ResultCode CommDevice::ReadVersion(OldTr7Show show) {
  // An identified old TR7 has no version command; its show text is read instead.
  if (identity_.typeCode == kLoggerTR7 && !identity_.newFirmware) return ParseShowCommand();

  VerState state;
  state.start = NowMs();
  state.show = show;
  std::uint32_t blankAnswers = 0;
  std::uint32_t pass = 0;
  char answer[kVerAnswerSize];

  // Passes run up to triesInForce_ plus kVerExtraPasses; kVerMaxBlankAnswers blank answers end
  // them regardless.
  for (; pass < triesInForce_ + kVerExtraPasses; ++pass) {
    std::uint32_t size = sizeof answer;
    std::uint32_t elapsed = 0;
    const ResultCode rc = Command(kCmdGetVersion, kPrompt, kVerTimeLimitMs, answer, &size, &elapsed);
    const VerNext next = ClassifyVerAnswer(answer, rc, elapsed, &state);
    if (next == VerNext::kStop) break;
    if (next == VerNext::kBlank) {
      if (++blankAnswers >= kVerMaxBlankAnswers) break;
      DelayMs(kVerTimeLimitMs);
      // The count starts again with this pass as its first: a blank answer
      // buys the device a fresh round of passes, not one more besides.
      pass = 0;
    }
  }

  ResultCode result = state.result;
  // Passes can run out on answers that change nothing (a version line
  // without its line end, a short '+' mark) while the result still reads
  // success: the device was not identified all the same.
  if (result == kResultOK && !state.identified) result = kErrNotUnderstood;
  // A failure wipes the identity so IdentifyPass finds it incomplete and reads it again.
  if (result < 0) {
    LogMessage(log_, kLogError, port_.PortName(), "VerCommand failed with error %d (%d ms)", result,
               static_cast<int>(NowMs() - state.start));
    identity_.newFirmware = 0;
    identity_.typeCode = kLoggerNone;
    identity_.versionText[0] = '\0';
    identity_.versionNumber = 0;
  }
  return result;
}

CommDevice::VerNext CommDevice::ClassifyVerAnswer(const char* answer, ResultCode rc, std::uint32_t elapsed,
                                                          VerState* state) {
  // With a single try a silent command does not end the passes; with more tries Command already
  // spent them all, so silence stops at once further down.
  if (triesInForce_ == 1 && rc == kErrNoAnswer) {
    state->result = kErrNoAnswer;
    return VerNext::kAskAgain;
  }
  // A second character that is the prompt means the line repeated our own command.
  if (answer[0] != '\0' && answer[1] == kPrompt) {
    state->result = kErrEchoedCommand;
    return VerNext::kAskAgain;
  }
  if (std::strcmp(answer, "\r") == 0 || std::strcmp(answer, ">") == 0) {
    state->result = kErrNotUnderstood;
    return VerNext::kBlank;
  }
  if (rc == kErrNoAnswer) {
    state->result = kErrNoAnswer;
    return VerNext::kStop;
  }
  // Any other failure, zero included, is kept as the result and asked again.
  if (rc <= 0 && rc != kErrRefused) {
    state->result = rc;
    return VerNext::kAskAgain;
  }
  if (std::strchr(answer, '.')) return TakeVersionLine(answer, elapsed, state);
  // After leading CRs, a '+' starting at least four characters means the loader is active; a
  // shorter mark changes nothing.
  if (std::strchr(answer, '+')) {
    const char* p = answer;
    while (*p == '\r') ++p;
    if (p[0] == '+' && strnlen(p, 4) == 4) {
      state->result = kErrLoaderActive;
      return VerNext::kStop;
    }
    return VerNext::kAskAgain;
  }
  // The first '$' pauses and asks again; a second one in a row stops with kErrLoaderWaiting.
  if (std::strchr(answer, '$')) {
    if (state->result == kErrLoaderWaiting) return VerNext::kStop;
    state->result = kErrLoaderWaiting;
    DelayMs(kLoaderWaitingPauseMs);
    return VerNext::kAskAgain;
  }
  // A refusal while the result still reads kResultOK is asked once more as not understood; a
  // refusal after any other result names the device an old-firmware TR7.
  if (rc == kErrRefused) {
    if (state->result == kResultOK) {
      state->result = kErrNotUnderstood;
      DelayMs(kVerRetryPauseMs);
      return VerNext::kAskAgain;
    }
    identity_.newFirmware = 0;
    identity_.typeCode = kLoggerTR7;
    LogMessage(log_, kLogDetail, port_.PortName(), "VerCommand found Tr7 with old firmware (%d ms)",
               static_cast<int>(NowMs() - state->start));
    if (state->show == OldTr7Show::kRead) ParseShowCommand();
    state->result = kResultOK;
    state->identified = true;
    return VerNext::kStop;
  }
  state->result = kErrNotUnderstood;
  LogMessage(log_, kLogDetail, port_.PortName(), "VerCommand couldn't deciper \"%s\" (%d ms)", answer,
             static_cast<int>(elapsed));
  return VerNext::kAskAgain;
}

// Leading CRs are skipped and the line must end in a CR; without one the passes continue. The
// version text is cut to its field before parsing, and the type comes from the parsed word.
CommDevice::VerNext CommDevice::TakeVersionLine(const char* answer, std::uint32_t elapsed, VerState* state) {
  const char* line = answer;
  while (*line == '\r') ++line;
  const char* end = std::strchr(line, '\r');
  if (!end) {
    DelayMs(kVerRetryPauseMs);
    return VerNext::kAskAgain;
  }
  CopyText(identity_.versionText, sizeof identity_.versionText, line, static_cast<std::size_t>(end - line));
  VersionLine parsed;
  if (ParseVersionLine(identity_.versionText, &parsed) < 0) {
    state->result = kErrNotUnderstood;
    DelayMs(kVerRetryPauseMs);
    return VerNext::kAskAgain;
  }
  identity_.versionNumber = parsed.version;
  identity_.newFirmware = 1;
  identity_.typeCode = LoggerTypeOfWord(parsed.word);
  state->result = kResultOK;
  state->identified = true;
  LogMessage(log_, kLogDetail, port_.PortName(), "VerCommand found \"%s\" ver %d (%d ms)", identity_.versionText,
             identity_.versionNumber, static_cast<int>(elapsed));
  return VerNext::kStop;
}

ResultCode CommDevice::ParseShowCommand() {
  // Only an identified old-firmware TR7 has show text.
  if (identity_.typeCode != kLoggerTR7 || identity_.newFirmware) {
    LogMessage(log_, kLogError, port_.PortName(), "ParseShowCommand doesn't work with devices running \"new\" firmware.");
    return kErrArgumentRange;
  }
  char answer[kShowAnswerSize];
  std::uint32_t size = sizeof answer;
  std::uint32_t elapsed = 0;
  const ResultCode rc = Command(kCmdShow, kPrompt, kShowTimeLimitMs, answer, &size, &elapsed);
  int errors = 0;

  if (rc > 0) {
    const ResultCode read = ParseShowText(answer, &identity_, &resets_);
    // Passed up so DeviceSettings can give up on this model at once.
    if (read == kErrLinkNotSupported) return kErrLinkNotSupported;
    errors = read;
  }

  // The serial number is cleared whether or not the read succeeded.
  identity_.serialNumber[0] = '\0';
  // A failed command or any parse error replaces the fields the show text fills with empty or -1
  // values.
  if (rc < 0 || errors != 0) {
    LogMessage(log_, kLogError, port_.PortName(), "ParseShowCommand failed with errors %d and %d (%d ms)", rc, errors,
               static_cast<int>(elapsed));
    identity_.deviceName[0] = '\0';
    identity_.versionText[0] = '\0';
    identity_.versionNumber = -1;
    identity_.wakeInterval = -1;
    identity_.radioMode = 0;
    return kErrNotUnderstood;
  }
  LogMessage(log_, kLogError, port_.PortName(), "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)", identity_.deviceName,
             identity_.versionText, identity_.radioMode, identity_.wakeInterval, resets_, static_cast<int>(elapsed));
  return kResultOK;
}

ResultCode CommDevice::ReadHardwareRevision(char* revision) {
  if (!revision) return kErrMissingArgument;
  *revision = kNoHardwareRevision;
  // One byte more than the size handed to Command, so the answer always ends in a zero.
  char answer[kHardwareRevisionAnswerSize + 1] = {};
  std::uint32_t size = kHardwareRevisionAnswerSize;
  const ResultCode rc =
      Command(kCmdGetHardwareRevision, kPrompt, kHardwareRevisionTimeLimitMs, answer, &size, nullptr);
  if (rc <= 0) return rc;
  // kResultNothing when the answer holds no revision the parser accepts.
  return zorv::ReadHardwareRevision(answer, revision) ? kResultOK : kResultNothing;
}

}  // namespace zorv
