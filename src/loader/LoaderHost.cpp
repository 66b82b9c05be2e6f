/*
 * Builds the sensor loader's framed commands, sends them over the shared serial port and sorts
 * each answer into acknowledgement, refusal or failure, retrying up to tries_ times. On top of
 * that it probes and attaches to the loader, walks the flash erase past the loader area, and walks
 * the image text into "@" address commands and "W" blocks, with PlanUpload repeating that walk
 * without sending anything. connected_ gates every command: TakeLine or Probe sets it and
 * LeaveLine clears it. imageHeld_ is set by Attach and cleared by SendVectors or LeaveLine, and
 * while it is set LoadImage refuses to replace image_.
 */
#include "LoaderHost.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <string>

#include "CarriedImage.h"
#include "Files.h"
#include "HexDigits.h"

namespace zorv {

namespace {

// Four-digit loaders get only the low four of the image's five address digits, so the skip in
// SendFirmware is 5 - 4 = 1.
constexpr std::uint32_t kShortAddressDigits = 4;
constexpr std::size_t kAddressTextSize = 12;  // "%05X" of any 32-bit address and its zero
constexpr std::uint32_t kMsPerSecond = 1000;

// The result is reduced modulo 2^32, so a wrap of the millisecond counter between start and now
// still gives the true span.
std::uint32_t ElapsedSince(std::uint32_t start) { return NowMs() - start; }

// Searches all n bytes, including any zero bytes inside the answer, not just up to the first
// terminator.
bool Contains(const char* bytes, std::uint32_t n, std::string_view what) {
  return std::string_view(bytes, n).find(what) != std::string_view::npos;
}

}  // namespace

LoaderHost::LoaderHost(LogFile* log, SerialPort& port) : log_(log), port_(port) {
  const ResultCode r = LoadCarriedImage(image_, kCarriedImageHeader, kCarriedImageText, kCarriedImageVectors,
                                        kCarriedImageLength, kCarriedImageSum);
  // Only a failure from loading the carried image is kept; any non-negative result becomes 0.
  status_ = r < 0 ? r : 0;
}

// ---------------------------------------------------------------- framing

ResultCode LoaderHost::Command(char command, const char* data, std::uint32_t length, char terminator,
                                   char* answer, std::uint32_t* elapsedMs) {
  // The outputs are reset before any check, so every early return leaves an empty answer and a
  // zero elapsed time.
  if (elapsedMs) *elapsedMs = 0;
  if (answer) answer[0] = '\0';
  if (!connected_) return kErrNoAnswer;
  if (length > kBSLMaxTextData) return kErrArgumentRange;
  if (!answer || !data) return kErrMissingArgument;

  std::uint32_t n = 0;
  commandBuffer_[n++] = command;
  std::memcpy(commandBuffer_.data() + n, data, length);
  n += length;
  // The checksum is the seed plus every frame byte so far, modulo 65535. For "@" with data "1000":
  // 0x40 + 0x31 + 3 * 0x30 + 0x2E = 0x12F, giving the frame "@1000.012F\r".
  std::uint32_t checksum = kBSLChecksumSeed;
  for (std::uint32_t i = 0; i < n; ++i) checksum += static_cast<unsigned char>(commandBuffer_[i]);
  checksum %= kBSLChecksumModulus;
  // With at most 512 data characters the frame needs 1 + 512 + 6 = 519 bytes, which fits the
  // 544-byte buffer, so no space check follows.
  n += static_cast<std::uint32_t>(std::snprintf(commandBuffer_.data() + n, commandBuffer_.size() - n, "%c%04X\r",
                                                kBSLChecksumMark, static_cast<unsigned>(checksum)));
  return Exchange(n, terminator, answer, elapsedMs, false);
}

ResultCode LoaderHost::Command(char command, const std::uint32_t* values, std::uint32_t count, char terminator,
                                   char* answer, std::uint32_t* elapsedMs, bool fiveDigits) {
  if (elapsedMs) *elapsedMs = 0;
  if (answer) answer[0] = '\0';
  if (!connected_) return kErrNoAnswer;
  if (count > kBSLMaxValues) return kErrArgumentRange;
  if (!answer || (!values && count > 0)) return kErrMissingArgument;

  // Unlike the text form, the value form checks the space as it goes, because 128 five-digit
  // values would not fit.
  const std::size_t cap = commandBuffer_.size();
  std::size_t n = 0;
  commandBuffer_[n++] = command;
  for (std::uint32_t i = 0; i < count; ++i) {
    const int w = std::snprintf(commandBuffer_.data() + n, cap - n, fiveDigits ? "%05X" : "%04X",
                                static_cast<unsigned>(values[i]));
    // Five-digit values beyond about a hundred do not fit the buffer.
    if (w < 0 || n + static_cast<std::size_t>(w) >= cap) return kErrArgumentRange;
    n += static_cast<std::size_t>(w);
  }
  std::uint32_t checksum = kBSLChecksumSeed;
  for (std::size_t i = 0; i < n; ++i) checksum += static_cast<unsigned char>(commandBuffer_[i]);
  checksum %= kBSLChecksumModulus;
  const int w = std::snprintf(commandBuffer_.data() + n, cap - n, "%c%04X\r", kBSLChecksumMark,
                              static_cast<unsigned>(checksum));
  // The check also keeps one byte free, so snprintf is never cut short and the frame never fills
  // the buffer.
  if (w < 0 || n + static_cast<std::size_t>(w) >= cap) return kErrArgumentRange;
  n += static_cast<std::size_t>(w);
  return Exchange(static_cast<std::uint32_t>(n), terminator, answer, elapsedMs, true);
}

ResultCode LoaderHost::Exchange(std::uint32_t frameLength, char terminator, char* answer, std::uint32_t* elapsedMs,
                                 bool valueForm) {
  const std::uint32_t start = NowMs();
  // Bytes left from an earlier exchange are dropped first, so they cannot be read as this
  // command's answer.
  port_.Purge(PurgeScope::kReceiveQueue);

  std::uint32_t got = 0;
  const ResultCode r = port_.Exchange(commandBuffer_.data(), frameLength, kBSLAnswerWaitMs, terminator, answer,
                                  kBSLAnswerReadMax, &got, SerialPort::ExchangeNote{log_, kLogError, kBSLModule, "BSLCommand"});
  // kept holds only the port's failure, or kErrNoAnswer when nothing arrived. ClassifyAnswer uses
  // it only when the answer itself says nothing it recognises.
  ResultCode kept = r < 0 ? r : 0;
  if (got == 0 && kept == 0) kept = kErrNoAnswer;
  if (elapsedMs) *elapsedMs = ElapsedSince(start);
  return ClassifyAnswer(answer, got, kept, valueForm);
}

ResultCode LoaderHost::ClassifyAnswer(const char* answer, std::uint32_t got, ResultCode kept, bool valueForm) {
  // Every acknowledgement returns got, which is at least 1 on each of those paths, so a successful
  // command always gives a positive result. For example, "\n+" gives 2 through the second-byte
  // test.
  const auto* a = reinterpret_cast<const unsigned char*>(answer);
  const ResultCode count = static_cast<ResultCode>(got);
  if (got > 0 && a[0] == kBSLAck) return count;
  // A refusal stays a refusal whatever follows it ("-+" is no acknowledgement).
  if (got > 0 && (a[0] == kBSLNak || a[0] == kBSLUnknownCommand)) return kBSLRefused;
  if (got > 1 && a[1] == kBSLAck) return count;
  if (valueForm && Contains(answer, got, kBSLErrorText)) return kBSLRefused;
  if (!valueForm && got > 0 && a[0] == kBSLLineEnd) return kBSLRefused;
  if (got > 0 && a[0] == kBSLAckLetter) return count;
  if (valueForm && got > 0 && a[0] == kBSLAckValue) return count;
  if (!valueForm && got > 0 && (a[0] == kBSLAckTextHigh || a[0] == kBSLAckTextTop)) return count;
  // An answer that matches nothing is a refusal unless the serial exchange itself failed. That
  // includes the empty answer, whose kept is kErrNoAnswer.
  if (kept < 0) return kept;
  return kBSLRefused;
}

// Only a positive result ends the loop early; a refusal or failure is tried again. The delay comes
// only between attempts, and the last attempt's result is returned.
template <class Attempt>
ResultCode LoaderHost::WithRetries(Attempt attempt) {
  ResultCode r = kErrLastAttemptSilent;
  for (std::uint32_t i = 0; i < tries_; ++i) {
    r = attempt();
    if (r > 0) break;
    if (i + 1 < tries_) DelayMs(kBSLRetryDelayMs);
  }
  return r;
}

// ---------------------------------------------------------------- attach

void LoaderHost::TakeLine(bool progress, std::uint32_t tries) {
  progress_ = progress;
  // A zero count would run no attempt at all, so 0 is mapped to the default of three.
  tries_ = tries == 0 ? kBSLDefaultTries : tries;
  connected_ = true;
}

void LoaderHost::LeaveLine() {
  connected_ = false;
  // A programming that never reached its vectors ends with the line.
  imageHeld_ = false;
}

// buffer must hold capacity + 1 characters. got is clamped so the terminating zero always lands
// inside the buffer.
ResultCode LoaderHost::ReadReply(char* buffer, std::uint32_t capacity, std::uint32_t* got) {
  *got = 0;
  const ResultCode r = port_.Read(buffer, capacity, got);
  if (*got > capacity) *got = capacity;
  buffer[*got] = '\0';
  return r;
}

ResultCode LoaderHost::Probe(const char* name, std::uint32_t baud) {
  // While the host has the line or the port is already open, only the baud rate changes. The port
  // is opened only when it is closed.
  if (connected_ || port_.IsOpen()) {
    port_.SetBaud(baud);
  } else {
    const ResultCode r = port_.Open(name, baud);
    if (r < 0) {
      LogMessage(log_, kLogError, kBSLModule, "BSLCheck received error while opening serial port (%d)", r);
      // A port that opened but could not be set up must not stay held.
      port_.Close();
      return r;
    }
  }
  // From here the host counts as connected even when the probe below fails, so later commands are
  // not rejected with kErrNoAnswer.
  connected_ = true;

  DelayMs(kBSLCheckSettleMs);
  port_.Purge(PurgeScope::kReceiveQueue);
  std::uint32_t written = 0;
  const char cr = kBSLLineEnd;
  ResultCode r = port_.Write(&cr, 1, &written);
  if (r < 0) return r;
  DelayMs(kBSLProbeReplyMs);
  char reply[kBSLProbeReadMax + 1];
  std::uint32_t got = 0;
  r = ReadReply(reply, kBSLProbeReadMax, &got);
  if (r < 0) return r;

  // "?" is tested before "$", so a reply holding both counts as a loader already in command mode.
  if (Contains(reply, got, "?")) {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLCheck found the ZorvBSL already active");
    return kErrLoaderActive;
  }
  if (Contains(reply, got, "$")) {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLCheck found the ZorvBSL waiting for a connection");
    return kErrLoaderWaiting;
  }
  LogMessage(log_, kLogDetail, kBSLModule, "BSLCheck didn't get a response from the ZorvBSL");
  return kErrNoAnswer;
}

ResultCode LoaderHost::Attach() {
  // From here to the vectors the loader is programmed from this image, and
  // every pause of the line lets the program's events in.
  imageHeld_ = true;
  ResultCode result = kErrLastAttemptSilent;
  std::uint32_t attempt = 0;
  char reply[kBSLProbeReadMax + 1];
  std::uint32_t got = 0;
  std::uint32_t written = 0;
  const char cr = kBSLLineEnd;
  const char attach = kBSLAttachChar;
  // Each attempt sends a carriage return to learn whether the loader is already in command mode,
  // and sends "P" only if it is not. A serial failure ends the loop at once instead of being
  // retried.
  while (attempt < tries_) {
    ++attempt;
    port_.Purge(PurgeScope::kReceiveQueue);
    result = port_.Write(&cr, 1, &written);
    if (result < 0) break;
    DelayMs(kBSLProbeReplyMs);
    result = ReadReply(reply, kBSLProbeReadMax, &got);
    if (result < 0) break;
    if (Contains(reply, got, "?\r")) {
      result = kErrLoaderActive;
      break;
    }
    port_.Purge(PurgeScope::kReceiveQueue);
    result = port_.Write(&attach, 1, &written);
    if (result < 0) break;
    DelayMs(kBSLAttachReplyMs);
    result = ReadReply(reply, kBSLProbeReadMax, &got);
    if (result < 0) break;
    if (got > 0 && reply[0] == kBSLAttachedChar) {
      result = kResultOK;
      break;
    }
    // A reply to "P" that does not start with "#" is kept as the result in case this is the last
    // attempt.
    result = kErrLoaderNoAttach;
    DelayMs(kBSLAttachReplyMs);
  }

  // imageHeld_ stays set even when attaching fails, until LeaveLine or SendVectors clears it.
  if (result > 0) {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLAttach successful (%d tries)", static_cast<int>(attempt));
  } else if (result == kErrLoaderActive) {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLAttach found the ZorvBSL already active");
    // A loader already in command mode counts as attached.
    result = kResultOK;
  } else {
    LogMessage(log_, kLogError, kBSLModule, "BSLAttach failed with error %d", result);
  }
  return result;
}

// ---------------------------------------------------------------- erase and programming

bool LoaderHost::ReportProgress(std::uint32_t total, std::uint32_t done, ProgressPhase phase, char kind) {
  // Without reports asked for, or without a hook, the operation always continues.
  if (!progress_ || !progressHook_) return true;
  return progressHook_(total, done, phase, kind);
}

ResultCode LoaderHost::SendAddress(std::uint32_t address, bool fiveDigits) {
  char text[kAddressTextSize];
  // An address wider than five hex digits is printed in full, and the 12-byte buffer still holds
  // it.
  const int n = std::snprintf(text, sizeof text, fiveDigits ? "%05X" : "%04X", static_cast<unsigned>(address));
  char answer[kBSLAnswerBufferSize];
  std::uint32_t ms = 0;
  const ResultCode r = WithRetries([&] {
    return Command(kBSLCmdAddress, text, static_cast<std::uint32_t>(n), kBSLLineEnd, answer, &ms);
  });
  if (r < 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLSendAddress (%05X) failed with error %d",
               static_cast<unsigned>(address), r);
  } else {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLSendAddress (%05X) successful", static_cast<unsigned>(address));
  }
  return r;
}

ResultCode LoaderHost::SendEraseCommand(std::uint32_t address, bool fiveDigits) {
  char answer[kBSLAnswerBufferSize];
  std::uint32_t ms = 0;
  // The erase address goes as the single value of a value-form command, in four or five digits.
  return WithRetries(
      [&] { return Command(kBSLCmdErase, &address, 1, kBSLLineEnd, answer, &ms, fiveDigits); });
}

// Erases segments one after another at segmentSize steps, without stepping over the loader area.
// Zero segments gives kErrArgumentRange, and the first failure ends the walk. The logged address
// is the one after the last segment erased.
ResultCode LoaderHost::EraseInfo(std::uint32_t start, std::uint32_t segments, std::uint32_t segmentSize,
                                     bool fiveDigits) {
  const std::uint32_t t0 = NowMs();
  ResultCode r = segments == 0 ? kErrArgumentRange : kResultOK;
  std::uint32_t address = start;
  for (std::uint32_t i = 0; i < segments; ++i) {
    r = SendEraseCommand(address, fiveDigits);
    if (r < 0) break;
    address += segmentSize;
  }
  const long ms = static_cast<long>(ElapsedSince(t0));
  if (r < 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLEraseINFO failed with error %d (%ld ms)", r, ms);
  } else {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLEraseINFO successful: %d segments @ %X (%ld ms)",
               static_cast<int>(segments), static_cast<unsigned>(address), ms);
  }
  return r;
}

bool EraseBoundsAccepted(std::uint32_t start, std::uint32_t end) {
  // An end beyond the five-digit address space could never be reached: the
  // walk would wrap round instead.
  return !(start >= kLoaderAreaStart && start <= kLoaderAreaLast) && start < end && end <= kLoaderAddressBound;
}

std::uint32_t NextEraseSegment(std::uint32_t address) {
  // Example: 0xF800 steps to 0xFA00, which lies in the loader area, so the walk jumps to 0x10000.
  address += kFlashSegmentSize;
  // The loader and the vector table live at the top of the 16-bit space.
  if (address >= kLoaderAreaStart && address <= kLoaderAreaLast) address = kAboveSixteenBits;
  return address;
}

std::uint32_t EraseSegmentCount(std::uint32_t start, std::uint32_t end) {
  if (!EraseBoundsAccepted(start, end)) return 0;
  std::uint32_t count = 0;
  // Example: from 0xF000 while below 0x10200 the walk visits 0xF000 to 0xF800 (five segments) and
  // then 0x10000, so the count is 6.
  for (std::uint32_t address = start; address < end; address = NextEraseSegment(address)) ++count;
  return count;
}

ResultCode LoaderHost::EraseFlash(std::uint32_t start, std::uint32_t end, bool fiveDigits) {
  const std::uint32_t t0 = NowMs();
  if (!EraseBoundsAccepted(start, end)) {
    LogMessage(log_, kLogError, kBSLModule, "BSLEraseFlash failed with error %d (%ld s)", kErrArgumentRange, 0L);
    return kErrArgumentRange;
  }
  // total and the reported done counts include the skipped area. In the example above, total is
  // 0x1200 / 0x200 = 9 while 6 segments are erased, and done jumps from 4 to 8 across the skip.
  const std::uint32_t total = (end - start) / kFlashSegmentSize;
  ResultCode r = kResultOK;
  std::uint32_t segment = 0;
  for (std::uint32_t address = start; address < end; ++segment) {
    // A report comes before segment 0 and before every tenth segment after it. A false from the
    // hook stops the erase before that segment is sent.
    if (segment % kEraseProgressEvery == 0 &&
        !ReportProgress(total, (address - start) / kFlashSegmentSize, ProgressPhase::Running, kProgressErase)) {
      r = kErrStopped;
      break;
    }
    r = SendEraseCommand(address, fiveDigits);
    if (r < 0) break;
    address = NextEraseSegment(address);
  }
  // The Ended report always comes with done equal to total, even after a failure or a stop.
  ReportProgress(total, total, ProgressPhase::Ended, kProgressErase);
  const long seconds = static_cast<long>(ElapsedSince(t0) / kMsPerSecond);
  if (r < 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLEraseFlash failed with error %d (%ld s)", r, seconds);
  } else {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLEraseFlash successful: segment %X to %X (%ld s)",
               static_cast<unsigned>(start), static_cast<unsigned>(end), seconds);
  }
  return r;
}

ResultCode LoaderHost::SendBlock(std::uint32_t blockAddress, std::uint32_t blockLength, bool fiveDigits) {
  char answer[kBSLAnswerBufferSize];
  std::uint32_t ms = 0;
  ResultCode r = kErrLastAttemptSilent;
  // Each retry after the first attempt re-sends the block's start address first. If that address
  // command fails, the block is abandoned at once with the address's result.
  for (std::uint32_t i = 0; i < tries_; ++i) {
    r = Command(kBSLCmdWrite, blockBuffer_.data(), blockLength, kBSLLineEnd, answer, &ms);
    if (r > 0) break;
    if (i + 1 < tries_) {
      // The loader may have taken part of the block: start it again from its
      // own address.
      DelayMs(kBSLRetryDelayMs);
      const ResultCode a = SendAddress(blockAddress, fiveDigits);
      if (a < 0) return a;
    }
  }
  return r;
}

// Walks the text as SendFirmware does when every command is acknowledged, always reading five
// address digits, and counts each block's characters as half as many bytes.
UploadPlan PlanUpload(const char* text, std::uint32_t length) {
  UploadPlan plan;
  if (!text || length == 0) {
    plan.result = kErrMissingArgument;
    return plan;
  }
  if (text[0] != kBSLCmdAddress) {
    plan.result = kErrArgumentRange;
    return plan;
  }
  UploadSegment* segment = nullptr;
  std::uint32_t block = 0;
  // sentAt: the walk's position once the command is done (SendFirmware
  // reports at the head of each step, before it handles that position).
  auto write = [&](std::uint32_t sentAt) {
    // A segment with no data yet, such as one "@" directly after another, records no write.
    if (block == 0) return;
    ++segment->writes;
    ++plan.writeCommands;
    segment->bytes += block / 2;
    plan.bytes += block / 2;
    plan.writes.push_back({sentAt, block / 2});
    block = 0;
  };
  for (std::uint32_t pos = 0; pos < length;) {
    if (text[pos] == kBSLCmdAddress) {
      // Sent while the walk stands on the "@": reports from the next position on.
      if (segment) write(pos + 1);
      std::uint32_t address = 0;
      // An "@" followed by fewer than five characters, or by five that are not hex, ends the plan
      // here. The segments and writes found up to this point are kept in the plan.
      if (length - pos <= kImageAddressDigits ||
          !ParseHex(std::string_view(text + pos + 1, kImageAddressDigits), &address)) {
        // SendFirmware stops here with kErrArgumentRange, after what it sent.
        plan.result = kErrArgumentRange;
        return plan;
      }
      plan.segments.push_back({address, 0, 0});
      segment = &plan.segments.back();
      ++plan.addressCommands;
      pos += 1 + kImageAddressDigits;
      continue;
    }
    ++pos;
    // Every 512 data characters close one 256-byte write, recorded at the position just past its
    // last character.
    if (++block == kWriteBlockChars) write(pos);
  }
  // The last block goes after the walk: after every report but the end's.
  if (segment) write(length + 1);
  return plan;
}

ResultCode LoaderHost::SendFirmware(bool fiveDigits) {
  const std::uint32_t t0 = NowMs();
  const std::uint32_t length = image_.Length();
  const char* text = image_.text.chars.get();
  ResultCode result = kResultOK;
  // Empty or non-image text is refused before anything is sent, with the same codes PlanUpload
  // returns.
  if (!text || length == 0) result = kErrMissingArgument;
  else if (text[0] != kBSLCmdAddress) result = kErrArgumentRange;
  if (result < 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLSendFirmware failed with error %d (%d s)", result, 0);
    return result;
  }

  std::uint32_t pos = 0;
  std::uint32_t blockLength = 0;
  std::uint32_t blockAddress = 0;
  while (pos < length && result >= 0) {
    // Progress is reported only at positions that are exact multiples of 512. Because an address
    // command moves the walk by six characters, some block boundaries get no report.
    if (progress_ && pos % kWriteBlockChars == 0 &&
        !ReportProgress(length, pos, ProgressPhase::Running, kProgressWrite)) {
      result = kErrStopped;
      break;
    }
    if (text[pos] == kBSLCmdAddress) {
      if (blockLength > 0) {
        result = SendBlock(blockAddress, blockLength, fiveDigits);
        blockLength = 0;
        if (result < 0) break;
      }
      std::uint32_t address = 0;
      // Four-digit loaders take the last four of the five address digits.
      const std::uint32_t skip = fiveDigits ? 0 : kImageAddressDigits - kShortAddressDigits;
      if (length - pos <= kImageAddressDigits ||
          !ParseHex(std::string_view(text + pos + 1 + skip, kImageAddressDigits - skip), &address)) {
        result = kErrArgumentRange;  // not image text
        break;
      }
      // The walk always moves past "@" and all five digits, whatever the loader's address width.
      pos += 1 + kImageAddressDigits;
      result = SendAddress(address, fiveDigits);
      if (result < 0) break;
      // blockAddress follows where the loader is writing, so a retry in SendBlock re-sends the
      // right address. For example, after "@0C000" and one full block it becomes 0xC100.
      blockAddress = address;
      continue;
    }
    blockBuffer_[blockLength++] = text[pos++];
    if (blockLength == kWriteBlockChars) {
      result = SendBlock(blockAddress, blockLength, fiveDigits);
      blockLength = 0;
      if (result < 0) break;
      blockAddress += kWriteBlockBytes;
    }
  }
  // The last partial block is sent only when the command before it returned a positive count.
  if (blockLength > 0 && result > 0) result = SendBlock(blockAddress, blockLength, fiveDigits);
  // The Ended report is sent even after a failure or a stop.
  if (progress_) ReportProgress(length, length, ProgressPhase::Ended, kProgressWrite);

  const int seconds = static_cast<int>(ElapsedSince(t0) / kMsPerSecond);
  if (result < 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLSendFirmware failed with error %d (%d s)", result, seconds);
  } else {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLSendFirmware successful (%d s)", seconds);
  }
  return result;
}

ResultCode LoaderHost::SendVectors() {
  // A short pause comes before the vector command, which is sent as sixteen four-digit values and
  // waits for "+" as its terminator.
  DelayMs(kBSLVectorsSettleMs);
  char answer[kBSLAnswerBufferSize];
  std::uint32_t ms = 0;
  ResultCode r = WithRetries([&] {
    return Command(kBSLCmdVectors, image_.vectors.data(), static_cast<std::uint32_t>(image_.vectors.size()),
                      kBSLAck, answer, &ms, false);
  });
  if (r < 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLSendVectors with digital sensor didn't hear ACK");
    // A vector command that never got an acknowledgement is logged, and then treated as a success.
    r = 0;
  }
  LogMessage(log_, kLogProgress, kBSLModule, "BSLSendVectors successful");
  // The upload is over either way, so LoadImage may replace the image again.
  imageHeld_ = false;
  return r;
}

// ---------------------------------------------------------------- image files

ResultCode LoaderHost::LoadImage(const char* path) {
  const std::uint32_t t0 = NowMs();
  if (!path) return kErrMissingArgument;
  // While an upload is reading image_, a new file must not replace it.
  if (imageHeld_) {
    LogMessage(log_, kLogError, kBSLModule, "BSLLoadTIFile refused %s: the image is being programmed", path);
    return kErrImageInUse;
  }
  int readError = 0;
  const ResultCode r = LoadTITextFile(path, image_, nullptr, &readError);
  const int ms = static_cast<int>(ElapsedSince(t0));
  // Running out of memory is checked before read errors, so it is reported as itself even when a
  // read error was also recorded.
  if (r == kErrOutOfMemory) {
    LogMessage(log_, kLogError, kBSLModule, "BSLLoadTIFile ran out of memory reading datafile %s", path);
    return r;
  }
  // A nonzero readError means the file could not be opened or read, and the loader's own result
  // code is returned as it stands.
  if (readError != 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLLoadTIFile got error %d trying to open datafile %s", readError,
               path);
    return r;
  }
  if (r < 0) {
    LogMessage(log_, kLogProgress, kBSLModule, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)", path,
               ms);
    return r;
  }
  LogMessage(log_, kLogProgress, kBSLModule, "BSLLoadTIFile loaded file %s (%d ms)", path, ms);
  return kResultOK;
}

ResultCode LoaderHost::SaveImage(const char* path) {
  const std::uint32_t t0 = NowMs();
  if (!path) return kErrMissingArgument;
  std::FILE* f = files::Open(path, "wb");
  if (!f) {
    const int err = errno;
    LogMessage(log_, kLogError, kBSLModule, "BSLWriteTIFile got error %d trying to open datafile %s", err, path);
    return -err;
  }
  // errno is cleared first, so after a stream error it holds the error from writing this dump.
  errno = 0;
  WriteImageDump(f, image_.text.chars.get(), image_.Length(), image_.vectors);
  // A full disk often shows only here: the writes are buffered, and the
  // last of them reach the disk when the file closes. A dump cut short is
  // no dump, and the person must hear so, not that it was saved.
  const bool writeFailed = std::ferror(f) != 0;
  int err = writeFailed ? errno : 0;
  // A failure at close counts only when no write error was recorded earlier. If the stream shows
  // an error but errno says nothing, EIO is used instead.
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (writeFailed && err == 0) err = EIO;
  if (err != 0) {
    LogMessage(log_, kLogError, kBSLModule, "BSLWriteTIFile got error %d trying to write datafile %s", err, path);
    return -err;
  }
  LogMessage(log_, kLogProgress, kBSLModule, "BSLWriteTIFile wrote file %s (%d ms)", path,
             static_cast<int>(ElapsedSince(t0)));
  return kResultOK;
}

}  // namespace zorv
