// Runs a piece of a test in a child process that has given up root, to see
// what a user without rights on a device gets. Only root can change user, so
// callers skip the test otherwise.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace zorvtest {

inline constexpr uid_t kUnprivilegedId = 65534;  // "nobody" on Debian

inline bool CanChangeUser() { return ::geteuid() == 0; }

struct ChildResult {
  int status = -1;     // what body returned, or -1 when the child failed
  std::string output;  // what body wrote into *out
};

inline ChildResult RunAsUnprivileged(const std::function<int(std::string* out)>& body) {
  ChildResult result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    int status = 255;
    if (::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 && ::setuid(kUnprivilegedId) == 0) {
      status = body(&out) & 0xFF;
    } else {
      out = "could not change user";
    }
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return result;
  }
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

}  // namespace zorvtest
