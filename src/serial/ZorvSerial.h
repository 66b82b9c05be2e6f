// One serial port as the updater sees it: fixed line settings, writes, a wait
// that gathers text until an awaited character arrives, reads, purge and the
// host's baud rate. Base class of the device command layer and the loader host.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "SerialConstants.h"
#include "ZorvLog.h"
#include "ZorvResult.h"

namespace zorv::port {
struct PortHandle;
}

class ZorvSerial {
 public:
  ZorvSerial() = default;
  explicit ZorvSerial(ZorvLog* log) : log(log) {}
  ~ZorvSerial();
  ZorvSerial(const ZorvSerial&) = delete;
  ZorvSerial& operator=(const ZorvSerial&) = delete;

  ResultCode ZSOpen(const char* name, std::uint32_t baud);
  ResultCode ZSClose();
  ResultCode ZSWrite(const void* bytes, std::uint32_t count, std::uint32_t* written);
  // awaited is 1 to 127; anything else gives kErrArgumentRange.
  ResultCode ZSWait(std::uint32_t msTimeout, char awaited);
  // A null buffer with room in it gives kErrMissingArgument.
  ResultCode ZSRead(char* buffer, std::uint32_t capacity, std::uint32_t* got);
  ResultCode ZSPurge(int mode);
  ResultCode ZSHostBaud(std::uint32_t baud);

  // Where an exchange's failures are logged: the caller's log, level, tag and
  // the operation's name in "<who> got unexpected response (code) from
  // ZComm<step>".
  struct ExchangeNote {
    ZorvLog* log;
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
  ResultCode ZSExchange(const char* command, std::uint32_t length, std::uint32_t waitMs, char awaited, char* buffer,
                        std::uint32_t readMax, std::uint32_t* got, const ExchangeNote& note,
                        const std::function<void()>& afterWrite = nullptr);

  bool IsOpen() const { return handle != nullptr; }
  const char* PortName() const { return portName.data(); }

  // Fields are public: derived layers and the loader host's hand-off share them.
  ZorvLog* log = nullptr;
  zorv::port::PortHandle* handle = nullptr;
  std::uint32_t baudRate = 0;
  std::array<char, zorv::kSerialPortNameField> portName{};
  char* gReadBuffer = nullptr;  // kSerialReadBufferSize bytes when present
  bool answerPending = false;
  bool ownsReadBuffer = false;
};

// Monotonic milliseconds, wrapping after 2^32.
std::uint32_t NowMs();

// Pauses ms milliseconds. Below 170 ms it sleeps; from 170 ms on it hands the
// remaining time to the message-pump hook (which should process window events
// for at most the time given and return), so the window stays responsive.
ResultCode DelayMs(std::uint32_t ms);

// The application installs its pump; an empty function restores plain sleeps.
// A long ZSWait's nap also calls it, with 0, between short watches of the
// port: handle what is pending and return at once. The hook belongs to the
// thread that installs it: a run on a thread of its own never pumps another
// thread's window.
using DelayPumpHook = std::function<void(std::uint32_t maxMs)>;
void SetDelayPumpHook(DelayPumpHook hook);

// Told of every pause asked of DelayMs as it begins (not of a wait's nap,
// which is no pause of the protocol): lets a benchmark set a run's time
// against the pauses its protocol asks for. Empty: nobody is told.
using DelayObserver = std::function<void(std::uint32_t ms)>;
void SetDelayObserver(DelayObserver observer);
