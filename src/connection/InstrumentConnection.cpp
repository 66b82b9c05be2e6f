/*
 * Connects the updater to the comm device over a serial port and reads its battery level. Connect
 * stores the tries count in the command layer, hands it a serial link record, reads the device's
 * settings and turns their version text into info, then maps each failure to the code the update
 * run acts on. Only a full success records the device's type code and version number in
 * deviceIdentity_.
 */
#include "InstrumentConnection.h"

#include <cstring>

#include "DeviceAnswers.h"
#include "ProductTypes.h"
#include "Sdi12Sensor.h"

namespace zorv {

namespace {
// The connection's log lines have always carried this module name.
constexpr const char* kModule = "Zorv_protocol";

}  // namespace

// Members are built in declaration order, so each layer is handed references to members that
// already exist; settings_ is default-built before sensor_ takes it.
InstrumentConnection::InstrumentConnection(LogFile* log)
    : log_(log), port_(log), device_(log, port_), sensor_(log, device_, settings_) {}

ResultCode InstrumentConnection::Connect(const char* portName, std::int8_t baudIndex, std::uint32_t serialTries,
                                    InstrumentInfo* info) {
  if (!portName || portName[0] == '\0' || !info) return kErrMissingArgument;
  // The limit leaves room for the terminating zero that the strcpy into record.portName relies on.
  if (std::strlen(portName) >= kLinkPortNameField) {
    // A cut name could open another port than the one chosen.
    LogMessage(log_, kLogError, kModule, "ZPConnect received error %d trying to connect to device",
               kErrArgumentRange);
    return kErrArgumentRange;
  }

  LinkOptions options{};
  options.serialTries = serialTries;
  // A serialTries of 0 becomes the command layer's default there; a count above its maximum gives
  // kErrArgumentRange and stops the connect.
  ResultCode r = device_.ConfigureLink(&options, LinkOptionsAccess::kStore);
  if (r < 0) {
    LogMessage(log_, kLogError, kModule, "ZPConnect received error %d trying to configure VADRO_Prototcol", r);
    return r;
  }

  LinkRecord record{};
  std::strcpy(record.portName, portName);
  record.linkKind = LinkKind::kSerial;
  record.baudIndex = baudIndex;

  // Zero-filled, so a failed settings read leaves empty version text rather than stack bytes.
  SettingsRecord fresh{};
  r = device_.Connect(&record);
  if (r >= 0) {
    std::uint32_t mask = 0;
    r = device_.DeviceSettings(&fresh, &mask, SettingsAccess::kGet);
  }
  // The version text is parsed only when both the connect and the settings read succeeded;
  // otherwise r carries the earlier failure into the mapping below.
  if (r >= 0) r = ParseVersionText(fresh.versionText, info);

  // The firmware check applies only to a positive result from the parse.
  if (r > 0 && !info->versionSupported) {
    LogMessage(log_, kLogError, kModule, "ZPConnect this firmware version is not supported");
    return kErrNotSupported;
  }
  if (r == kErrNotListening) {
    LogMessage(log_, kLogProgress, kModule, "ZPConnect couldn't connect.");
    return kErrNotListening;
  }
  if (r == kErrLoaderActive || r == kErrLoaderWaiting) {
    LogMessage(log_, kLogProgress, kModule, "ZPConnect found the ZorvBSL listening (%d)", r);
    return r;
  }
  // A device that echoes our bytes or refuses the version command is reported as unsupported
  // rather than as a link failure.
  if (r == kErrNotUnderstood || r == kErrEchoedCommand) {
    LogMessage(log_, kLogError, kModule, "ZPConnect this device must not be supported");
    return kErrNotSupported;
  }
  if (r < 0) {
    LogMessage(log_, kLogError, kModule, "ZPConnect received error %d trying to connect to device", r);
    return r;
  }
  // The identity is recorded only here, after every failure has returned.
  deviceIdentity_.typeCode = fresh.typeCode;
  deviceIdentity_.versionNumber = fresh.versionNumber;
  LogMessage(log_, kLogProgress, kModule, "ZPConnect successfully connected to device");
  return r;
}

ResultCode InstrumentConnection::Disconnect() {
  const ResultCode r = device_.Disconnect();
  DelayMs(kDisconnectPauseMs);
  return r;
}

ResultCode InstrumentConnection::CheckBattery(std::int32_t* percent) {
  if (!percent) return kErrMissingArgument;
  char answer[kBatteryAnswerSize];
  std::uint32_t size = sizeof answer;
  std::uint32_t elapsed = 0;
  const ResultCode rc = device_.Command(kCmdGetBattery, kPrompt, kBatteryTimeLimitMs, answer, &size, &elapsed);
  // A result of zero counts as failure too; percent is then -1 so callers never read a stale
  // value.
  if (rc <= 0) {
    *percent = -1;
    return rc;
  }
  // The answer must start with a number; otherwise the answer is reported as not understood and
  // percent holds whatever the parse left in it.
  if (!ReadLeadingInt(answer, percent)) {
    LogMessage(log_, kLogError, kModule, "ZPCheckBattery failed to parse battery power (%d ms)",
               static_cast<int>(elapsed));
    return kErrNotUnderstood;
  }
  LogMessage(log_, kLogProgress, kModule, "ZPCheckBattery: %d%% battery (%d ms)", *percent,
             static_cast<int>(elapsed));
  return kResultOK;
}

}  // namespace zorv
