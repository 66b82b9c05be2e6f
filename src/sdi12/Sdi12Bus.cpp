// The SDI-12 layer's side of the bus: a command written through the comm
// device's pass-through, the bus woken and a silent sensor recovered, the
// answer line read back.
#include <cstring>

#include "CommDevice.h"
#include "LineExchange.h"
#include "Sdi12Answers.h"
#include "Sdi12Sensor.h"
#include "SerialPort.h"

namespace zorv {

using namespace sdi12;

Sdi12Sensor::Sdi12Sensor(LogFile* log, CommDevice& link, SensorSettings& settings)
    : log_(log), device_(link), held_(settings) {}

Sdi12Sensor::Sdi12Sensor(LogFile* log, SensorSettings& settings) : log_(log), held_(settings) {}

ResultCode Sdi12Sensor::WriteText(const char* text) {
  if (!device_) return kErrMissingArgument;
  std::uint32_t written = 0;
  return device_->get().Port().Write(text, static_cast<std::uint32_t>(std::strlen(text)), &written);
}

// A command's attempts on the bus: the bus woken before every other attempt
// (the first included), what was sent and heard logged, and after silence
// the bus asked whether anyone is there at all.
class Sdi12Sensor::BusRules final : public ExchangeRules {
 public:
  explicit BusRules(Sdi12Sensor& sdi) : sdi_(sdi) {}

  void BeforeAttempt(std::uint32_t attempt) override {
    if (attempt % 2 != 0) return;
    sdi_.WriteText(kSDIWake);
    DelayMs(kSDIWakeDelayMs);
    sdi_.device_->get().Port().Purge(PurgeScope::kReceiveQueue);
    sdi_.answerBuffer_[0] = '\0';
  }
  void AfterWrite(const char* command) override {
    LogMessage(sdi_.log_, kLevel, kModule, "SDISendCommand sent \"%s\"", command);
  }
  Next AfterSilence(std::uint32_t attempt, std::uint32_t* received, ResultCode* result) override {
    if (attempt == kSDISilentMarkAttempt) *result = kErrLastAttemptSilent;
    if (sdi_.AskTheBus(received) != 0) return Next::kAskAgain;
    *result = kErrNoAnswer;
    return Next::kDone;
  }
  Next AfterAnswer(const char*, const char* answer, ResultCode* result) override {
    LogMessage(sdi_.log_, kLevel, kModule, "SDISendCommand recieved \"%s\"", answer);
    *result = kResultOK;
    return Next::kDone;
  }

 private:
  Sdi12Sensor& sdi_;
};

ResultCode Sdi12Sensor::SendCommand(const char* command, char* answer, std::uint32_t* capacity,
                                     std::uint32_t* elapsedMs) {
  Question question;
  question.command = command;
  question.awaited = kSDIAnswerEnd;
  question.waitMs = answerTimeoutMs_;
  question.attempts = attempts_;
  if (!device_ || !command) question.invalid = kErrMissingArgument;
  BusRules rules(*this);
  LineExchange exchange(device_ ? &device_->get().Port() : nullptr, answerBuffer_.data(), kSDIAnswerReadMax,
                        SerialPort::ExchangeNote{log_, kLevel, kModule, "SDISendCommand"});
  return exchange.Ask(question, rules, answer, capacity, elapsedMs);
}

std::uint32_t Sdi12Sensor::AskTheBus(std::uint32_t* lastRead) {
  // Silence. A sensor that misses its wake-up answers nothing; asking the
  // bus "?!" tells a sleeping sensor from a comm device that is gone.
  char* const buffer = answerBuffer_.data();
  for (std::uint32_t i = 0; i < kSDIRecoveryWakes; ++i) {
    WriteText(kSDIWake);
    DelayMs(kSDIRecoveryWakeDelayMs);
  }
  device_->get().Port().Purge(PurgeScope::kReceiveQueue);
  buffer[0] = '\0';
  WriteText(kSDIAttention);
  device_->get().Port().WaitFor(kSDIRecoveryWaitMs, kSDIAnswerEnd);
  std::uint32_t got = 0;
  device_->get().Port().Read(buffer, kSDIAnswerReadMax, &got);
  if (got > kSDIAnswerReadMax) got = kSDIAnswerReadMax;
  *lastRead = got;
  buffer[got] = '\0';
  return got;
}

ResultCode Sdi12Sensor::Ask(const char* command, char* answer, std::uint32_t capacity, const char* failFormat) {
  std::uint32_t size = capacity;
  const ResultCode r = SendCommand(command, answer, &size, nullptr);
  if (r < 0) LogMessage(log_, kLevel, kModule, failFormat, r);
  return r;
}

ResultCode Sdi12Sensor::AskValue(const char* command, char* answer, std::uint32_t capacity, const char* failFormat) {
  const ResultCode r = Ask(command, answer, capacity, failFormat);
  if (r < 0 || !IsRefusal(answer)) return r;
  LogMessage(log_, kLevel, kModule, failFormat, kErrSDIRefused);
  return kErrSDIRefused;
}

}  // namespace zorv
