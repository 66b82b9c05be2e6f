// The sensor's serial line and its bootstrap loader: the frames the loader
// takes, its emulated flash, its restart into the firmware it holds.
#include <string>
#include <string_view>

#include "HexDigits.h"
#include "LoaderFrame.h"
#include "SimCore.h"

namespace zorvsim {

namespace {

// Reads the digits hex digits at from into value.
bool ReadHex(const std::string& text, std::size_t from, std::size_t digits, std::uint32_t* value) {
  return from + digits <= text.size() && zorv::ParseHex(std::string_view(text).substr(from, digits), value);
}

}  // namespace

void SimCore::SensorSerialByte(unsigned char byte) {
  if (options_.sensorSilent) return;
  const char c = static_cast<char>(byte);
  switch (state_) {
    case SensorState::Firmware:
      // The firmware does not listen on this line, but a carriage return here
      // is the computer probing for a loader: a point a cable can be pulled at.
      if (c == '\r') Begin(Channel::Loader, "\r", true);
      return;
    case SensorState::LoaderWaiting:
      if (c == kLoaderAttach) {
        Note("host", "loader", "P");
        if (Begin(Channel::Loader, "P", true).lost) return;
        state_ = SensorState::LoaderActive;
        loaderLine_.clear();
        loaderOverflow_ = false;
        Trace("loader: attached");
        EmitLoader(std::string(1, kLoaderAttached), Us(kLoaderAnswerUs));
      } else if (c == '\r') {
        Note("host", "loader", "\r");
        if (Begin(Channel::Loader, "\r", true).lost) return;
        EmitLoader(std::string(1, kLoaderWaitingMark), Us(kLoaderAnswerUs));
      }
      return;
    case SensorState::LoaderActive:
      if (c == '\r') {
        LoaderLine();
      } else if (c == '\n') {
        // ignored: frames end with a carriage return alone
      } else if (loaderLine_.empty() && c == kLoaderAttach && !loaderOverflow_) {
        Note("host", "loader", "P");
        if (Begin(Channel::Loader, "P", true).lost) return;
        EmitLoader(std::string(1, kLoaderAttached), Us(kLoaderAnswerUs));  // already attached
      } else if (loaderLine_.size() < kLoaderLineLimit) {
        loaderLine_ += c;
      } else {
        loaderOverflow_ = true;
      }
      return;
  }
}

void SimCore::LoaderLine() {
  std::string line = std::move(loaderLine_);
  loaderLine_.clear();
  const bool overflow = loaderOverflow_;
  loaderOverflow_ = false;
  if (line.empty() && !overflow) {
    Note("host", "loader", "\r");
    if (Begin(Channel::Loader, "\r", true).lost) return;
    EmitLoader(kLoaderEmptyLine, Us(kLoaderAnswerUs));
    return;
  }
  ++hostLoaderFrames_;
  Note("host", "loader", line + "\r");
  const Handling h = Receive(Channel::Loader, &line, line.size());
  if (h == Handling::Drop) return;
  if (h == Handling::Refuse) {
    EmitLoader(kLoaderNak, Us(kLoaderAnswerUs));
    return;
  }
  std::string answer;
  std::uint32_t busyUs = 0;
  Frame frame;
  const FrameCheck check = overflow ? FrameCheck::Malformed : ParseFrame(line, &frame);
  switch (check) {
    case FrameCheck::NotAFrame:
      answer = kLoaderSignOn;
      break;
    case FrameCheck::Malformed:
    case FrameCheck::BadChecksum:
      ++badFrames_;
      answer = kLoaderNak;
      Trace(std::string("loader: refused a frame with a bad ") + (check == FrameCheck::BadChecksum ? "checksum" : "shape"));
      break;
    case FrameCheck::Ok:
      answer = ExecuteFrame(frame.command, frame.payload, &busyUs);
      break;
  }
  // A frame it wrote costs the loader its programming time.
  if (check == FrameCheck::Ok && frame.command == 'W' && answer == kLoaderAck) {
    busyUs += Us(options_.programMsPerFrame * kUsPerMs);
  }
  if (answer == kLoaderNak) ++refusals_;
  if (h == Handling::Garble) answer = Damage(answer, 1);
  const bool restart = check == FrameCheck::Ok && frame.command == 'V' && answer == kLoaderAck;
  EmitLoader(answer, Us(kLoaderAnswerUs + busyUs));
  if (restart) Restart();
}

std::string SimCore::ExecuteFrame(char command, const std::string& payload, std::uint32_t* busyUs) {
  auto readAddress = [&payload](std::uint32_t* value) {
    return (payload.size() == 4 || payload.size() == 5) && ReadHex(payload, 0, payload.size(), value) &&
           *value < kMemorySize;
  };
  switch (command) {
    case '@': {
      std::uint32_t a = 0;
      if (!readAddress(&a)) return kLoaderNak;
      writeAddress_ = a;
      return kLoaderAck;
    }
    case 'W': {
      if (writeAddress_ < 0 || payload.empty() || payload.size() % 4 != 0 || (writeAddress_ & 1) != 0) return kLoaderNak;
      std::vector<std::uint8_t> data;
      data.reserve(payload.size() / 2);
      for (std::size_t i = 0; i < payload.size(); i += 4) {
        std::uint32_t word = 0;
        if (!ReadHex(payload, i, 4, &word)) return kLoaderNak;
        data.push_back(static_cast<std::uint8_t>(word & 0xFF));
        data.push_back(static_cast<std::uint8_t>(word >> 8));
      }
      const auto at = static_cast<std::uint32_t>(writeAddress_);
      if (at < kMemorySize && at + data.size() > kVectorStart) {
        // The reset vector is the loader's way back in: the loader writes the
        // table only with "V", after the image, so a host that sends vector
        // bytes as data finds out here rather than from a dead sensor.
        Trace("loader: refused a write into the vector table");
        return kLoaderNak;
      }
      const FlashResult r = flash_.Program(at, data.data(), data.size());
      if (r != FlashResult::Ok) {
        Trace("loader: refused a write to a protected or missing address");
        return kLoaderNak;
      }
      writeAddress_ += static_cast<std::int64_t>(data.size());
      sessionProgrammed_ += data.size();
      if (sessionProgrammed_ >= options_.midUploadBytes) reached_[static_cast<int>(Phase::MidUpload)] = true;
      *busyUs = Us(static_cast<std::uint32_t>(data.size()) * kWriteUsPerByte);
      return kLoaderAck;
    }
    case 'X': {
      std::uint32_t a = 0;
      if (!readAddress(&a)) return kLoaderNak;
      std::uint32_t start = 0;
      std::uint32_t size = 0;
      if (flash_.EraseSegment(a, &start, &size) != FlashResult::Ok) {
        Trace("loader: refused to erase a protected or missing segment");
        return kLoaderNak;
      }
      if (start >= kInfoStart && start < kInfoEnd) {
        ++infoSegmentsErased_;
        ResetInfoSegment(start);
        *busyUs = Us(kEraseInfoUs);
      } else {
        ++mainSegmentsErased_;
        *busyUs = Us(kEraseMainUs);
        if (start == kMainStart) {
          // The computer's erase walk never reaches the top segment, yet the
          // image programs it: the loader clears it when a new main-flash
          // erase begins, keeping its own entry to itself.
          flash_.EraseSegment(kTopSegmentStart);
          *busyUs += Us(kEraseMainUs);
        }
        if (start >= kMainStart && start < kLoaderAreaStart) {
          mainErased_.set((start - kMainStart) / kMainSegmentSize);
          if (mainErased_.all()) reached_[static_cast<int>(Phase::AfterErase)] = true;
        }
      }
      return kLoaderAck;
    }
    case 'V': {
      if (payload.size() != kVectorWords * 4) return kLoaderNak;
      std::uint8_t data[kVectorWords * 2];
      for (std::uint32_t k = 0; k < kVectorWords; ++k) {
        std::uint32_t word = 0;
        if (!ReadHex(payload, 4 * k, 4, &word)) return kLoaderNak;
        data[2 * k] = static_cast<std::uint8_t>(word & 0xFF);
        data[2 * k + 1] = static_cast<std::uint8_t>(word >> 8);
      }
      if (flash_.Program(kVectorStart, data, sizeof data) != FlashResult::Ok) return kLoaderNak;
      *busyUs = Us(static_cast<std::uint32_t>(sizeof data) * kWriteUsPerByte);
      return kLoaderAck;
    }
    default:
      return kLoaderNak;
  }
}

void SimCore::EnterLoader(SensorState state) {
  state_ = state;
  loaderLine_.clear();
  loaderOverflow_ = false;
  writeAddress_ = -1;
  mainErased_.reset();
  sessionProgrammed_ = 0;
  Trace(std::string("sensor: ") + SensorStateName(state));
}

void SimCore::Restart() {
  if (flash_.Word(kResetVector) == kErasedWord) {
    // Nothing to start: the loader comes back up and waits.
    EnterLoader(SensorState::LoaderWaiting);
    return;
  }
  state_ = SensorState::Firmware;
  version_ = options_.newVersion;
  newFirmware_ = true;
  ++restarts_;
  Trace(std::string("sensor: restarted into new firmware, self-check ") +
        (flash_.SelfCheckGood() ? kCodeGood : kCodeCorrupt));
}

void SimCore::EmitLoader(const std::string& text, std::uint32_t delayUs) {
  Note("device", "loader", text);
  // Only a comm device in transparent mode carries the loader's answers.
  if (mode_ != CommMode::Transparent) return;
  Emit(text, delayUs);
}

}  // namespace zorvsim
