// What the line and the chosen faults do to the bytes on their way: a
// hang-up or a deaf line at a chosen point, silence, refusals, damaged
// commands and answers, byte errors at a rate.
#include <algorithm>
#include <random>
#include <string>

#include "SimCore.h"

namespace zorvsim {

// Begin returns at most one decision per call: the phase hang-up comes first and fires only once,
// and only after its phase has been reached and when deafOnly is false. Otherwise the first rule
// that passes every test wins and the loop stops. With deafOnly set, only Deaf and DeafAfter rules
// are looked at.
SimCore::Decision SimCore::Begin(Channel channel, const std::string& text, bool deafOnly) {
  Decision d;
  if (!deafOnly && options_.hangUpAt != Phase::None && !phaseHangUpFired_ && reached_[static_cast<int>(options_.hangUpAt)]) {
    phaseHangUpFired_ = true;
    hangUpRequested_ = true;
    d.hangUp = true;
    faultsFired_.push_back(std::string("hangup:") + PhaseName(options_.hangUpAt));
    Trace(std::string("fault: hang-up at ") + PhaseName(options_.hangUpAt));
    return d;
  }
  for (RuleState& r : rules_) {
    const bool deafRule = r.rule.action == FaultAction::Deaf || r.rule.action == FaultAction::DeafAfter;
    if (deafOnly && !deafRule) continue;
    if (r.rule.channel != Channel::Any && r.rule.channel != channel) continue;
    // This is a prefix match, so a rule for "W" matches any text that starts with W.
    if (text.compare(0, r.rule.command.size(), r.rule.command) != 0) continue;
    // A rule can wait until this session has programmed at least programmedFrom bytes.
    if (sessionProgrammed_ < r.programmedFrom) continue;
    // Matches are counted before skip is checked. With skip 2 and times 1, the first two matches
    // are passed over, the third fires, and the fourth is held back because fired has reached
    // times. A negative times has no limit.
    ++r.matches;
    if (r.matches <= r.rule.skip) continue;
    if (r.rule.times >= 0 && r.fired >= r.rule.times) continue;
    if (r.rule.rate < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(rng_) >= r.rule.rate) continue;
    ++r.fired;
    d.fault = true;
    d.action = r.rule.action;
    faultsFired_.push_back(std::string(FaultActionName(r.rule.action)) + ":" + ChannelName(channel) + ":" +
                           TranscriptText(text));
    Trace(std::string("fault: ") + FaultActionName(r.rule.action) + " " + TranscriptText(text));
    // A Deaf rule is not reported as a fault: it marks the command lost, so Receive drops it, and
    // the line goes deaf at once.
    if (r.rule.action == FaultAction::Deaf) {
      d.fault = false;
      d.lost = true;
      GoDeaf();
    } else if (r.rule.action == FaultAction::DeafAfter) {
      // Carried out as if nothing happened; HostByte drops its answer.
      d.fault = false;
      deafAfterPending_ = true;
      // The current output length is recorded so that GoDeaf can cut away only the answer written
      // after this point.
      deafMark_ = output_.size();
    }
    break;
  }
  return d;
}

// Corrupt damages the command text and still carries it out. Garble leaves the command alone so
// that the caller can damage the answer instead.
SimCore::Handling SimCore::Receive(Channel channel, std::string* command, std::size_t damageSpan) {
  const Decision d = Begin(channel, *command);
  if (d.hangUp || d.lost) return Handling::Drop;
  if (!d.fault) return Handling::CarryOut;
  switch (d.action) {
    case FaultAction::Silence:
      return Handling::Drop;
    case FaultAction::Refuse:
      ++refusals_;
      return Handling::Refuse;
    case FaultAction::Corrupt:
      *command = Damaged(*command, damageSpan);
      return Handling::CarryOut;
    case FaultAction::Garble:
      return Handling::Garble;
    default:
      return Handling::CarryOut;
  }
}

// When a DeafAfter is pending, everything written since deafMark_ is removed and taken off
// deviceAnswers_. For example, with a mark of 10 and an output of 14 bytes, 4 bytes are dropped.
void SimCore::GoDeaf() {
  if (deafAfterPending_) {
    deafAfterPending_ = false;
    if (output_.size() > deafMark_) {
      deviceAnswers_ -= static_cast<std::uint32_t>(output_.size() - deafMark_);
      output_.resize(deafMark_);
      Note("device", "line", "deaf: the answer is lost");
    }
  }
  deaf_ = true;
  Note("device", "line", "deaf until the port is closed");
  Trace("line: deaf until the port is closed");
}

// One of bits 0 to 6 is flipped in one byte among the first span bytes, so bit 7 stays as it was.
// An empty text or a span of 0 comes back unchanged, and a span longer than the text is cut to its
// length.
std::string SimCore::Damage(std::string text, std::size_t span) {
  if (text.empty() || span == 0) return text;
  span = std::min(span, text.size());
  const std::size_t at = std::uniform_int_distribution<std::size_t>(0, span - 1)(rng_);
  const int bit = std::uniform_int_distribution<int>(0, 6)(rng_);
  text[at] = static_cast<char>(text[at] ^ (1 << bit));
  return text;
}

std::string SimCore::Damaged(const std::string& command, std::size_t span) {
  std::string damaged = Damage(command, span);
  Note("device", "line", kReceivedAs + damaged);
  return damaged;
}

// Line noise draws from lineRng_ and not from rng_, so rule draws and byte errors come from
// separate streams. Each damaged byte has one bit flipped and adds one to *damaged.
unsigned char SimCore::Noise(unsigned char byte, std::uint64_t* damaged) {
  if (options_.byteErrorRate <= 0.0) return byte;
  if (std::uniform_real_distribution<double>(0.0, 1.0)(lineRng_) >= options_.byteErrorRate) return byte;
  const int bit = std::uniform_int_distribution<int>(0, kBitsPerDataByte - 1)(lineRng_);
  ++*damaged;
  return static_cast<unsigned char>(byte ^ (1u << bit));
}

}  // namespace zorvsim
