// One serial port as the updater sees it: fixed line settings, writes, a wait
// that gathers text until an awaited character arrives, reads, purge and the
// host's baud rate. The instrument connection owns the one port of a run; the
// device command layer, the SDI-12 layer and the loader host talk through it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "SerialBackend.h"
#include "SerialConstants.h"
#include "LogFile.h"
#include "ResultCodes.h"
#include "SystemError.h"

namespace zorv {

// The code a fault of the port is given.
ResultCode PortFaultCode(port::Fault fault);

class SerialPort {
 public:
  SerialPort() = default;
  explicit SerialPort(LogFile* log) : log_(log) {}
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  ResultCode Open(const char* name, std::uint32_t baud);
  ResultCode Close();
  ResultCode Write(const void* bytes, std::uint32_t count, std::uint32_t* written);
  // awaited is 1 to 127; anything else gives kErrArgumentRange.
  ResultCode WaitFor(std::uint32_t msTimeout, char awaited);
  // A null buffer with room in it gives kErrMissingArgument.
  ResultCode Read(char* buffer, std::uint32_t capacity, std::uint32_t* got);
  ResultCode Purge(PurgeScope scope);
  ResultCode SetBaud(std::uint32_t baud);

  // Where an exchange's failures are logged: the caller's log, level, tag and
  // the operation's name in "<who> got unexpected response (code) from
  // ZComm<step>".
  struct ExchangeNote {
    LogFile* log;
    std::uint32_t level;
    const char* tag;
    const char* who;
  };
  // The steps every protocol's exchange shares: write the command, wait up to
  // waitMs for the awaited character, read at most readMax characters into
  // buffer (which holds readMax + 1) and end them with a zero at *got. The
  // first step that fails is logged under note and its code returned; the
  // steps after it are skipped. afterWrite (may be empty) runs once the
  // command is out. Purges, retries and the reading of the answer stay with
  // the caller: each protocol has its own.
  ResultCode Exchange(const char* command, std::uint32_t length, std::uint32_t waitMs, char awaited, char* buffer,
                        std::uint32_t readMax, std::uint32_t* got, const ExchangeNote& note,
                        const std::function<void()>& afterWrite = nullptr);

  // The port's last fault: the code an operation gave for it and, beside it,
  // the system's own number and text. An open that succeeds forgets both. A
  // port taken away stays so until then: whatever fails after it fails
  // because of it, and keeps the first reason.
  ResultCode LastFault() const { return lastFault_; }
  const SystemError& LastError() const { return lastError_; }

  bool IsOpen() const { return handle_ != nullptr; }
  const char* PortName() const { return portName_.data(); }
  std::uint32_t BaudRate() const { return baudRate_; }
  LogFile* Log() const { return log_; }
  // The system's handle, null while closed: for the platform's own checks
  // (a wait for input, the handle's number in a log line), never to close it.
  zorv::port::PortHandle* Handle() const { return handle_.get(); }

 private:
  LogFile* log_ = nullptr;
  zorv::port::OwnedPortHandle handle_;
  std::uint32_t baudRate_ = 0;
  std::array<char, zorv::kSerialPortNameField> portName_{};
  // The text a wait gathers, kSerialReadBufferSize bytes. Made by the first
  // open and kept until the port goes, so the text outlives a close.
  std::unique_ptr<char[]> readBuffer_;
  bool answerPending_ = false;
  ResultCode lastFault_ = kResultOK;
  SystemError lastError_;

  // Keeps the system's number of a failure at the step it came from and
  // gives the code it stands for.
  ResultCode Fault(port::Step step, int number);
};

// Monotonic milliseconds, wrapping after 2^32.
std::uint32_t NowMs();

// Pauses the calling thread ms milliseconds. A window stays alive by running
// the update on a thread of its own, never by work done inside a pause.
ResultCode DelayMs(std::uint32_t ms);

// Told of every pause asked of DelayMs as it begins (not of a wait's nap,
// which is no pause of the protocol): lets a benchmark set a run's time
// against the pauses its protocol asks for. Empty: nobody is told.
using DelayObserver = std::function<void(std::uint32_t ms)>;
void SetDelayObserver(DelayObserver observer);

}  // namespace zorv
