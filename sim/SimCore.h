// The simulated device chain without its line: comm device, digital sensor and
// the sensor's bootstrap loader with its flash. Bytes from the computer go in
// one at a time; answers come out as chunks, each with the time the device
// takes before it starts sending (used only when the line is paced).
#pragma once

#include <bitset>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SimFlash.h"
#include "SimTypes.h"

namespace zorvsim {

class SimCore {
 public:
  explicit SimCore(const SimOptions& options);

  // Empty when the options could be used; otherwise why not.
  const std::string& Error() const { return error_; }

  void HostByte(unsigned char byte);
  // The computer closed the port (hangUp false) or the line was dropped by a
  // hang-up fault. The comm device leaves pass-through; the sensor keeps its
  // state, a loader stays a loader.
  void LineDropped(bool hangUp);

  struct OutChunk {
    std::string bytes;
    std::uint32_t delayUs = 0;
  };
  std::vector<OutChunk> TakeOutput();
  bool TakeHangUpRequest();
  // No rule, hang-up or line noise from now on (Simulator::ClearFaults).
  void ClearFaults();
  // A deaf fault fired: nothing goes out until the computer closes the port.
  bool Deaf() const { return deaf_; }
  void CountDeviceBytes(std::uint64_t n) { deviceBytes_ += n; }
  void NoteHostTurn(const HostTurn& turn) {
    if (hostTurns_.size() < kHostTurnLimit) hostTurns_.push_back(turn);
  }

  SimReport Report() const;
  const SimFlash& Flash() const { return flash_; }

 private:
  struct Decision {
    bool hangUp = false;
    bool lost = false;  // the line went deaf before the command arrived
    bool fault = false;
    FaultAction action = FaultAction::Refuse;
  };
  struct RuleState {
    FaultRule rule;
    std::uint32_t matches = 0;
    std::int32_t fired = 0;
    std::uint64_t programmedFrom = 0;  // the rule's programmed bytes, its share resolved
  };
  static constexpr std::uint32_t kMainSegments = (kLoaderAreaStart - kMainStart) / kMainSegmentSize;

  // Comm device.
  void CommandLine(std::string line);
  std::string DeviceAnswer(const std::string& line, bool* refused) const;
  void EmitDevice(const std::string& text, bool garble);

  // Sensor on the SDI-12 pass-through.
  void Sdi12Command(std::string command);
  bool SensorAnswer(const std::string& command, std::string* answer, bool* enterLoader);
  void ResetInfoSegment(std::uint32_t segment);

  // Sensor's serial line: its loader.
  void SensorSerialByte(unsigned char byte);
  void LoaderLine();
  std::string ExecuteFrame(char command, const std::string& payload, std::uint32_t* busyUs);
  void EnterLoader(SensorState state);
  void Restart();
  void EmitLoader(const std::string& text, std::uint32_t delayUs);

  // deafOnly: a single byte (control byte, loader probe) that only the deaf
  // faults look at, so the other rules keep acting on whole commands.
  Decision Begin(Channel channel, const std::string& text, bool deafOnly = false);
  // What the fault rules make of a whole command that arrived.
  enum class Handling {
    Drop,      // a hang-up, a deaf line or a Silence rule: not carried out, no answer
    Refuse,    // not carried out; the channel's refusal answers (counted here)
    CarryOut,  // carried out; a Corrupt rule has put the damage into *command
    Garble,    // carried out; its answer is damaged on the way out
  };
  // damageSpan: how much of the command, from its start, a Corrupt rule may
  // damage.
  Handling Receive(Channel channel, std::string* command, std::size_t damageSpan);
  void GoDeaf();
  std::string Damage(std::string text, std::size_t span);
  // A command a Corrupt rule damages, noted as the device received it.
  std::string Damaged(const std::string& command, std::size_t span);
  // The line noise on one byte: with the chance byteErrorRate one of its bits
  // is flipped, and counted in *damaged.
  unsigned char Noise(unsigned char byte, std::uint64_t* damaged);
  void Emit(const std::string& bytes, std::uint32_t delayUs);
  void Note(const char* from, const char* channel, const std::string& text);
  void Trace(const std::string& what) const;
  std::uint32_t Us(std::uint32_t us) const { return options_.paced ? us : 0; }

  SimOptions options_;
  std::string error_;

  CommMode mode_ = CommMode::Command;
  std::string line_;
  bool lineOverflow_ = false;
  std::string sdi_;

  SensorState state_ = SensorState::Firmware;
  char address_;
  char type_;
  std::string version_;
  std::string calibration_;
  std::string calibration2_;
  std::string serialNumber_;
  std::uint32_t restarts_ = 0;
  bool newFirmware_ = false;

  std::string loaderLine_;
  bool loaderOverflow_ = false;
  std::int64_t writeAddress_ = -1;
  std::bitset<kMainSegments> mainErased_;
  std::uint64_t sessionProgrammed_ = 0;
  bool reached_[4] = {false, false, false, false};
  bool phaseHangUpFired_ = false;
  bool bytesHangUpFired_ = false;

  SimFlash flash_;
  SimImage image_;
  bool imageGiven_ = false;

  std::vector<RuleState> rules_;
  std::mt19937 rng_;
  std::mt19937 lineRng_;
  bool deaf_ = false;
  bool deafAfterPending_ = false;  // the command under way is carried out, then the line goes deaf
  std::size_t deafMark_ = 0;       // output_ size before that command: its answer is dropped

  std::vector<OutChunk> output_;
  bool hangUpRequested_ = false;

  // Counters for the report.
  std::uint64_t hostBytes_ = 0;
  std::uint64_t deviceBytes_ = 0;
  std::uint32_t hostDeviceCommands_ = 0;
  std::uint32_t hostSdi12Commands_ = 0;
  std::uint32_t hostLoaderFrames_ = 0;
  std::uint32_t hostControlBytes_ = 0;
  std::uint32_t wakes_ = 0;
  std::uint32_t deviceAnswers_ = 0;
  std::uint32_t refusals_ = 0;
  std::uint32_t badFrames_ = 0;
  std::uint64_t hostBytesDamaged_ = 0;
  std::uint64_t deviceBytesDamaged_ = 0;
  std::uint64_t deviceTimeUs_ = 0;
  std::vector<HostTurn> hostTurns_;
  std::uint32_t hostCloses_ = 0;
  std::uint32_t hangUps_ = 0;
  std::uint32_t mainSegmentsErased_ = 0;
  std::uint32_t infoSegmentsErased_ = 0;
  std::vector<std::string> faultsFired_;
  std::vector<TranscriptEntry> transcript_;
  bool transcriptTruncated_ = false;
};

}  // namespace zorvsim
