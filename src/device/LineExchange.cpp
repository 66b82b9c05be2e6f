/*
 * Runs one text question over the serial port for a layer. Ask times it and turns an invalid
 * question away at once. Attempts makes each attempt through the port and lets the layer's
 * ExchangeRules decide after each one whether to stop. Deliver copies the last answer out of the
 * shared buffer.
 */
#include "LineExchange.h"

#include <algorithm>
#include <cstring>

namespace zorv {

ResultCode LineExchange::Ask(const Question& question, ExchangeRules& rules, char* answer, std::uint32_t* size,
                             std::uint32_t* elapsedMs) {
  const std::uint32_t start = NowMs();
  std::uint32_t received = 0;
  // An invalid question skips Attempts entirely, so port_ is never used and may be null.
  const ResultCode result = question.invalid < 0 ? question.invalid : Attempts(question, rules, &received);
  // Set before the result is judged, so a failure also reports how long it took.
  if (elapsedMs) *elapsedMs = NowMs() - start;
  if (result < 0) {
    if (answer && size && *size > 0) answer[0] = '\0';
    if (size) *size = 0;
    return result;
  }
  Deliver(question.command, received, answer, size);
  return static_cast<ResultCode>(received);
}

ResultCode LineExchange::Attempts(const Question& question, ExchangeRules& rules, std::uint32_t* received) {
  const char* const command = question.command;
  const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(command));
  ResultCode result = kResultOK;
  for (std::uint32_t attempt = 0; attempt < question.attempts; ++attempt) {
    rules.BeforeAttempt(attempt);
    std::uint32_t got = 0;
    const ResultCode rc = port_->Exchange(command, length, question.waitMs, question.awaited, buffer_, readMax_,
                                            &got, note_, [&rules, command] { rules.AfterWrite(command); });
    // A failure of the line ends the question at once: no rule sees it and AfterAttempts is not
    // called.
    if (rc < 0) return rc;
    *received = got;
    const ExchangeRules::Next next =
        got == 0 ? rules.AfterSilence(attempt, received, &result) : rules.AfterAnswer(command, buffer_, &result);
    if (next == ExchangeRules::Next::kDone) return result;
  }
  // With zero attempts this receives kResultOK and received stays 0.
  return rules.AfterAttempts(result);
}

void LineExchange::Deliver(const char* command, std::uint32_t received, char* answer, std::uint32_t* size) const {
  if (!answer || !size || *size == 0) {
    if (size) *size = 0;
    return;
  }
  const std::uint32_t textLength = static_cast<std::uint32_t>(strnlen(buffer_, received));
  // The copy stops at the first zero within received and leaves room for the terminator, so copied
  // < received catches an embedded zero as well as a cut.
  const std::uint32_t copied = std::min(textLength, *size - 1);
  std::memcpy(answer, buffer_, copied);
  answer[copied] = '\0';
  *size = copied;
  // Both layers log a cut answer under the command layer's name.
  if (copied < received) {
    LogMessage(note_.log, note_.level, note_.tag, "DeviceCommand got %d more bytes than expected (%s)",
               static_cast<int>(received - copied), command);
  }
}

}  // namespace zorv
