// The catalogue of result codes: every code of every layer, grouped by the
// layer that returns it.
//
// Every engine operation returns a ResultCode: positive is success (usually
// kResultOK, or a byte count), kResultNothing means nothing was done or found,
// negative is a failure. A layer passes the codes of the layers below it on
// unchanged. The serial port gives only its own named codes and keeps the
// system's error beside them; elsewhere a negated operating-system error
// number may still pass through, so a code the catalogue does not name is
// one of those.
//
// Some values mean different things in different layers (the table at the
// end of this comment). A caller compares a result against the names of the
// layer it called, never against another layer's name for the same value.
//
//   value  meanings
//   -1     kErrNoSettings (device), kErrSDIUndetermined (SDI-12), kBSLRefused (loader host)
//   -13    kErrLinkNotSupported (device), kErrNoSnapshotForType (connection); also a
//          negated system error number where a file is opened
//   -20    kErrNotListening (device, connection), kRunConnectFailed (run)
//   -34    kErrRefused (device), kErrSDIRefused (SDI-12)
//   -81    kErrLoaderWaiting (device, loader host), kRunLoaderWaitingNoSettings (run)
//   -102   kErrFileNotFound (settings file), kRunSettingsFileUnreadable (run)
//   -110   kErrLoaderNoAttach (loader host), kRunLoaderUnreachable (run)
//   -120   kErrNotSupported (connection; the run's kRunWrongDeviceVersion and
//          kRunWrongFirmwareVersion are this code)
#pragma once

#include <cstdint>
#include <string>

namespace zorv {

using ResultCode = std::int32_t;

// The layer whose operation gave a result, in layer order: a layer returns its
// own codes and passes on those of the layers before it.
enum class ResultLayer { Any, Serial, Products, Device, SDI12, Connection, Loader, App };

// ---- Any layer ----
inline constexpr ResultCode kResultOK = 1;                // success
inline constexpr ResultCode kResultNothing = 0;           // nothing was done or found
inline constexpr ResultCode kErrMissingArgument = -10;    // an argument the operation needs is absent or empty
inline constexpr ResultCode kErrArgumentRange = -11;      // an argument lies outside what the operation accepts
inline constexpr ResultCode kErrNoAnswer = -21;           // no answer, or the port is closed
inline constexpr ResultCode kErrLastAttemptSilent = -22;  // an earlier attempt was answered, the last one was not
inline constexpr ResultCode kErrNotUnderstood = -30;      // an answer, a text or a file that could not be read
inline constexpr ResultCode kErrStopped = -40;            // the progress hook or the user's Cancel stopped it
inline constexpr ResultCode kErrOutOfMemory = -60;        // a buffer could not be had

// ---- Serial port (src/serial) ----
inline constexpr ResultCode kErrPortAbsent = -2;          // no such port (as the system reports a missing device)
inline constexpr ResultCode kErrPortBusy = -5;            // another program holds the port (as on Windows)
inline constexpr ResultCode kErrNoPortName = -6;          // no port name was given
// The port layer's own faults. Kept far from every other layer's codes and
// from every negated system number, so that no two causes share a value; the
// system's number and text stay with the port (SerialPort::LastError).
// The device opened but is no serial port whose settings can be read or set
// (an input/output error from its driver, or no terminal at all).
inline constexpr ResultCode kErrPortSetUp = -1011;
// The port went away while open: the cable or the USB adapter was unplugged.
inline constexpr ResultCode kErrPortGone = -1012;
// A port the user may not open (on Linux: not in the group that owns the
// device), so that the message can name the fix.
inline constexpr ResultCode kErrPortNoPermission = -1013;

// ---- Comm device command layer (src/device) ----
inline constexpr ResultCode kErrNoSettings = -1;          // DeviceSettings asked for settings and got none
inline constexpr ResultCode kErrLinkNotSupported = -13;   // radio link kinds, firmware older than 1.10
inline constexpr ResultCode kErrNotListening = -20;       // the comm device does not answer its login
inline constexpr ResultCode kErrEmptyAnswer = -31;        // only the prompt came back
inline constexpr ResultCode kErrEchoedCommand = -32;      // the command came back as it was sent
inline constexpr ResultCode kErrRefused = -34;            // "ERROR", '?' or "Unsupported"
inline constexpr ResultCode kErrIdentification = -35;     // the identification could not be completed
// The sensor's bootstrap loader answers on the line instead of the comm device
// (the loader host finds these too when it probes the line).
inline constexpr ResultCode kErrLoaderActive = -80;       // the loader is in command mode
inline constexpr ResultCode kErrLoaderWaiting = -81;      // the loader waits for a connection

// ---- SDI-12 sensor link (src/sdi12) ----
inline constexpr ResultCode kErrSDIUndetermined = -1;     // sensor type or firmware state unknown
inline constexpr ResultCode kErrSDIRefused = -34;         // the sensor answered "ERROR"
inline constexpr ResultCode kErrSDIFirmwareCorrupt = -66; // "?post!" reported corrupt code
inline constexpr ResultCode kErrSDINoLoader = -82;        // the sensor has no bootstrap loader

// ---- Instrument connection and settings file (src/connection) ----
inline constexpr ResultCode kErrNoSnapshotForType = -13;  // settings are kept only for the digital sensor
inline constexpr ResultCode kErrFileNotFound = -102;      // the settings file is not there
inline constexpr ResultCode kErrFileAccessDenied = -105;  // the settings file may not be read or written
inline constexpr ResultCode kErrFileBadHandle = -106;     // the settings file could not be read or written
inline constexpr ResultCode kErrNotSupported = -120;      // a device or firmware this updater does not support

// ---- Loader host and firmware image (src/loader) ----
inline constexpr ResultCode kBSLRefused = -1;             // the loader refused a command
inline constexpr ResultCode kErrNotTIText = -100;         // not a usable TI-Text file
inline constexpr ResultCode kErrImageCorrupt = -101;      // the carried image failed its check
inline constexpr ResultCode kErrLoaderNoAttach = -110;    // the loader never answered "P" with "#"
// The image is being programmed (from the attach to the vectors, or for the
// whole of a run): replacing it now would pull it from under the upload.
inline constexpr ResultCode kErrImageInUse = -104;

// ---- The update run (src/app) ----
// The run passes every other code on from the layer that gave it; these are
// the results it gives itself. The person has been told each one already.
inline constexpr ResultCode kRunConnectFailed = -20;      // the port or the comm device could not be reached
inline constexpr ResultCode kRunLoaderWaitingNoSettings = -81;  // the sensor waits in its loader, no settings file can finish it
inline constexpr ResultCode kRunSettingsFileUnreadable = -102;  // the settings file to restore from could not be read
inline constexpr ResultCode kRunWhichSensor = -103;       // several unfinished sensors, and nobody chose this one's settings
inline constexpr ResultCode kRunLoaderUnreachable = -110; // the sensor's loader could not be started or attached
inline constexpr ResultCode kRunWrongDevice = -121;       // the comm device is neither a VCD nor a Quickhand
inline constexpr ResultCode kRunBatteryLow = -130;        // the VCD's batteries are too low

// The data folder's files. Far from every negated errno value: the system's
// reason is kept beside the code (SystemError), never folded into it.
inline constexpr ResultCode kRunSettingsNotSaved = -1101; // the sensor's settings could not be written in the data folder; nothing was changed
// The run's names for codes it passes on with the lower layer's meaning.
inline constexpr ResultCode kRunCancelled = kErrStopped;
inline constexpr ResultCode kRunNoLoader = kErrSDINoLoader;
inline constexpr ResultCode kRunFirmwareCorrupt = kErrSDIFirmwareCorrupt;
inline constexpr ResultCode kRunWrongDeviceVersion = kErrNotSupported;    // a Quickhand too old to pass the sensor's loader on
inline constexpr ResultCode kRunWrongFirmwareVersion = kErrNotSupported;  // the sensor's firmware is outside the accepted range
inline constexpr ResultCode kRunImageInUse = kErrImageInUse;  // a run holds the image another file would replace

// The name of a code as the catalogue spells it, for log lines and result
// lines. With a layer, that layer's own name wins and otherwise the names of
// the layers before it are looked in; with ResultLayer::Any, every layer's.
// A value that stays ambiguous gives its names joined by '/'. Positive codes
// are "kResultOK"; a code the catalogue does not hold can only be a negated
// system error number that some path let through, and is named so:
// "system error 28" for -28.
std::string ResultName(ResultCode code, ResultLayer layer = ResultLayer::Any);

}  // namespace zorv
