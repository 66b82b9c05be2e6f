// Serial ports on Windows: the communications functions of the Win32 API on
// a handle opened without sharing, so that only one program holds a port.
#include <utility>
#include <windows.h>

#include <new>
#include <string>

#include "SerialBackend.h"
#include "SerialConstants.h"
#include "WideText.h"

namespace zorv::port {

struct PortHandle {
  HANDLE h = INVALID_HANDLE_VALUE;
  // The time limits the driver has now; a read or write that asks for other
  // ones sets them first.
  std::uint32_t readFirstByteMs = 0;
  std::uint32_t writeMsPerByte = 0;
  std::uint32_t writeConstantMs = 0;
};

namespace {

// "COM5" becomes \\.\COM5, the form that also reaches COM10 and above.
std::string DevicePath(const char* name) { return std::string("\\\\.\\") + name; }

int LastError() {
  const DWORD err = GetLastError();
  return err != 0 ? static_cast<int>(err) : static_cast<int>(ERROR_GEN_FAILURE);
}

// Only a communications device is a port: anything else that opens (NUL, a
// volume) is closed again and refused with what the driver says.
HANDLE OpenExclusive(const char* name, int* err, Step* failedAt) {
  *failedAt = Step::Open;
  HANDLE h = CreateFileW(win32::Wide(DevicePath(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* no sharing */,
                         nullptr, OPEN_EXISTING, 0 /* no overlapped I/O */, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    return h;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    *err = LastError();
    *failedAt = Step::SetUp;
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  *err = 0;
  return h;
}

// A read returns at once with what is queued; with nothing queued it waits up
// to firstByteMs for the first byte and returns as soon as one arrives.
int SetTimeLimits(PortHandle* p, std::uint32_t firstByteMs, std::uint32_t msPerByte, std::uint32_t constantMs) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = MAXDWORD;
  t.ReadTotalTimeoutConstant = firstByteMs;
  t.WriteTotalTimeoutMultiplier = msPerByte;
  t.WriteTotalTimeoutConstant = constantMs;
  if (!SetCommTimeouts(p->h, &t)) return LastError();
  p->readFirstByteMs = firstByteMs;
  p->writeMsPerByte = msPerByte;
  p->writeConstantMs = constantMs;
  return 0;
}

}  // namespace

Fault FaultOf(Step step, int number) {
  switch (step) {
    case Step::Open:
      switch (number) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
          return Fault::Absent;
        // Opened without sharing, a port another program has open refuses
        // with "access denied"; Windows asks no rights of a user for a port.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
          return Fault::Busy;
        default:
          return Fault::SetUp;
      }
    case Step::SetUp:
      return Fault::SetUp;
    case Step::Transfer:
      switch (number) {
        // What the USB serial drivers give once their device is unplugged:
        // the open handle outlives the device, and every call on it fails.
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_ACCESS_DENIED:
        case ERROR_GEN_FAILURE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_NOT_READY:
        case ERROR_INVALID_HANDLE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_BROKEN_PIPE:
          return Fault::Gone;
        default:
          return Fault::Failed;
      }
  }
  return Fault::Failed;
}

int Open(const char* name, OwnedPortHandle* handle, Step* failedAt) {
  handle->reset();
  *failedAt = Step::Open;
  if (!name || !*name) return ERROR_FILE_NOT_FOUND;
  int err = 0;
  HANDLE h = OpenExclusive(name, &err, failedAt);
  if (h == INVALID_HANDLE_VALUE) return err;
  OwnedPortHandle p(new (std::nothrow) PortHandle);
  if (!p) {
    CloseHandle(h);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  p->h = h;
  *handle = std::move(p);
  return 0;
}

int TryExclusive(const char* name) {
  if (!name || !*name) return kAbsent;
  // Nobody else can have the port while this handle is open, and closing it
  // takes nothing from anyone: nothing else is needed.
  int err = 0;
  Step failedAt = Step::Open;
  HANDLE h = OpenExclusive(name, &err, &failedAt);
  if (h == INVALID_HANDLE_VALUE) return err;
  CloseHandle(h);
  return 0;
}

int SetQueues(PortHandle* p, std::uint32_t rx, std::uint32_t tx) {
  return SetupComm(p->h, rx, tx) ? 0 : LastError();
}

int ReadLineSettings(PortHandle* p) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return GetCommState(p->h, &dcb) ? 0 : LastError();
}

int ApplyLineSettings(PortHandle* p, std::uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(p->h, &dcb)) return LastError();
  // Only these fields are ours; the rest stays as the driver has it.
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(p->h, &dcb)) return LastError();
  if (const int err = SetTimeLimits(p, kSerialReadFirstByteMs, kSerialWriteMsPerByte, kSerialWriteConstantMs)) {
    return err;
  }
  DWORD errors = 0;
  ClearCommError(p->h, &errors, nullptr);  // a line error left from before is no concern of ours
  return 0;
}

int SetBaud(PortHandle* p, std::uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(p->h, &dcb);  // what the driver had; a failure shows in the Set below
  dcb.BaudRate = baud;
  return SetCommState(p->h, &dcb) ? 0 : LastError();
}

int SetDTR(PortHandle* p, bool on) { return EscapeCommFunction(p->h, on ? SETDTR : CLRDTR) ? 0 : LastError(); }

int Read(PortHandle* p, void* buf, std::size_t cap, std::uint32_t firstByteMs, std::size_t* got) {
  *got = 0;
  if (cap == 0) {
    // A full buffer takes nothing: behave like a read that found no byte in
    // its time limit rather than return at once and let the caller spin.
    Sleep(firstByteMs);
    return 0;
  }
  if (firstByteMs != p->readFirstByteMs) {
    if (const int err = SetTimeLimits(p, firstByteMs, p->writeMsPerByte, p->writeConstantMs)) return err;
  }
  const DWORD want = cap > MAXDWORD ? MAXDWORD : static_cast<DWORD>(cap);
  DWORD n = 0;
  if (!ReadFile(p->h, buf, want, &n, nullptr)) return LastError();
  *got = n;
  return 0;
}

int WaitReadable(PortHandle* p, std::uint32_t ms, bool* readable) {
  *readable = false;
  // A handle without overlapped I/O cannot wait for input with a time limit
  // of its own, so the input queue is looked at every few milliseconds.
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(p->h, &errors, &status)) return LastError();
    if (status.cbInQue > 0) {
      *readable = true;
      return 0;
    }
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return 0;
    const DWORD left = ms - elapsed;
    Sleep(left < kSerialReadablePollMs ? left : kSerialReadablePollMs);
  }
}

int Write(PortHandle* p, const void* buf, std::size_t count, std::uint32_t msPerByte, std::uint32_t constantMs,
          std::size_t* written) {
  *written = 0;
  if (msPerByte != p->writeMsPerByte || constantMs != p->writeConstantMs) {
    if (const int err = SetTimeLimits(p, p->readFirstByteMs, msPerByte, constantMs)) return err;
  }
  const DWORD want = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  DWORD n = 0;
  // A write the time limit cuts short succeeds with fewer bytes written.
  if (!WriteFile(p->h, buf, want, &n, nullptr)) return LastError();
  *written = n;
  return 0;
}

int PurgeReceive(PortHandle* p) { return PurgeComm(p->h, PURGE_RXCLEAR) ? 0 : LastError(); }

void PortHandleFree::operator()(PortHandle* handle) const noexcept { std::default_delete<PortHandle>{}(handle); }

int Close(OwnedPortHandle p) {
  HANDLE h = p->h;
  return CloseHandle(h) ? 0 : LastError();
}

int ClosedPortError() { return ERROR_INVALID_HANDLE; }

long HandleNumber(const PortHandle* p) {
  return p ? static_cast<long>(reinterpret_cast<std::intptr_t>(p->h)) : -1;
}

}  // namespace zorv::port
