#include "SerialPort.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "SerialBackend.h"
#include "SystemClock.h"

namespace zorv {

namespace {
constexpr const char* kSerialTag = "ZorvSerial";
constexpr std::uint32_t kReadBufferTextMax = kSerialReadBufferSize - 1;

DelayObserver& Observer() {
  static DelayObserver observer;
  return observer;
}

void SleepMs(std::uint32_t ms) { systemclock::SleepMs(ms); }

// The nap of a long wait. An answer that arrives during it is taken at once,
// not when the nap is over.
void NapUntilReadable(SerialPort& port, std::uint32_t ms) {
  std::uint32_t start = NowMs();
  for (;;) {
    const std::uint32_t now = NowMs();
    if (now < start) start = now;  // the clock wrapped
    const std::uint32_t elapsed = now - start;
    if (elapsed >= ms) return;
    const std::uint32_t remaining = ms - elapsed;
    bool readable = false;
    // A failing wait ends the nap; the read that follows reports the fault.
    if (port::WaitReadable(port.Handle(), remaining, &readable) != 0 || readable) return;
  }
}

// The system's account of a backend's number, in the numbering the backend
// uses: errno values on POSIX systems, GetLastError values on Windows.
SystemError SystemErrorOfPort(int number) {
  return SystemErrorOf(std::error_code(number, std::system_category()));
}
}  // namespace

// A read or write that failed for another reason is the "no answer" it
// always was.
ResultCode PortFaultCode(port::Fault fault) {
  switch (fault) {
    case port::Fault::Absent: return kErrPortAbsent;
    case port::Fault::Busy: return kErrPortBusy;
    case port::Fault::NoPermission: return kErrPortNoPermission;
    case port::Fault::SetUp: return kErrPortSetUp;
    case port::Fault::Gone: return kErrPortGone;
    case port::Fault::Failed: return kErrNoAnswer;
  }
  return kErrNoAnswer;
}

ResultCode SerialPort::Fault(port::Step step, int number) {
  // Whatever fails after the port went away fails because of it.
  if (lastFault_ == kErrPortGone) return kErrPortGone;
  lastFault_ = PortFaultCode(port::FaultOf(step, number));
  lastError_ = SystemErrorOfPort(number);
  return lastFault_;
}

std::uint32_t NowMs() { return systemclock::MonotonicMs(); }

void SetDelayObserver(DelayObserver observer) { Observer() = std::move(observer); }

ResultCode DelayMs(std::uint32_t ms) {
  if (Observer()) Observer()(ms);
  SleepMs(ms);
  return 0;
}

SerialPort::~SerialPort() {
  if (handle_) {
    port::SetDTR(handle_.get(), false);
    port::Close(std::move(handle_));
  }
}

ResultCode SerialPort::Open(const char* name, std::uint32_t baud) {
  if (handle_) {
    LogMessage(log_, kLogTrace, kSerialTag, "ZSOpen found port \"%d\" already open",
               static_cast<int>(port::HandleNumber(handle_.get())));
    Close();
    SleepMs(kSerialReopenPauseMs);
  }
  // A name cut short could open some other device: refuse it instead.
  if (name && std::strlen(name) > kSerialPortNameKept) {
    LogMessage(log_, kLogError, kSerialTag, "ZSOpen port name is longer than %d characters",
               static_cast<int>(kSerialPortNameKept));
    return kErrArgumentRange;
  }
  // The name may be our own field (a reopen of the same port), so it is read
  // whole before the field is cleared.
  std::array<char, kSerialPortNameField> kept{};
  if (name) std::strncpy(kept.data(), name, kSerialPortNameKept);
  portName_ = kept;

  port::OwnedPortHandle h;
  port::Step failedAt = port::Step::Open;
  // A fault of an earlier open belongs to that one.
  lastFault_ = kResultOK;
  lastError_ = SystemError{};
  int err = port::Open(portName_.data(), &h, &failedAt);
  if (err != 0 || !h) {
    if (err == 0) err = port::kAbsent;
    const ResultCode code = Fault(failedAt, err);
    LogMessage(log_, kLogError, PortName(), "ZSOpen failed to open comm port (error %d) - %s", err,
               Describe(lastError_).c_str());
    return code;
  }
  handle_ = std::move(h);
  // A port that cannot be set up is let go again: a failed open holds nothing
  // that would keep another program, or the next try, from the port.
  auto letGo = [this](ResultCode r) {
    port::Close(std::move(handle_));
    return r;
  };

  if ((err = port::SetQueues(handle_.get(), kSerialQueueSize, kSerialQueueSize)) != 0) {
    LogMessage(log_, kLogTrace, PortName(), "ZSOpen failed to set buffer size on comm port (error %d)", err);
  }
  if ((err = port::ReadLineSettings(handle_.get())) != 0) {
    const ResultCode code = Fault(port::Step::SetUp, err);
    LogMessage(log_, kLogError, PortName(), "ZSOpen failed to retreive DCB on comm port (error %d) - %s", err,
               Describe(lastError_).c_str());
    return letGo(code);
  }
  baudRate_ = baud ? baud : kSerialDefaultBaud;
  if ((err = port::ApplyLineSettings(handle_.get(), baudRate_)) != 0) {
    const ResultCode code = Fault(port::Step::SetUp, err);
    LogMessage(log_, kLogError, PortName(), "ZSOpen failed to apply DCB on comm port (error %d) - %s", err,
               Describe(lastError_).c_str());
    return letGo(code);
  }
  port::SetDTR(handle_.get(), true);

  if (!readBuffer_) {
    readBuffer_ = std::unique_ptr<char[]>(new (std::nothrow) char[kSerialReadBufferSize]);
    if (!readBuffer_) return letGo(kErrOutOfMemory);
  }
  std::memset(readBuffer_.get(), 0, kSerialReadBufferSize);
  answerPending_ = false;
  LogMessage(log_, kLogDetail, PortName(), "ZSOpen successfully opened and configured comm port at %d baud",
             static_cast<int>(baudRate_));
  return kResultOK;
}

ResultCode SerialPort::Close() {
  if (!handle_) return kResultNothing;
  port::SetDTR(handle_.get(), false);
  const int err = port::Close(std::move(handle_));
  if (err != 0) {
    const ResultCode code = Fault(port::Step::Transfer, err);
    LogMessage(log_, kLogError, PortName(), "ZSClose failed to close comm port (error %d) - %s", err,
               Describe(lastError_).c_str());
    return code;
  }
  LogMessage(log_, kLogDetail, PortName(), "ZSClose closed comm port");
  return kResultOK;
}

ResultCode SerialPort::Write(const void* bytes, std::uint32_t count, std::uint32_t* written) {
  if (written) *written = 0;
  if (!handle_) {
    LogMessage(log_, kLogError, kSerialTag, "ZSWrite tried to write to a closed port");
    return kErrNoAnswer;
  }
  std::size_t n = 0;
  const int err = port::Write(handle_.get(), bytes, count, kSerialWriteMsPerByte, kSerialWriteConstantMs, &n);
  if (err != 0) {
    const ResultCode code = Fault(port::Step::Transfer, err);
    LogMessage(log_, kLogError, PortName(), "ZSWrite WriteFile failed (error %d) - %s", err,
               Describe(lastError_).c_str());
    return code;
  }
  if (written) *written = static_cast<std::uint32_t>(n);
  LogMessage(log_, kLogTrace, PortName(), "ZSWrite wrote %d bytes", static_cast<int>(n));
  return static_cast<ResultCode>(n);
}

ResultCode SerialPort::WaitFor(std::uint32_t msTimeout, char awaited) {
  if (!handle_) {
    LogMessage(log_, kLogError, kSerialTag, "ZSWait tried to operate on a closed port");
    return kErrNoAnswer;
  }
  if (!readBuffer_) return kErrOutOfMemory;
  // A zero would match the gathered text's own terminator at once and end the
  // wait with 0, which looks like a time-out; bytes above 127 are no prompt.
  const unsigned char code = static_cast<unsigned char>(awaited);
  if (code < kSerialAwaitedMin || code > kSerialAwaitedMax) {
    LogMessage(log_, kLogError, PortName(), "ZSWait awaited character %d is out of range", static_cast<int>(code));
    return kErrArgumentRange;
  }

  const std::uint32_t start = NowMs();
  std::uint32_t gathered = 0;
  std::uint32_t emptyReads = 0;
  readBuffer_[0] = '\0';
  for (;;) {
    std::size_t got = 0;
    const int err = port::Read(handle_.get(), readBuffer_.get() + gathered, kReadBufferTextMax - gathered,
                               kSerialReadFirstByteMs, &got);
    if (err != 0) {
      const ResultCode code = Fault(port::Step::Transfer, err);
      LogMessage(log_, kLogError, PortName(), "ZSWait ReadFile failed (error %d) - %s", err,
                 Describe(lastError_).c_str());
      return code;
    }
    if (got > 0) {
      gathered += static_cast<std::uint32_t>(got);
      readBuffer_[gathered] = '\0';
      if (std::strchr(readBuffer_.get(), awaited) != nullptr) {
        answerPending_ = true;
        LogMessage(log_, kLogTrace, PortName(), "ZSWait found '%c' in %d ms", awaited,
                   static_cast<int>(NowMs() - start));
        return static_cast<unsigned char>(awaited);
      }
      continue;  // bytes keep coming: the time limit waits until they stop
    }
    const std::uint32_t elapsed = NowMs() - start;
    if (elapsed > msTimeout) {
      LogMessage(log_, kLogTrace, PortName(), "ZSWait read %d bytes, but never found '%c' in %d ms",
                 static_cast<int>(gathered), awaited, static_cast<int>(elapsed));
      return 0;
    }
    ++emptyReads;
    if (emptyReads > kSerialIdleReadsBeforeNap && msTimeout > kSerialLongWaitMs) {
      // A full buffer takes nothing more, so arriving bytes are no reason
      // to wake: that nap stays whole.
      if (gathered < kReadBufferTextMax) {
        NapUntilReadable(*this, kSerialNapMs);
      } else {
        SleepMs(kSerialNapMs);
      }
    }
  }
}

ResultCode SerialPort::Read(char* buffer, std::uint32_t capacity, std::uint32_t* got) {
  std::uint32_t delivered = 0;
  if (got) *got = 0;
  if (!readBuffer_) return kErrOutOfMemory;
  if (!buffer && capacity > 0) return kErrMissingArgument;
  if (readBuffer_[0] != '\0') {
    std::uint32_t n = static_cast<std::uint32_t>(strnlen(readBuffer_.get(), kReadBufferTextMax));
    if (n > capacity) {
      n = capacity;
      answerPending_ = true;  // the caller's buffer is full: nothing more to read
    }
    if (n > 0) std::memcpy(buffer, readBuffer_.get(), n);
    delivered = n;
    readBuffer_[0] = '\0';
    LogMessage(log_, kLogTrace, PortName(), "ZSRead read %d bytes from gReadBuffer", static_cast<int>(n));
  }
  if (got) *got = delivered;
  if (answerPending_) {
    answerPending_ = false;
    return static_cast<ResultCode>(delivered);
  }
  if (!handle_) {
    LogMessage(log_, kLogError, kSerialTag, "ZSRead tried to read from a closed port");
    return kErrNoAnswer;
  }
  std::size_t more = 0;
  // A caller's buffer already full takes nothing more; a read of no bytes
  // returns at once rather than waiting out the first-byte limit.
  const int err = delivered < capacity
                      ? port::Read(handle_.get(), buffer + delivered, capacity - delivered, kSerialReadFirstByteMs, &more)
                      : 0;
  if (err != 0) {
    const ResultCode code = Fault(port::Step::Transfer, err);
    LogMessage(log_, kLogError, PortName(), "ZSRead ReadFile failed (error %d) - %s", err,
               Describe(lastError_).c_str());
    return code;
  }
  delivered += static_cast<std::uint32_t>(more);
  if (got) *got = delivered;
  LogMessage(log_, kLogTrace, PortName(), "ZSRead read %d btyes", static_cast<int>(delivered));
  return static_cast<ResultCode>(delivered);
}

ResultCode SerialPort::Exchange(const char* command, std::uint32_t length, std::uint32_t waitMs, char awaited,
                                  char* buffer, std::uint32_t readMax, std::uint32_t* got, const ExchangeNote& note,
                                  const std::function<void()>& afterWrite) {
  *got = 0;
  std::uint32_t written = 0;
  ResultCode r = Write(command, length, &written);
  if (r < 0) {
    LogMessage(note.log, note.level, note.tag, "%s got unexpected response (%d) from ZCommWrite", note.who, r);
    return r;
  }
  if (afterWrite) afterWrite();
  r = WaitFor(waitMs, awaited);
  if (r < 0) {
    LogMessage(note.log, note.level, note.tag, "%s got unexpected response (%d) from ZCommWait", note.who, r);
    return r;
  }
  r = Read(buffer, readMax, got);
  if (r < 0) {
    LogMessage(note.log, note.level, note.tag, "%s got unexpected response (%d) from ZCommRead", note.who, r);
  }
  // A failed read may still have delivered what was gathered before it.
  if (*got > readMax) *got = readMax;
  buffer[*got] = '\0';
  return r < 0 ? r : kResultOK;
}

ResultCode SerialPort::Purge(PurgeScope scope) {
  if (scope == PurgeScope::kReceiveQueue && handle_) port::PurgeReceive(handle_.get());
  if (readBuffer_) readBuffer_[0] = '\0';
  return 0;
}

ResultCode SerialPort::SetBaud(std::uint32_t baud) {
  if (baud == baudRate_) return kResultNothing;
  if (portName_[0] == '\0') return kErrNoPortName;
  const int err = handle_ ? port::SetBaud(handle_.get(), baud) : port::ClosedPortError();
  if (err != 0) {
    // A port that went away fails its new rate too; anything else is a rate
    // the port cannot be set to.
    const bool gone = handle_ && port::FaultOf(port::Step::Transfer, err) == port::Fault::Gone;
    const ResultCode code = Fault(gone ? port::Step::Transfer : port::Step::SetUp, err);
    LogMessage(log_, kLogError, PortName(), "ZSHostBaud failed to apply new baud rate \"%d\" (error %d) - %s",
               static_cast<int>(baud), err, Describe(lastError_).c_str());
    return code;
  }
  baudRate_ = baud;
  return kResultOK;
}

}  // namespace zorv
