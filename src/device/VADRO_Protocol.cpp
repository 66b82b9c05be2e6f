/*
 * Drives a device over a direct serial link with text commands. ConnectDevice opens the port and
 * calls DeviceLogin, which identifies the device through VerCommand. DeviceSettings repeats that
 * identification on request and logs in again when the device falls silent. Every command goes
 * through DeviceCommand, which purges, writes, waits for the awaited character and reads into
 * answerBuffer, for up to triesInForce attempts. What VerCommand and ParseShowCommand learn is
 * kept in settings, which ClearIdentity wipes on connect and on disconnect.
 */
#include "VADRO_Protocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "DeviceAnswers.h"

using namespace zorv;

namespace {

constexpr const char* kVerCommandText = "get -ver\r";
constexpr const char* kShowCommandText = "show\r";
constexpr const char* kReloginTag = "******";

// fieldSize must be at least 1; the text is cut to fieldSize - 1 characters and always terminated.
void CopyText(char* field, std::size_t fieldSize, const char* text, std::size_t length) {
  const std::size_t n = std::min(length, fieldSize - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

VADRO_Protocol::VADRO_Protocol(ZorvLog* log) : ZorvSerial(log) {
  options.serialTries = kDefaultSerialTries;
  options.radioTries = kDefaultRadioTries;
  answerBuffer = new (std::nothrow) char[kAnswerBufferSize];
  if (answerBuffer) answerBuffer[0] = '\0';
  readBuffer = new (std::nothrow) char[kSerialReadBufferSize];
  if (readBuffer) readBuffer[0] = '\0';
  gReadBuffer = readBuffer;
  ownsReadBuffer = false;
}

VADRO_Protocol::~VADRO_Protocol() {
  if (IsConnected()) {
    options.keepPortOpen = 0;
    DisconnectDevice(0);
  }
  // Cleared only while it still points at this object's buffer, so a buffer installed by another
  // object is left alone.
  if (gReadBuffer == readBuffer) gReadBuffer = nullptr;
  delete[] answerBuffer;
  delete[] readBuffer;
  answerBuffer = nullptr;
  readBuffer = nullptr;
}

void VADRO_Protocol::ClearIdentity() {
  settings = SettingsRecord{};
  resets = 0;
}

// Mode 0 copies the options in force into *given; any other mode checks *given and installs it.
ResultCode VADRO_Protocol::ConfigureLink(LinkOptions* given, int mode) {
  if (!given) return kErrMissingArgument;
  if (mode == 0) {
    *given = options;
    return kResultOK;
  }
  // The check runs before zero tries are replaced, so 0 always passes and means the default; the
  // defaults are written back into *given as well.
  if (given->serialTries > kMaxTries || given->radioTries > kMaxTries || given->traceMode < 0 ||
      given->traceMode > kMaxTraceMode || given->extraWaitMs > kMaxExtraWaitMs) {
    return kErrArgumentRange;
  }
  if (given->serialTries == 0) given->serialTries = kDefaultSerialTries;
  if (given->radioTries == 0) given->radioTries = kDefaultRadioTries;
  options = *given;
  triesInForce = options.serialTries;
  return kResultOK;
}

ResultCode VADRO_Protocol::DeviceCommand(const char* command, char awaited, std::uint32_t msTimeout, char* answer,
                                         std::uint32_t* answerSize, std::uint32_t* elapsedMs) {
  const std::uint32_t start = NowMs();
  ResultCode result = kResultOK;
  std::uint32_t received = 0;

  if (!command || command[0] == '\0' || !answerBuffer) {
    // A null answerBuffer takes precedence over a bad command: kErrOutOfMemory is reported even
    // when command is also missing.
    result = answerBuffer ? kErrMissingArgument : kErrOutOfMemory;
  } else if (awaited <= 0) {
    // The wait searches a zero-terminated text: a zero or 8-bit character
    // could never (or would always) be found.
    result = kErrArgumentRange;
  } else {
    const std::uint32_t commandLength = static_cast<std::uint32_t>(std::strlen(command));
    std::uint32_t attempts = 0;
    std::uint32_t silent = 0;
    while (attempts < triesInForce) {
      ++attempts;
      ZSPurge(kPurgeReceiveQueue);
      answerBuffer[0] = '\0';
      received = 0;

      ResultCode rc = ZSWrite(command, commandLength, nullptr);
      if (rc < 0) {
        LogMessage(log, kLogDetail, PortName(), "DeviceCommand got unexpected response (%d) from ZCommWrite", rc);
        result = rc;
        break;
      }
      rc = ZSWait(msTimeout + options.extraWaitMs, awaited);
      if (rc < 0) {
        LogMessage(log, kLogDetail, PortName(), "DeviceCommand got unexpected response (%d) from ZCommWait", rc);
        result = rc;
        break;
      }
      std::uint32_t got = 0;
      rc = ZSRead(answerBuffer, kExchangeReadCapacity, &got);
      if (rc < 0) {
        LogMessage(log, kLogDetail, PortName(), "DeviceCommand got unexpected response (%d) from ZCommRead", rc);
        result = rc;
        break;
      }
      if (got == 0) {
        ++silent;
        DelayMs(kSilentAttemptPauseMs);
        result = kErrLastAttemptSilent;
        continue;
      }
      received = got;
      answerBuffer[got] = '\0';
      // An answer that contains the command's own text ends all attempts at once.
      if (std::strstr(answerBuffer, command) != nullptr) {
        LogMessage(log, kLogError, PortName(),
                   "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
        result = kErrEchoedCommand;
        break;
      }
      // A refusal is tried again; if the last attempt is also refused, the command fails with
      // kErrRefused and nothing is copied out.
      if (std::strstr(answerBuffer, "ERROR") || std::strchr(answerBuffer, '?') ||
          std::strstr(answerBuffer, "Unsupported")) {
        result = kErrRefused;
        continue;
      }
      result = kResultOK;
      break;
    }
    // This applies only when every attempt was silent. With 3 tries, silent, refused, silent gives
    // kErrLastAttemptSilent, while three silent attempts give kErrNoAnswer. With triesInForce 0 no
    // attempt runs, and the result is also kErrNoAnswer.
    if (silent == triesInForce) result = kErrNoAnswer;
  }

  if (elapsedMs) *elapsedMs = NowMs() - start;
  if (result < 0) {
    if (answer && answerSize && *answerSize > 0) answer[0] = '\0';
    if (answerSize) *answerSize = 0;
    return result;
  }

  if (answer && answerSize && *answerSize > 0) {
    const std::uint32_t textLength = static_cast<std::uint32_t>(strnlen(answerBuffer, received));
    // At most *answerSize - 1 characters are copied, up to the first zero within received; copied
    // < received logs an embedded zero as well as a cut.
    const std::uint32_t copied = std::min(textLength, *answerSize - 1);
    std::memcpy(answer, answerBuffer, copied);
    answer[copied] = '\0';
    *answerSize = copied;
    if (copied < received) {
      LogMessage(log, kLogDetail, PortName(), "DeviceCommand got %d more bytes than expected (%s)",
                 static_cast<int>(received - copied), command);
    }
  } else if (answerSize) {
    *answerSize = 0;
  }
  // Checked after the copy: an answer starting with "\r\r>" still reaches the caller's buffer, but
  // the command reports kErrEmptyAnswer.
  if (std::strncmp(answerBuffer, "\r\r>", 3) == 0) {
    LogMessage(log, kLogDetail, PortName(), "DeviceCommand: device returned empty answer");
    return kErrEmptyAnswer;
  }
  return static_cast<ResultCode>(received);
}

ResultCode VADRO_Protocol::ConnectDevice(LinkRecord* record) {
  if (!record) return kErrMissingArgument;
  if (!answerBuffer) return kErrOutOfMemory;
  // Identity is wiped before the record is checked, so even a refused record forgets the last
  // device.
  ClearIdentity();

  // Only a serial link goes on. kLinkNone is a range error, the listed radio kinds are
  // unsupported, and any other kind counts as a missing argument.
  switch (record->linkKind) {
    case kLinkSerial:
      triesInForce = options.serialTries;
      break;
    case kLinkNone:
      return kErrArgumentRange;
    case 20:
    case kLinkRadioTolerated:  // radio links: nothing here can log in over one
    case 40:
    case 100:
    case 110:
    case 120:
      return kErrLinkNotSupported;
    default:
      return kErrMissingArgument;
  }
  if (record->baudIndex == kBaudIndexDefault) record->baudIndex = kBaudIndex9600;

  // A port that is already open is reused as it stands; only a closed one is opened at kLinkBaud.
  if (!IsConnected()) {
    const ResultCode rc = ZSOpen(record->portName, kLinkBaud);
    if (rc < 0) {
      // A port opened but left half-configured must not stay held.
      ZSClose();
      return rc;
    }
  }
  link = *record;
  link.portName[kLinkPortNameField - 1] = '\0';
  link.deviceName[kLinkDeviceNameField - 1] = '\0';

  const ResultCode rc = DeviceLogin(link.deviceName, &record->baudIndex);
  // DeviceLogin reports its baud index through the caller's record, and link takes it from there
  // whether or not the login worked.
  link.baudIndex = record->baudIndex;
  if (rc < 0) {
    ZSClose();
    link.linkKind = kLinkNone;
  }
  return rc;
}

ResultCode VADRO_Protocol::DeviceLogin(const char* deviceName, std::int8_t* baudIndex) {
  if (!deviceName || !baudIndex) return kErrMissingArgument;
  if (baudRate != kLinkBaud) {
    const ResultCode rc = ZSHostBaud(kLinkBaud);
    if (rc < 0) {
      LogMessage(log, kLogDetail, PortName(), "DeviceLogin: host reports it can't change baud (error %d)", rc);
      return kErrNotListening;
    }
  }
  // skipShow 1 lets an old TR7 be recognised without its show listing; DeviceSettings fetches the
  // listing later, because VerCommand goes straight to ParseShowCommand once the type is known.
  const ResultCode rc = VerCommand(1);
  // Only a positive result counts as a login; kErrNoAnswer becomes kErrNotListening, and any other
  // code passes through unchanged.
  if (rc > 0) {
    *baudIndex = kBaudIndex9600;
    LogMessage(log, kLogDetail, PortName(), "DeviceLogin communicating with a device running %s at %d baud",
               settings.versionText, static_cast<int>(baudRate));
    return kResultOK;
  }
  if (rc == kErrNoAnswer) {
    LogMessage(log, kLogDetail, PortName(), "DeviceLogin: nothing is listening over the serial port");
    return kErrNotListening;
  }
  LogMessage(log, kLogDetail, PortName(), "DeviceLogin failed with error %d", rc);
  return rc;
}

ResultCode VADRO_Protocol::DeviceSettings(SettingsRecord* buffer, std::uint32_t* mask, int mode) {
  if (!buffer || !mask) return kErrMissingArgument;
  if (mode != kSettingsGet && mode != kSettingsPut) return kErrArgumentRange;

  const std::uint32_t maskGiven = *mask;
  std::uint32_t requested = maskGiven;
  std::uint32_t obtained = 0;
  ResultCode result = kResultOK;
  ResultCode lastOutcome = 0;
  std::uint32_t relogins = 0;
  bool remembered = false;
  std::uint32_t rememberedRequested = 0;
  ResultCode rememberedResult = kResultOK;
  // The version is requested whenever it is not yet known, even if the caller's mask leaves it
  // out.
  if (settings.versionNumber == 0) requested |= kSetTypeVersion;
  else obtained |= kSetTypeVersion;

  // Each turn first judges the previous pass's outcome, then runs at most one identification pass.
  // The first turn always takes the else branch, because lastOutcome starts at 0, so a remembered
  // state exists before any re-login.
  for (;;) {
    if (lastOutcome == kErrEchoedCommand) {
      result = kErrEchoedCommand;
      break;
    }
    // Any failed pass marks the result kErrIdentification and pauses; a successful re-login below
    // restores the result remembered before that pass.
    if (lastOutcome < 0) {
      result = kErrIdentification;
      DelayMs(kSettingsRetryPauseMs);
    }
    if (lastOutcome == kErrNoAnswer) {
      // Re-logins are bounded by triesInForce. With 2 tries, the sequence no answer, re-login, no
      // answer, re-login, no answer ends with kErrNoAnswer.
      if (relogins >= triesInForce) {
        result = kErrNoAnswer;
        break;
      }
      ++relogins;
      const ResultCode rc = DeviceLogin(link.deviceName, &link.baudIndex);
      // After a new login, the failed pass is repeated with the bits requested before it. A login
      // that fails in any other way leaves requested unchanged and still counts as a re-login.
      if (rc > 0) {
        LogMessage(log, kLogDetail, kReloginTag, "DeviceSettings re-connected to device");
        requested = rememberedRequested;
        result = rememberedResult;
      } else if (rc == kErrNotListening) {
        result = kErrNoAnswer;
        break;
      }
    } else {
      // Stops when nothing is left to ask or when a pass left requested unchanged, so a pass that
      // clears no bit cannot repeat for ever.
      if (requested == 0 || (remembered && requested == rememberedRequested)) break;
      remembered = true;
      rememberedRequested = requested;
      rememberedResult = result;
      relogins = 0;
    }

    // One pass of the identification.
    if (requested & kSetTypeVersion) {
      // An identification already complete for new firmware counts as success without asking the
      // device.
      const bool complete =
          settings.typeCode != kLoggerNone && settings.newFirmware && settings.versionText[0] && settings.versionNumber;
      const ResultCode outcome = complete ? kResultOK : VerCommand(0);
      if (settings.newFirmware) {
        requested &= ~kSetTypeVersion;
        if (outcome > 0) obtained |= kSetTypeVersion;
      } else {
        if (outcome == kErrLinkNotSupported) {
          LogMessage(log, kLogDetail, PortName(), "DeviceSettings: old Memvault model 007 not supported");
          // Returns before *mask and *buffer are written.
          return kErrLinkNotSupported;
        }
        requested &= ~kShowRemoves;
        if (outcome > 0) obtained |= kShowObtains;
      }
      lastOutcome = outcome;
    } else {
      // When the version is not requested, no pass runs; the next turn then finds requested
      // unchanged and stops.
      lastOutcome = 0;
    }
  }

  // A call that asked for something, hit no error and obtained nothing reports kErrNoSettings.
  if (obtained == 0 && result == kResultOK && maskGiven != 0) result = kErrNoSettings;
  *mask = obtained;
  settings.present |= obtained;
  *buffer = settings;
  return result;
}

ResultCode VADRO_Protocol::DisconnectDevice(int /*flag: a direct serial link has nothing to log out of*/) {
  if (!IsConnected()) return kResultNothing;
  ClearIdentity();
  ZSClose();
  link.linkKind = kLinkNone;
  LogMessage(log, kLogDetail, PortName(), "DisconnectDevice successful");
  return kResultOK;
}

ResultCode VADRO_Protocol::VerCommand(int skipShow) {
  // A device already known as an old-firmware TR7 is not asked its version again; its show listing
  // is read instead.
  if (settings.typeCode == kLoggerTR7 && !settings.newFirmware) return ParseShowCommand();

  const std::uint32_t start = NowMs();
  const std::uint32_t timeLimit = kVerTimeLimitMs;
  ResultCode result = kResultOK;
  std::uint32_t blankAnswers = 0;
  std::uint32_t pass = 0;
  bool identified = false;
  char answer[kVerAnswerSize];

  for (; pass < triesInForce + kVerExtraPasses; ++pass) {
    std::uint32_t size = sizeof answer;
    std::uint32_t elapsed = 0;
    const ResultCode rc = DeviceCommand(kVerCommandText, kPrompt, timeLimit, answer, &size, &elapsed);

    // With a single try per command, silence costs only this pass. With more tries, DeviceCommand
    // has already retried, and silence ends the search further down.
    if (triesInForce == 1 && rc == kErrNoAnswer) {
      result = kErrNoAnswer;
      continue;
    }
    // A first character followed by the prompt is treated as an echo.
    if (answer[0] != '\0' && answer[1] == kPrompt) {
      result = kErrEchoedCommand;
      continue;
    }
    if (std::strcmp(answer, "\r") == 0 || std::strcmp(answer, ">") == 0) {
      result = kErrNotUnderstood;
      if (++blankAnswers >= kVerMaxBlankAnswers) break;
      DelayMs(timeLimit);
      // The count starts again with this pass as its first: a blank answer
      // buys the device a fresh round of passes, not one more besides.
      pass = 0;
      continue;
    }
    // A refused command arrives here with an empty answer, because DeviceCommand clears it on
    // every negative result, so only the rc == kErrRefused test below acts on it.
    if (rc > 0 || rc == kErrRefused) {
      if (std::strchr(answer, '.')) {
        const char* line = answer;
        while (*line == '\r') ++line;
        const char* end = std::strchr(line, '\r');
        if (!end) {
          DelayMs(kVerRetryPauseMs);
          continue;
        }
        CopyText(settings.versionText, sizeof settings.versionText, line, static_cast<std::size_t>(end - line));
        char word[kVerTypeWordMax + 1];
        std::int32_t version = 0;
        if (ScanVersionLine(settings.versionText, word, &version) < 3) {
          result = kErrNotUnderstood;
          DelayMs(kVerRetryPauseMs);
          continue;
        }
        settings.versionNumber = version;
        settings.newFirmware = 1;
        settings.typeCode = LoggerTypeOfWord(word);
        result = kResultOK;
        identified = true;
        LogMessage(log, kLogDetail, PortName(), "VerCommand found \"%s\" ver %d (%d ms)", settings.versionText,
                   settings.versionNumber, static_cast<int>(elapsed));
        break;
      }
      if (std::strchr(answer, '+')) {
        const char* p = answer;
        while (*p == '\r') ++p;
        // A '+' followed by at least three more characters means the loader is active; a shorter
        // mark changes nothing and the device is asked again.
        if (p[0] == '+' && strnlen(p, 4) == 4) {
          result = kErrLoaderActive;
          break;
        }
        continue;
      }
      if (std::strchr(answer, '$')) {
        // A '$' answer that arrives while the result still reads kErrLoaderWaiting from an earlier
        // one stops the search.
        if (result == kErrLoaderWaiting) break;
        result = kErrLoaderWaiting;
        DelayMs(kLoaderWaitingPauseMs);
        continue;
      }
      if (rc == kErrRefused) {
        // A first refusal is retried as not understood. A refusal after any other result
        // identifies an old-firmware TR7; for example, two refusals in a row.
        if (result == kResultOK) {
          result = kErrNotUnderstood;
          DelayMs(kVerRetryPauseMs);
          continue;
        }
        settings.newFirmware = 0;
        settings.typeCode = kLoggerTR7;
        LogMessage(log, kLogDetail, PortName(), "VerCommand found Tr7 with old firmware (%d ms)",
                   static_cast<int>(NowMs() - start));
        if (!skipShow) ParseShowCommand();
        result = kResultOK;
        identified = true;
        break;
      }
      result = kErrNotUnderstood;
      LogMessage(log, kLogDetail, PortName(), "VerCommand couldn't deciper \"%s\" (%d ms)", answer,
                 static_cast<int>(elapsed));
      continue;
    }
    if (rc == kErrNoAnswer) {
      result = kErrNoAnswer;
      break;
    }
    result = rc;
  }

  // Passes can run out on answers that change nothing (a version line
  // without its line end, a short '+' mark) while the result still reads
  // success: the device was not identified all the same.
  if (result == kResultOK && !identified) result = kErrNotUnderstood;
  // A failure wipes the version fields, so DeviceSettings finds the identification incomplete and
  // asks again.
  if (result < 0) {
    LogMessage(log, kLogError, PortName(), "VerCommand failed with error %d (%d ms)", result,
               static_cast<int>(NowMs() - start));
    settings.newFirmware = 0;
    settings.typeCode = kLoggerNone;
    settings.versionText[0] = '\0';
    settings.versionNumber = 0;
  }
  return result;
}

ResultCode VADRO_Protocol::ParseShowCommand() {
  if (settings.typeCode != kLoggerTR7 || settings.newFirmware) {
    LogMessage(log, kLogError, PortName(), "ParseShowCommand doesn't work with devices running \"new\" firmware.");
    return kErrArgumentRange;
  }
  char answer[kShowAnswerSize];
  std::uint32_t size = sizeof answer;
  std::uint32_t elapsed = 0;
  const ResultCode rc = DeviceCommand(kShowCommandText, kPrompt, kShowTimeLimitMs, answer, &size, &elapsed);
  int errors = 0;

  if (rc > 0) {
    const ResultCode read = ParseShowText(answer, &settings, &resets);
    if (read == kErrLinkNotSupported) return kErrLinkNotSupported;
    errors = read;
  }

  // The serial number is cleared on every path past this point, success included.
  settings.serialNumber[0] = '\0';
  if (rc < 0 || errors != 0) {
    LogMessage(log, kLogError, PortName(), "ParseShowCommand failed with errors %d and %d (%d ms)", rc, errors,
               static_cast<int>(elapsed));
    settings.deviceName[0] = '\0';
    settings.versionText[0] = '\0';
    settings.versionNumber = -1;
    settings.wakeInterval = -1;
    settings.radioMode = 0;
    return kErrNotUnderstood;
  }
  LogMessage(log, kLogError, PortName(), "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)", settings.deviceName,
             settings.versionText, settings.radioMode, settings.wakeInterval, resets, static_cast<int>(elapsed));
  return kResultOK;
}
