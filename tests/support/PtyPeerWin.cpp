// The peer's side of the line on Windows, for the tests under wine: the
// pseudo-terminal is made and held on the Linux side by zorv-pty-relay
// (sim/PtyRelay.cpp), reached over TCP at the address in ZORV_PTY_RELAY. The
// relay links the slave side into the wine prefix as a COM port and names it;
// the port under test opens that name. Every peer gets a terminal of its own,
// as on POSIX, and closing the connection hangs the terminal up.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "PtyPeer.h"
#include "PtyRelayFrames.h"

namespace zorvtest {

namespace {
using Clock = std::chrono::steady_clock;
using namespace zorvrelay;

// How long the relay may take to make a terminal, or to put bytes on it.
constexpr std::uint32_t kRelayAnswerMs = 5000;
// How often a wait for the relay's answer looks at the connection.
constexpr std::uint32_t kRelayPollMs = 5;

SOCKET Sock(std::intptr_t d) { return static_cast<SOCKET>(d); }

bool SendAll(SOCKET s, const char* p, std::size_t size) {
  while (size > 0) {
    const int n = ::send(s, p, static_cast<int>(size), 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A connection to the relay; INVALID_SOCKET (with the reason told once on
// stderr) when there is none.
SOCKET ConnectToRelay() {
  const char* where = std::getenv(kRelayEnv);
  const std::string address = where ? where : "";
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    static bool told = false;
    if (!told) {
      std::fprintf(stderr, "PtyPeer: %s is not set: start zorv-pty-relay (scripts/windows-check.sh does)\n",
                   kRelayEnv);
    }
    told = true;
    return INVALID_SOCKET;
  }
  static const bool started = [] {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  }();
  if (!started) return INVALID_SOCKET;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints, &found) != 0) {
    return INVALID_SOCKET;
  }
  SOCKET s = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (s != INVALID_SOCKET && ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    std::fprintf(stderr, "PtyPeer: no relay at %s (error %d)\n", address.c_str(), WSAGetLastError());
    ::closesocket(s);
    s = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  if (s != INVALID_SOCKET) {
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }
  return s;
}
}  // namespace

void PtyPeer::Link() {
  const SOCKET s = ConnectToRelay();
  if (s == INVALID_SOCKET) return;
  master_ = static_cast<std::intptr_t>(s);
  // The relay's first frame names the port.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRelayAnswerMs);
  while (slavePath_.empty() && Linked() && Clock::now() < deadline) Pump(kRelayPollMs);
  if (slavePath_.empty()) {
    std::fprintf(stderr, "PtyPeer: the relay named no port\n");
    CloseMaster();
  }
}

void PtyPeer::Unlink() { CloseMaster(); }

// The relay closes the terminal's master when it sees this end go, a moment
// later in another process; the code under test must find the line hung up
// as soon as the hang-up is done. So the connection is ended from this side
// first, and closed once the relay, having closed the master, ends it too.
void PtyPeer::CloseMaster() {
  if (master_ == kNoMaster) return;
  const SOCKET s = Sock(master_);
  master_ = kNoMaster;
  ::shutdown(s, SD_SEND);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRelayAnswerMs);
  char buf[4096];
  while (Clock::now() < deadline) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{0, static_cast<long>(kRelayPollMs * 1000)};
    if (::select(0, &readable, nullptr, nullptr, &limit) <= 0) continue;
    if (::recv(s, buf, sizeof buf, 0) <= 0) break;
  }
  ::closesocket(s);
}

bool PtyPeer::WriteAll(const std::string& bytes) {
  if (!Linked()) return false;
  unsigned char header[kFrameHeaderSize];
  PutFrameHeader(kFrameData, static_cast<std::uint32_t>(bytes.size()), header);
  const std::size_t doneBefore = relayDone_;
  if (!SendAll(Sock(master_), reinterpret_cast<const char*>(header), sizeof header) ||
      !SendAll(Sock(master_), bytes.data(), bytes.size())) {
    return false;
  }
  // Like a write to the master side, the step ends once the bytes are on the
  // terminal's input; what the port under test writes meanwhile is collected.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRelayAnswerMs);
  while (relayDone_ == doneBefore && Linked() && Clock::now() < deadline) Pump(kRelayPollMs);
  return relayDone_ != doneBefore;
}

void PtyPeer::Pump(std::uint32_t sliceMs) {
  if (!Linked()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    return;
  }
  const SOCKET s = Sock(master_);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval limit{static_cast<long>(sliceMs / 1000), static_cast<long>((sliceMs % 1000) * 1000)};
  if (::select(0, &readable, nullptr, nullptr, &limit) <= 0) return;
  char buf[4096];
  const int n = ::recv(s, buf, sizeof buf, 0);
  if (n <= 0) {
    // The relay went away: the line is as dead as after a hang-up.
    CloseMaster();
    return;
  }
  fromRelay_.append(buf, static_cast<std::size_t>(n));
  while (fromRelay_.size() >= kFrameHeaderSize) {
    const auto* header = reinterpret_cast<const unsigned char*>(fromRelay_.data());
    const std::uint32_t length = FrameLength(header);
    if (fromRelay_.size() < kFrameHeaderSize + length) break;
    const char* payload = fromRelay_.data() + kFrameHeaderSize;
    switch (static_cast<char>(header[0])) {
      case kFrameName: slavePath_.assign(payload, length); break;
      case kFrameData: Collect(payload, length); break;
      case kFrameDone: ++relayDone_; break;
      default: break;
    }
    fromRelay_.erase(0, kFrameHeaderSize + length);
  }
}

// Above the relay's ports, and above what wine maps to a Linux serial port
// of its own when the prefix has no link for it.
const char* PtyPeer::AbsentPortName() { return "COM300"; }
const char* PtyPeer::NotAPortName() { return "NUL"; }
namespace {
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
}  // namespace

bool PtyPeer::SecondOpenRefused() { return !UnderWine(); }
bool PtyPeer::HangUpFailsReads() { return !UnderWine(); }

}  // namespace zorvtest
