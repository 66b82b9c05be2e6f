/*
 * Creates a raw, non-blocking pseudo-terminal and publishes the path of its slave end through a
 * symbolic link. The link is either one the caller names or a random name under /tmp/zs. Open sets
 * linkPath_, which PointLink needs, so Open must come before Renew. Renew puts a fresh terminal
 * behind the same link by renaming a new link over it. master_, ptyPath_ and linkPath_ are the
 * state the methods share, and Close removes the link only while it still leads to ptyPath_.
 */
#include "SimPty.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace zorvsim {

namespace {
constexpr const char* kOwnLinkPrefix = "/tmp/zs";
constexpr int kOwnLinkChars = 5;
constexpr int kOwnLinkTries = 100;

// errno is read at once, before any other call can change it.
std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

bool SimPty::Create(int* master, std::string* path, std::string* error) {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) {
    *error = Why("posix_openpt");
    return false;
  }
  char name[256] = {0};
  // grantpt and unlockpt must succeed before the slave end can be opened.
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    *error = Why("pseudo-terminal setup");
    ::close(m);
    return false;
  }
  // Raw from the start, so that a client that does not set the line up
  // itself still sees the bytes unchanged.
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // If the slave cannot be opened, the terminal is still used, just without the raw setup.
  if (s >= 0) {
    termios tio{};
    if (::tcgetattr(s, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(s, TCSANOW, &tio);
    }
    ::close(s);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  *master = m;
  *path = name;
  return true;
}

bool SimPty::PointLink(const std::string& target, std::string* error) {
  // The new link is made under a temporary name that includes the pid and then renamed over
  // linkPath_. rename replaces it in one step, so a client never finds the link missing.
  const std::string temp = linkPath_ + ".new" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0) {
    *error = Why("symlink");
    return false;
  }
  if (::rename(temp.c_str(), linkPath_.c_str()) != 0) {
    *error = Why("rename of the link");
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool SimPty::Open(const std::string& linkPath, std::string* error) {
  Close();
  if (!Create(&master_, &ptyPath_, error)) return false;
  // An empty linkPath asks for a random link name.
  if (linkPath.empty()) {
    std::random_device rd;
    std::mt19937 gen(rd() ^ static_cast<unsigned>(::getpid()));
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < kOwnLinkTries; ++attempt) {
      std::string candidate = kOwnLinkPrefix;
      for (int i = 0; i < kOwnLinkChars; ++i) candidate += alphabet[gen() % 36];
      // symlink() fails when the name exists, so the name is ours alone.
      if (::symlink(ptyPath_.c_str(), candidate.c_str()) == 0) {
        linkPath_ = candidate;
        return true;
      }
      // Only a name that is already taken leads to another try. Any other error stops the loop.
      if (errno != EEXIST) break;
    }
    *error = Why("could not create a link under /tmp");
    ::close(master_);
    master_ = -1;
    return false;
  }
  struct stat st {};
  // A path that does not exist yet is fine, and an existing symbolic link is replaced. Anything
  // else at the path is refused.
  if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = linkPath + " exists and is not a symbolic link";
    ::close(master_);
    master_ = -1;
    return false;
  }
  linkPath_ = linkPath;
  if (!PointLink(ptyPath_, error)) {
    // linkPath_ is cleared so that Close will not touch a link this object never set.
    linkPath_.clear();
    ::close(master_);
    master_ = -1;
    return false;
  }
  return true;
}

bool SimPty::Renew(std::string* error) {
  // The new terminal is created and linked before the old one is closed, so on failure the old
  // terminal and link stay in use.
  int m = -1;
  std::string path;
  if (!Create(&m, &path, error)) return false;
  if (!PointLink(path, error)) {
    ::close(m);
    return false;
  }
  if (master_ >= 0) ::close(master_);
  master_ = m;
  ptyPath_ = path;
  return true;
}

void SimPty::Close() {
  if (!linkPath_.empty()) {
    // Remove the link only while it still leads to our terminal.
    char target[512] = {0};
    // readlink does not add a terminating zero, so only its n bytes are compared.
    const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n > 0 && ptyPath_ == std::string(target, static_cast<std::size_t>(n))) ::unlink(linkPath_.c_str());
    linkPath_.clear();
  }
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  ptyPath_.clear();
}

}  // namespace zorvsim
