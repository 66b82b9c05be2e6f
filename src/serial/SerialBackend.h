// The operating-system side of a serial port. One implementation per platform;
// SerialPort only talks to the port through these calls. Every call that can
// fail returns 0 on success or the system's (positive) error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zorv::port {

// Opaque: each backend keeps what its system needs. Freeing one frees its
// memory only; Close ends the port's use before that.
struct PortHandle;
struct PortHandleFree {
  void operator()(PortHandle* handle) const noexcept;
};
using OwnedPortHandle = std::unique_ptr<PortHandle, PortHandleFree>;

// The part of a port's use a system error came from: the same number means
// something else in each (on Windows "access denied" is another program's
// port at the open, and a port taken away once it is open).
enum class Step {
  Open,      // the device could not be had
  SetUp,     // its line settings could not be read or applied
  Transfer,  // a read, write, wait or purge of an open port
};

// What went wrong with the port, as the person must be told it.
enum class Fault {
  Absent,        // no such device
  Busy,          // another program holds it
  NoPermission,  // the user may not open it
  SetUp,         // it opened but is no serial port that can be read or set up
  Gone,          // it went away while open: the adapter was unplugged
  Failed,        // a read or write failed for another reason
};

// The platform's table from the system's number, at the step it came from,
// to the fault.
Fault FaultOf(Step step, int number);

// Opens the named port for exclusive use. On failure *handle stays null, the
// result is the system's own error number and *failedAt the step that
// failed (the open checks that the device is a serial port).
int Open(const char* name, OwnedPortHandle* handle, Step* failedAt);

// The port list's shorthand for what TryExclusive found.
inline constexpr int kNoPermission = 1013;
inline constexpr int kInUse = 5;
inline constexpr int kAbsent = 2;

// Whether Open would get the port now, found without taking it: the port is
// opened, tested and closed again at once, its line settings untouched and
// nobody's exclusive use of it ended. 0 when it is free, otherwise what Open
// would report (kInUse for a port held elsewhere).
int TryExclusive(const char* name);

int SetQueues(PortHandle* h, std::uint32_t rx, std::uint32_t tx);
// Reads the line settings the driver has now (only to find out whether it can).
int ReadLineSettings(PortHandle* h);
// 8N1, raw, no flow control, DTR and RTS on.
int ApplyLineSettings(PortHandle* h, std::uint32_t baud);
int SetBaud(PortHandle* h, std::uint32_t baud);
int SetDTR(PortHandle* h, bool on);
// Reads what is queued at once; with nothing queued waits up to firstByteMs for
// a first byte. *got may be 0.
int Read(PortHandle* h, void* buf, std::size_t cap, std::uint32_t firstByteMs, std::size_t* got);
// Waits up to ms for bytes to read; returns early, with *readable set, as soon
// as a read would not wait (bytes queued, or a fault the read will report).
int WaitReadable(PortHandle* h, std::uint32_t ms, bool* readable);
// Writes within msPerByte*count + constantMs; *written may be short on timeout.
int Write(PortHandle* h, const void* buf, std::size_t count, std::uint32_t msPerByte, std::uint32_t constantMs,
          std::size_t* written);
int PurgeReceive(PortHandle* h);
int Close(OwnedPortHandle h);
// The error number a call on a closed port would give.
int ClosedPortError();
// A number for log messages about the handle.
long HandleNumber(const PortHandle* h);

}  // namespace zorv::port
