// One question over the serial port, asked again until an attempt gives an
// answer: the frame every text command of the comm device and of the sensor
// behind it shares. The layers differ only in what they do around an attempt
// (purge, wake the bus, ask the bus after silence) and in what an answer
// means (a refusal is worth another try to the comm device); they say so in
// their ExchangeRules, and LineExchange runs the attempts, times them and
// copies the answer out.
#pragma once

#include <cstdint>

#include "ResultCodes.h"
#include "SerialPort.h"

namespace zorv {

// What one layer makes of the attempts of a question.
class ExchangeRules {
 public:
  enum class Next { kDone, kAskAgain };

  // Before attempt number `attempt` (0 first) goes out.
  virtual void BeforeAttempt(std::uint32_t attempt) = 0;
  // Once the command is out, before the wait for its answer.
  virtual void AfterWrite(const char* command) { (void)command; }
  // The attempt heard nothing. *result is what the question gives when it
  // ends here or its attempts run out; *received may be set to what the
  // layer heard instead.
  virtual Next AfterSilence(std::uint32_t attempt, std::uint32_t* received, ResultCode* result) = 0;
  // The attempt heard `answer` (zero-terminated). *result as above.
  virtual Next AfterAnswer(const char* command, const char* answer, ResultCode* result) = 0;
  // Every attempt was made: the question's result from the last one's.
  virtual ResultCode AfterAttempts(ResultCode result) { return result; }

 protected:
  ~ExchangeRules() = default;
};

struct Question {
  const char* command = nullptr;  // zero-terminated, sent as it is
  char awaited = 0;               // the character that ends an answer
  std::uint32_t waitMs = 0;       // per attempt
  std::uint32_t attempts = 0;
  // Negative: the caller's arguments were unusable; the question gives this
  // code at once and sends nothing.
  ResultCode invalid = kResultOK;
};

class LineExchange {
 public:
  // buffer holds readMax + 1 characters and keeps the last answer heard;
  // note says where failures of the line and cut answers are logged. port
  // may be null only for a question that is invalid.
  LineExchange(SerialPort* port, char* buffer, std::uint32_t readMax, const SerialPort::ExchangeNote& note)
      : port_(port), buffer_(buffer), readMax_(readMax), note_(note) {}

  // Asks under the layer's rules. The characters of the answer (>= 1), or a
  // negative code. answer/size may be null: on return *size holds the length
  // copied into answer (zero-terminated, cut to *size - 1), 0 on failure.
  // *elapsedMs, when given, is always set.
  ResultCode Ask(const Question& question, ExchangeRules& rules, char* answer, std::uint32_t* size,
                 std::uint32_t* elapsedMs);

 private:
  ResultCode Attempts(const Question& question, ExchangeRules& rules, std::uint32_t* received);
  void Deliver(const char* command, std::uint32_t received, char* answer, std::uint32_t* size) const;

  SerialPort* port_;
  char* buffer_;
  std::uint32_t readMax_;
  SerialPort::ExchangeNote note_;
};

}  // namespace zorv
