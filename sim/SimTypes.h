// What the simulated device chain is asked to be (SimOptions) and what it
// reports about itself (SimReport).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimConstants.h"

namespace zorvsim {

enum class CommKind { Vcd, Quickhand, OldTr7, Other };
enum class CommMode { Command, Sdi12, Transparent };
enum class SensorState { Firmware, LoaderWaiting, LoaderActive };

// Where a command travels: the comm device's command interpreter, the SDI-12
// pass-through to the sensor, or the transparent line to the sensor's loader.
// Control is the comm device's single-byte mode switches and the SDI-12 wake;
// only the deaf faults look at them.
enum class Channel { Any, Device, Sdi12, Loader, Control };

enum class FaultAction {
  Refuse,   // the device answers with its refusal instead of carrying it out
  Silence,  // the command is lost: no answer, nothing done
  Corrupt,  // one bit of the command is damaged on its way in
  Garble,   // one bit of the answer is damaged on its way out
  // A pulled cable: from this command on the device chain neither acts on nor
  // answers anything, until the computer closes the port.
  Deaf,       // the command itself is lost
  DeafAfter,  // the command is carried out, its answer is lost
};

// Points of an update at which the line can be made to drop.
enum class Phase {
  None,
  AfterErase,     // at the first command after the whole main flash has been erased
  MidUpload,      // at the first command after midUploadBytes have been programmed
  BeforeRestore,  // at the first command after the new firmware answered "?post!"
};

struct FaultRule {
  FaultAction action = FaultAction::Refuse;
  Channel channel = Channel::Any;
  std::string command;      // prefix of the command as the device receives it; empty: any
  double rate = 1.0;        // chance for each matching command
  std::uint32_t skip = 0;   // matching commands let through before the rule applies
  std::int32_t times = -1;  // how often it may fire; -1: without limit
  // The rule looks only at commands that come once this many bytes were
  // programmed since the loader started: programmedBytes, or this share
  // (0..1) of the bytes the given image defines. 0: from the start.
  std::uint64_t programmedBytes = 0;
  double programmedShare = 0.0;
};

struct SimOptions {
  // Line. The simulator keeps a symbolic link to its pseudo-terminal; hosts
  // open the link (SlavePath()), which survives hang-ups and reopening.
  std::string linkPath;  // empty: a link of its own under /tmp
  bool paced = false;    // pace every byte at baud, and let the devices take their time
  std::uint32_t baud = kDefaultBaud;

  // Comm device.
  CommKind commKind = CommKind::Vcd;
  std::string commWord;     // type word of "get -ver"; empty: by kind (VCD, QH, ZLG)
  std::string commVersion;  // empty: by kind (1.05, 1.23, 1.20, 2.01)
  std::string hardwareRevision = kDefaultHardwareRevision;  // "get -hver" text (Quickhand)
  int battery = kDefaultBattery;
  bool commSilent = false;
  CommMode commStartMode = CommMode::Command;  // kept across sessions until a control byte changes it

  // Sensor.
  char address = kDefaultAddress;
  char sensorType = kDefaultSensorType;
  std::string sensorVersion = kDefaultSensorVersion;  // three digits in the identification
  std::string newVersion = kDefaultNewVersion;        // reported after the loader restarts the sensor
  std::string vendor = kDefaultVendor;
  std::string model;  // empty: by type (Z9DG, Q7A, ...)
  std::string calibration = kDefaultCalibration;
  std::string calibration2;
  std::string serialNumber = kDefaultSerialNumber;  // empty: the sensor has none
  bool sensorSilent = false;
  bool noLoader = false;  // "?B!" answers "No BSL"
  // Firmware without serial-number commands: "?X#!" and "?X#…!" answer the
  // address and "ERROR", every time.
  bool noSerialNumberSupport = false;
  SensorState sensorStart = SensorState::Firmware;
  bool blankFlash = false;         // program areas erased at start
  std::string flashImagePath;      // TI-Text the sensor left the factory with
  std::uint32_t flashSeed = kDefaultSeed;  // factory firmware when no file is given

  // The image the run is expected to leave in flash.
  std::string imagePath;                  // TI-Text
  std::string imageText;                  // or the updater's image text ...
  std::vector<std::uint16_t> imageVectors;  // ... with its 16 vector words

  // Faults.
  std::vector<FaultRule> faults;
  std::uint32_t seed = kDefaultSeed;
  // Line noise: every byte on the line, either way, has one of its eight bits
  // flipped with this chance (0..1), drawn from a generator of its own seeded
  // with seed, so adding noise leaves the rules' draws as they were.
  double byteErrorRate = 0.0;
  std::uint64_t hangUpAfterBytes = 0;  // 0: never
  Phase hangUpAt = Phase::None;
  std::uint32_t midUploadBytes = kDefaultMidUploadBytes;

  // Paced only: the loader's programming time for one "W" frame, on top of
  // its time per written byte; its "+" comes that much later.
  std::uint32_t programMsPerFrame = 0;

  // Called on the serving thread with one line of traffic or state change.
  std::function<void(const std::string&)> trace;
};

struct TranscriptEntry {
  std::string from;     // "host" or "device"
  std::string channel;  // "device", "sdi12", "loader", "control", "line"
  std::string text;
};

// One answer of the device and the computer's reaction to it: when the
// answer's last byte reached the computer and when the computer's next byte
// arrived, in microseconds of the steady clock (comparable with the clock of
// a program that runs the simulator in-process).
struct HostTurn {
  std::int64_t answerEndUs = 0;
  std::int64_t hostByteUs = 0;
};

struct SimReport {
  // Sensor.
  std::string sensorState;  // "firmware", "loader-waiting", "loader-active"
  char address = 0;
  char sensorType = 0;
  std::string firmwareVersion;
  std::string calibration;
  std::string calibration2;
  std::string serialNumber;
  std::uint32_t restarts = 0;  // restarts into new firmware by "V"

  // Flash.
  bool selfCheckGood = false;
  std::uint16_t programSum = 0;
  std::uint16_t resetVector = 0;
  std::vector<std::uint16_t> vectors;  // the 16 words at 0xFFE0..0xFFFE as flash holds them
  bool imageGiven = false;
  bool flashMatchesImage = false;
  std::uint32_t imageBytesCompared = 0;
  std::uint32_t imageMismatches = 0;
  std::int32_t firstMismatch = -1;
  std::uint32_t mainSegmentsErased = 0;
  std::uint32_t infoSegmentsErased = 0;
  std::uint64_t bytesProgrammed = 0;
  std::uint64_t corruptedBytes = 0;  // programmed over data that was not erased

  // Line.
  std::string commMode;  // "command", "sdi12", "transparent"
  std::uint64_t hostBytes = 0;
  std::uint64_t deviceBytes = 0;
  std::uint32_t hostDeviceCommands = 0;
  std::uint32_t hostSdi12Commands = 0;
  std::uint32_t hostLoaderFrames = 0;
  std::uint32_t hostControlBytes = 0;
  std::uint32_t wakes = 0;
  std::uint32_t deviceAnswers = 0;
  std::uint32_t refusals = 0;   // "ERROR" and "-" answers sent
  std::uint32_t badFrames = 0;  // loader frames refused for their checksum or shape
  // Bytes the line noise damaged on their way to the device and to the computer.
  std::uint64_t hostBytesDamaged = 0;
  std::uint64_t deviceBytesDamaged = 0;
  // Paced: the time the devices took before their answers went on the line
  // (interpreter, SDI-12 bus, erase and programming); 0 unpaced.
  std::uint64_t deviceTimeUs = 0;
  // Every time the computer sent a byte after the device had answered and
  // fell silent (at most kHostTurnLimit).
  std::vector<HostTurn> hostTurns;
  std::uint32_t hostCloses = 0;
  std::uint32_t hangUps = 0;
  bool lineDeaf = false;  // a deaf fault fired and the computer has not closed the port since
  std::vector<std::string> faultsFired;
  std::vector<TranscriptEntry> transcript;
  bool transcriptTruncated = false;
};

// Median and worst of the computer's turnarounds, in microseconds (0 without any).
std::int64_t MedianTurnUs(const std::vector<HostTurn>& turns);
std::int64_t WorstTurnUs(const std::vector<HostTurn>& turns);

std::string ReportText(const SimReport& report);
std::string ReportJson(const SimReport& report);

// A text as a transcript entry holds it: long ones cut, with their length.
std::string TranscriptText(const std::string& text);

// Names used by the command line, the report and the trace.
const char* CommModeName(CommMode m);
const char* SensorStateName(SensorState s);
const char* ChannelName(Channel c);
const char* FaultActionName(FaultAction a);
const char* PhaseName(Phase p);
bool ParsePhase(const std::string& text, Phase* phase);
bool ParseChannel(const std::string& text, Channel* channel);
bool ParseFaultAction(const std::string& text, FaultAction* action);
bool ParseCommKind(const std::string& text, CommKind* kind);
bool ParseSensorState(const std::string& text, SensorState* state);
// "refuse,on=loader,cmd=W,rate=0.1,skip=2,times=1", "deaf-after,on=loader,cmd=W,programmed=50%"
bool ParseFaultRule(const std::string& text, FaultRule* rule, std::string* error);

}  // namespace zorvsim
