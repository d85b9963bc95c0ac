// Standard output on a pipe that another program left non-blocking: the
// platform's write waits for a slow reader, as a blocking write would, and
// still fails at once when the reader is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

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

TEST(NonBlockingOutputTest, SlowReaderGetsTheWholeScreen) {
  FullPipe pipe;
  ASSERT_GE(pipe.write, 0);
  ASSERT_EQ(::write(pipe.write, "x", 1), -1);
  ASSERT_EQ(errno, EAGAIN);
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  test::RunOptions options;
  options.output = test::Output::GivenFd;
  options.fd = pipe.write;
  test::RunResult run = test::Run({test::TandrelPath()}, options);
  ::close(pipe.write);
  pipe.write = -1;
  reader.join();
  EXPECT_EQ(run.exitCode, 99);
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
