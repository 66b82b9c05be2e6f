// Result codes shared by every layer of the updater.
//
// Every engine operation returns a ResultCode: positive is success (usually 1,
// or a byte count), 0 means nothing was done or found, negative is a failure.
// Negated operating-system error numbers pass through unchanged, so the codes
// below stay clear of the small numbers the system uses.
#pragma once

#include <cstdint>

using ResultCode = std::int32_t;

namespace zorv {

inline constexpr ResultCode kResultOK = 1;
inline constexpr ResultCode kResultNothing = 0;

inline constexpr ResultCode kErrPortAbsent = -2;      // as the system reports a missing device
inline constexpr ResultCode kErrPortBusy = -5;        // as the system reports a device held elsewhere
inline constexpr ResultCode kErrNoPortName = -6;
inline constexpr ResultCode kErrMissingArgument = -10;
inline constexpr ResultCode kErrArgumentRange = -11;
inline constexpr ResultCode kErrNotListening = -20;
inline constexpr ResultCode kErrNoAnswer = -21;       // no answer, or the port is closed
inline constexpr ResultCode kErrLastAttemptSilent = -22;
inline constexpr ResultCode kErrNotUnderstood = -30;
inline constexpr ResultCode kErrStopped = -40;        // progress hook or the user's Cancel
inline constexpr ResultCode kErrOutOfMemory = -60;
inline constexpr ResultCode kErrLoaderActive = -80;   // bootstrap loader in command mode
inline constexpr ResultCode kErrLoaderWaiting = -81;  // bootstrap loader waits for a connection
inline constexpr ResultCode kErrNotSupported = -120;

// A port the user may not open (on Linux: not in the group that owns the
// device). Kept far from every negated errno so callers can tell it apart and
// name the fix.
inline constexpr ResultCode kErrPortNoPermission = -1013;

}  // namespace zorv
