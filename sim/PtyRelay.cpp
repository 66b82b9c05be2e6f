// zorv-pty-relay: pseudo-terminals for the Windows build's tests under wine.
//
// A test's scripted peer (tests/support/PtyPeerWin.cpp) connects over TCP on
// the loopback; for each connection the relay makes a fresh pseudo-terminal,
// links its slave side into the wine prefix's dosdevices folder as a COM
// port, tells the peer the port's name, and then carries bytes between the
// connection and the master side. The code under test opens the COM port
// like any serial port. When the peer closes the connection the master side
// is closed, which is the hang-up the code under test must see, and the link
// goes away.
//
//   zorv-pty-relay --dosdevices DIR [--address-file FILE]
//
// It prints (or writes to FILE) HOST:PORT once it listens, and runs until
// SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PtyRelayFrames.h"

using namespace zorvrelay;

namespace {

constexpr int kPollSliceMs = 200;  // how soon a stop request is noticed
constexpr std::size_t kMasterReadSize = 4096;
constexpr int kListenBacklog = 16;

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop = true; }

// The COM numbers in use, and the links made for them.
class ComPool {
 public:
  explicit ComPool(std::string dosdevices) : dir_(std::move(dosdevices)) {}

  // Links the next free COM number to target; 0 when none is free or the link fails.
  int Take(const std::string& target) {
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < kRelayComCount; ++i) {
      if (used_[i]) continue;
      const int number = kFirstRelayCom + i;
      const std::string link = LinkPath(number);
      const std::string temp = link + ".new";
      ::unlink(temp.c_str());
      if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "zorv-pty-relay: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return 0;
      }
      used_[i] = true;
      return number;
    }
    std::fprintf(stderr, "zorv-pty-relay: all %d ports are in use\n", kRelayComCount);
    return 0;
  }

  void Give(int number) {
    std::lock_guard<std::mutex> lock(mu_);
    ::unlink(LinkPath(number).c_str());
    used_[number - kFirstRelayCom] = false;
  }

  void RemoveAll() {
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < kRelayComCount; ++i) {
      if (used_[i]) ::unlink(LinkPath(kFirstRelayCom + i).c_str());
      used_[i] = false;
    }
  }

 private:
  std::string LinkPath(int number) const { return dir_ + "/com" + std::to_string(number); }

  std::string dir_;
  std::mutex mu_;
  std::array<bool, kRelayComCount> used_{};
};

bool SendAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendFrame(int fd, char type, const void* data, std::uint32_t size) {
  unsigned char header[kFrameHeaderSize];
  PutFrameHeader(type, size, header);
  return SendAll(fd, header, sizeof header) && (size == 0 || SendAll(fd, data, size));
}

bool WriteAll(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Pty {
  int master = -1;
  int slaveKeep = -1;
  std::string slavePath;
};

bool MakePty(Pty* pty) {
  pty->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->master < 0) return false;
  char name[256] = {0};
  if (::grantpt(pty->master) != 0 || ::unlockpt(pty->master) != 0 ||
      ::ptsname_r(pty->master, name, sizeof name) != 0) {
    return false;
  }
  pty->slavePath = name;
  // Held open so that the master stays readable while the code under test
  // closes and opens the port again; raw, so that nothing is changed on the
  // way before the port is set up.
  pty->slaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->slaveKeep < 0) return false;
  termios tio{};
  if (::tcgetattr(pty->slaveKeep, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  return ::tcsetattr(pty->slaveKeep, TCSANOW, &tio) == 0;
}

// Plays one peer's connection through to its end.
void Serve(int sock, ComPool* pool) {
  Pty pty;
  int com = 0;
  if (MakePty(&pty)) com = pool->Take(pty.slavePath);
  const std::string name = "COM" + std::to_string(com);
  if (com != 0 && SendFrame(sock, kFrameName, name.data(), static_cast<std::uint32_t>(name.size()))) {
    std::vector<char> in;  // from the peer, not yet a whole frame
    char buf[kMasterReadSize];
    bool open = true;
    while (open && !gStop) {
      pollfd p[2] = {{sock, POLLIN, 0}, {pty.master, POLLIN, 0}};
      if (::poll(p, 2, kPollSliceMs) < 0 && errno != EINTR) break;
      if (p[1].revents & POLLIN) {
        const ssize_t n = ::read(pty.master, buf, sizeof buf);
        if (n > 0 && !SendFrame(sock, kFrameData, buf, static_cast<std::uint32_t>(n))) break;
      }
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
      if (n <= 0) break;  // the peer hung up
      in.insert(in.end(), buf, buf + n);
      while (open && in.size() >= kFrameHeaderSize) {
        const auto* header = reinterpret_cast<const unsigned char*>(in.data());
        const std::uint32_t length = FrameLength(header);
        if (static_cast<char>(header[0]) != kFrameData || length > kFrameMaxPayload) {
          std::fprintf(stderr, "zorv-pty-relay: %s: a frame that is not data; hanging up\n", name.c_str());
          open = false;
          break;
        }
        if (in.size() < kFrameHeaderSize + length) break;
        open = WriteAll(pty.master, in.data() + kFrameHeaderSize, length) &&
               SendFrame(sock, kFrameDone, nullptr, 0);
        in.erase(in.begin(), in.begin() + kFrameHeaderSize + length);
      }
    }
  }
  // The master first: whoever still holds the port sees the hang-up.
  if (pty.master >= 0) ::close(pty.master);
  if (pty.slaveKeep >= 0) ::close(pty.slaveKeep);
  if (com != 0) pool->Give(com);
  ::close(sock);
}

int Usage() {
  std::fprintf(stderr, "usage: zorv-pty-relay --dosdevices DIR [--address-file FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dosdevices;
  std::string addressFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dosdevices" && i + 1 < argc) {
      dosdevices = argv[++i];
    } else if (arg == "--address-file" && i + 1 < argc) {
      addressFile = argv[++i];
    } else {
      return Usage();
    }
  }
  if (dosdevices.empty()) return Usage();

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // any free port
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, kListenBacklog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("zorv-pty-relay: listen");
    return 1;
  }
  const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  if (addressFile.empty()) {
    std::printf("%s\n", where.c_str());
    std::fflush(stdout);
  } else {
    // Written whole under another name first: a reader never sees half of it.
    const std::string temp = addressFile + ".new";
    std::ofstream(temp) << where << "\n";
    if (::rename(temp.c_str(), addressFile.c_str()) != 0) {
      std::perror("zorv-pty-relay: address file");
      return 1;
    }
  }

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);

  ComPool pool(dosdevices);
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> over;
  };
  std::vector<Connection> connections;
  while (!gStop) {
    // Connections that ended are joined as new ones come, so a long run
    // does not pile up finished threads.
    std::erase_if(connections, [](Connection& c) {
      if (!*c.over) return false;
      c.thread.join();
      return true;
    });
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, kPollSliceMs) <= 0) continue;
    const int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) continue;
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto over = std::make_shared<std::atomic<bool>>(false);
    connections.push_back({std::thread([sock, &pool, over] {
                             Serve(sock, &pool);
                             *over = true;
                           }),
                           over});
  }
  ::close(listener);
  for (auto& c : connections) c.thread.join();
  pool.RemoveAll();
  return 0;
}
