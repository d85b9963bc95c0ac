// Standard output on a pipe that another program left non-blocking: the
// platform's write waits for a slow reader, as a blocking write would, and
// still fails at once when the reader is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/screens.h"

namespace {

// A pipe whose write end is non-blocking and already full.
struct FullPipe {
  int read = -1, write = -1;
  std::size_t filled = 0;
  FullPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read = fds[0];
    write = fds[1];
    ::fcntl(write, F_SETFL, ::fcntl(write, F_GETFL) | O_NONBLOCK);
    const std::string chunk(4096, 'f');
    for (;;) {
      ssize_t n = ::write(write, chunk.data(), chunk.size());
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
  }
  ~FullPipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// Whether `pid`, running `program` (no longer the test's own fork), is
// asleep in a call that waits for room in a pipe: a blocking write, or a
// wait for the descriptor to become writable.
enum class Seen { Running, Waiting, Ended };

bool WaitsForRoom(long call) {
  const long calls[] = {SYS_write, SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll
                        SYS_poll, SYS_select, SYS_epoll_wait,
#endif
  };
  for (long c : calls) {
    if (call == c) return true;
  }
  return false;
}

Seen StateOf(pid_t pid, const std::string& program) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string stat = test::ReadFileText(proc + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return Seen::Ended;
  const char state = stat[close + 2];
  if (state == 'Z' || state == 'X') return Seen::Ended;
  std::error_code error;
  if (std::filesystem::read_symlink(proc + "/exe", error) != program) return Seen::Running;
  const std::string call = test::ReadFileText(proc + "/syscall");
  const bool inCall = !call.empty() && call.rfind("running", 0) != 0 &&
                      WaitsForRoom(std::strtol(call.c_str(), nullptr, 10));
  return state == 'S' && inCall ? Seen::Waiting : Seen::Running;
}

// The program meets the full pipe (the test waits until it is seen asleep
// on it, the pipe still full), and gets its whole screen out once the pipe
// is read.
TEST(NonBlockingOutputTest, SlowReaderGetsTheWholeScreen) {
  FullPipe pipe;
  ASSERT_GE(pipe.write, 0);
  ASSERT_EQ(::write(pipe.write, "x", 1), -1);
  ASSERT_EQ(errno, EAGAIN);
  const std::string program = std::filesystem::canonical(test::TandrelPath());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe.write, 1);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe.write);
  pipe.write = -1;

  Seen seen = Seen::Running;
  for (int i = 0; i < 30000 && seen == Seen::Running; ++i) {
    seen = StateOf(pid, program);
    if (seen == Seen::Running) ::usleep(1000);
  }
  int queued = -1;
  ::ioctl(pipe.read, FIONREAD, &queued);
  EXPECT_TRUE(seen == Seen::Waiting) << "the program was never seen waiting on the full pipe";
  EXPECT_EQ(queued, static_cast<int>(pipe.filled)) << "the pipe was read before the program waited";

  std::string received;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << "status " << status;
  ASSERT_EQ(received.size(), pipe.filled + test::ArgumentErrorScreen().size());
  EXPECT_EQ(received.substr(pipe.filled), test::ArgumentErrorScreen());
}

// No reader at all: the write fails at once, as on a blocking pipe, and the
// run ends with exit 1 and nothing to show it on.
TEST(NonBlockingOutputTest, ClosedReaderFailsAtOnce) {
  FullPipe pipe;
  ASSERT_GE(pipe.write, 0);
  ::close(pipe.read);
  pipe.read = -1;
  test::RunOptions options;
  options.output = test::Output::GivenFd;
  options.fd = pipe.write;
  options.timeoutSeconds = 10;
  test::RunResult run = test::Run({test::TandrelPath(), "/?"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
