// The data folder's lock between processes: runs of zorvbsl-cli on several
// ports, or the window beside them, take it around what they write into the
// shared folder. A second holder waits for the first; a holder that is
// killed lets go with its death, so no later run waits for a dead one.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "FileLock.h"
#include "TempFolder.h"

using namespace zorv;

namespace {

namespace fs = std::filesystem;
using zorv::FileLock;

// Long enough for a holder that does not wait to go wrong first; nothing
// is measured against it.
constexpr useconds_t kLetTheOtherGoWrongUs = 300000;
constexpr int kChildFailed = 3;

// Whether another open file of path could take the lock now.
bool LockIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvtest::MakeTempFolder("zorvlock");
    ASSERT_FALSE(dir_.empty());
    lockPath_ = (dir_ / "Z9 Zazad Eravo.settings.lock").string();
    ASSERT_EQ(::pipe(pipe_), 0);
  }
  void TearDown() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // One byte from the child; 0 when it closed the pipe without one.
  char FromChild() {
    char c = 0;
    while (::read(pipe_[0], &c, 1) < 0 && errno == EINTR) {
    }
    return c;
  }
  fs::path dir_;
  std::string lockPath_;
  int pipe_[2] = {-1, -1};
};

// The child asks for the lock while the parent holds it, and reads what the
// parent wrote last before letting go: a lock that did not wait would read
// it before it was written.
TEST_F(FileLockTest, SecondHolderInAnotherProcessWaitsUntilTheFirstLetsGo) {
  const fs::path marker = dir_ / "marker";
  FileLock first;
  ASSERT_EQ(first.Lock(lockPath_), 0);
  ASSERT_TRUE(first.Held());
  EXPECT_FALSE(LockIsFree(lockPath_));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock second;
    if (second.Lock(lockPath_) != 0) ::_exit(kChildFailed);
    const std::string seen = ReadAll(marker);
    const char c = seen.empty() ? '-' : seen[0];
    (void)!::write(pipe_[1], &c, 1);
    ::_exit(0);
  }
  ::usleep(kLetTheOtherGoWrongUs);
  std::ofstream(marker) << "released";
  first.Unlock();
  EXPECT_FALSE(first.Held());

  EXPECT_EQ(FromChild(), 'r') << "the second holder got the lock while the first held it";
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(LockIsFree(lockPath_));  // the child's end let go of it too
}

// A holder killed with no chance to clean up (SIGKILL) leaves no lock behind:
// the next holder gets it at once.
TEST_F(FileLockTest, LockDiesWithAKilledHolder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held;
    const char c = held.Lock(lockPath_) == 0 ? 'L' : 'x';
    (void)!::write(pipe_[1], &c, 1);
    for (;;) ::pause();
  }
  ASSERT_EQ(FromChild(), 'L');
  EXPECT_FALSE(LockIsFree(lockPath_)) << "the child's lock is not seen by another process";

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  ASSERT_TRUE(LockIsFree(lockPath_));  // else the next Lock would wait for ever
  FileLock next;
  EXPECT_EQ(next.Lock(lockPath_), 0);
  EXPECT_TRUE(next.Held());
}

}  // namespace
