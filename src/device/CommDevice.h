// The comm device's line-oriented text command protocol: one command line
// out, text and the prompt back. Every command of the updater to the VCD or
// the Quickhand goes through Command; Connect / DeviceSettings /
// Disconnect bring the link up, identify the device and take it down.
#pragma once

#include <array>
#include <cstdint>

#include "DeviceConstants.h"
#include "SerialPort.h"

namespace zorv {

// Kind of the connected device, from the type word of its "get -ver" answer.
using LoggerType = std::uint8_t;

inline constexpr LoggerType kLoggerNone = 0;
inline constexpr LoggerType kLoggerTR7 = 2;
inline constexpr LoggerType kLoggerTR70 = 3;
inline constexpr LoggerType kLoggerFB = 4;
inline constexpr LoggerType kLoggerRB = 5;
inline constexpr LoggerType kLoggerTR7B = 6;
inline constexpr LoggerType kLoggerVCD = 8;
inline constexpr LoggerType kLoggerVadroCal = 9;
inline constexpr LoggerType kLoggerQH = 10;
inline constexpr LoggerType kLoggerMX3 = 11;
inline constexpr LoggerType kLoggerZLG = 12;

struct LinkOptions {
  std::uint32_t serialTries = 0;  // 0 means 3
  std::uint32_t radioTries = 0;   // 0 means 5
  std::int8_t traceMode = 0;
  std::uint32_t extraWaitMs = 0;  // added to every command's time limit
};

struct LinkRecord {
  char portName[zorv::kLinkPortNameField] = {};
  LinkKind linkKind = LinkKind::kNone;
  std::int8_t baudIndex = 0;      // 0 means 2 (9600 baud)
  char deviceName[zorv::kLinkDeviceNameField] = {};
};

// Identity of the connected device. Only these fields are used by this
// updater; the device's other settings are never asked for.
struct SettingsRecord {
  std::uint32_t present = 0;        // kSetDeviceName, kSetTypeVersion, ...
  LoggerType typeCode = 0;
  std::uint8_t newFirmware = 0;     // 1: understood "get -ver"; 0: old-firmware TR7
  char deviceName[zorv::kSettingsDeviceNameField] = {};
  char serialNumber[zorv::kSettingsSerialNumberField] = {};
  char versionText[zorv::kSettingsVersionTextField] = {};
  std::int32_t versionNumber = 0;   // 100 x major + minor digits; 0 unknown; -1 after a failed "show"
  std::int32_t wakeInterval = 0;
  std::int32_t radioMode = 0;
};

class CommDevice {
 public:
  // The port is the instrument connection's; the link opens and closes it
  // but never owns it, and it must outlive the link.
  CommDevice(LogFile* log, SerialPort& port);
  ~CommDevice();
  CommDevice(const CommDevice&) = delete;
  CommDevice& operator=(const CommDevice&) = delete;

  // Reads the options in force into options, or checks and stores them (0
  // tries become the defaults, in the caller's record too).
  ResultCode ConfigureLink(LinkOptions* options, LinkOptionsAccess access);

  // One exchange: command out, answer up to `awaited` back, tried up to tries
  // in force times. Returns the received byte count or a negative code.
  // answerSize: in, capacity of answer; out, length delivered (0 on failure).
  // answer, answerSize and elapsedMs may be null.
  ResultCode Command(const char* command, char awaited, std::uint32_t msTimeout, char* answer,
                           std::uint32_t* answerSize, std::uint32_t* elapsedMs);

  ResultCode Connect(LinkRecord* record);
  ResultCode Identify(const char* deviceName, std::int8_t* baudIndex);
  ResultCode DeviceSettings(SettingsRecord* buffer, std::uint32_t* mask, SettingsAccess access);
  // Closes the port; a direct serial link has nothing to log out of.
  ResultCode Disconnect();

  // One control byte (kControlSdiMode, ...). The device answers none, so the
  // write's result is not looked at either.
  void SendControl(char byte);

  ResultCode ReadVersion(OldTr7Show show);
  ResultCode ParseShowCommand();
  // "get -hver" (a Quickhand's hardware revision): kResultOK with *revision
  // set, kResultNothing when the answer names none, or the command's
  // failure; without a revision *revision is kNoHardwareRevision.
  ResultCode ReadHardwareRevision(char* revision);

  bool IsConnected() const { return linkRecord_.linkKind != LinkKind::kNone; }
  // The answer of the last exchange, zero-terminated.
  const char* LastAnswer() const { return answer_.data(); }
  // The line the link talks over; the SDI-12 layer talks over it too.
  SerialPort& Port() const { return port_; }

  // Who the connected device said it is (ReadVersion, ParseShowCommand,
  // DeviceSettings); cleared when the link goes down.
  const SettingsRecord& Identity() const { return identity_; }
  // Takes the device to be `identity` before asking it: the identification
  // goes on from what is already known (a zero version number asks again).
  void AssumeIdentity(const SettingsRecord& identity) { identity_ = identity; }
  // How often a command is tried, from the options in force.
  std::uint32_t TriesInForce() const { return triesInForce_; }
  // The reset count an old TR7's "show" answer reported.
  std::int32_t Resets() const { return resets_; }
  LogFile* Log() const { return log_; }

 private:
  // The last exchange's answer: every command reads into it, so an exchange
  // needs no memory of its own.
  std::array<char, zorv::kAnswerBufferSize> answer_{};
  LogFile* log_ = nullptr;
  LinkOptions options_;
  SettingsRecord identity_;
  LinkRecord linkRecord_;
  std::uint32_t triesInForce_ = 0;
  std::int32_t resets_ = 0;
  SerialPort& port_;
  // What one answer to "get -ver" leaves the identification to do.
  enum class VerNext { kAskAgain, kStop, kBlank };
  struct VerState {
    ResultCode result = zorv::kResultOK;
    bool identified = false;
    std::uint32_t start = 0;
    OldTr7Show show = OldTr7Show::kRead;
  };

  class CommandRules;

  void ClearIdentity();
  // What the answer in answer_ says of the command: kResultOK, or
  // kErrEchoedCommand, or kErrRefused (worth another try).
  ResultCode ClassifyAnswer(const char* command);
  // ReadVersion's steps.
  VerNext ClassifyVerAnswer(const char* answer, ResultCode rc, std::uint32_t elapsed, VerState* state);
  VerNext TakeVersionLine(const char* answer, std::uint32_t elapsed, VerState* state);
  // One pass of DeviceSettings' identification; *unsupported when the
  // device is one this updater cannot talk to at all.
  ResultCode IdentifyPass(std::uint32_t* requested, std::uint32_t* obtained, bool* unsupported);
};

}  // namespace zorv
