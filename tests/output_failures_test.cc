// Standard output that refuses the run's bytes, on the built program: each
// sink by each screen. A checked write that fails ends the run with 1; a
// line that stays in the buffer fails only in the final write, which nobody
// checks, and the run keeps its own exit code. Never a hang, a crash or a
// partial screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/mount.h"
#include "support/process.h"
#include "support/text.h"

namespace {

enum class Sink { DevFull, Closed, NoFileGrowth, BrokenPipe, FullTmpfs };

struct SinkCase {
  const char* name;
  Sink sink;
  // A short line stays in the buffer until the final, unchecked write: a
  // character device gets it at its line end, and a closed descriptor
  // fails the open that the line's check sees.
  bool buffered;
};

const SinkCase kSinks[] = {
    {"DevFull", Sink::DevFull, false},
    {"ClosedDescriptor", Sink::Closed, false},
    {"FileSizeLimitZero", Sink::NoFileGrowth, true},
    {"BrokenPipe", Sink::BrokenPipe, true},
    {"FullTmpfs", Sink::FullTmpfs, true},
};

enum class Screen { Help, ArgumentError, ShortLine };

const char* ScreenName(Screen screen) {
  switch (screen) {
    case Screen::Help: return "HelpScreen";
    case Screen::ArgumentError: return "ArgumentErrorScreen";
    case Screen::ShortLine: return "ShortLine";
  }
  return "?";
}

// The arguments that show the screen, in a directory without files.
std::vector<std::string> ArgumentsFor(Screen screen) {
  switch (screen) {
    case Screen::Help: return {"/?"};
    case Screen::ArgumentError: return {};
    case Screen::ShortLine: return {"missing.txt", "."};
  }
  return {};
}

// Both screens are longer than the buffer, so that a checked write fails;
// the short line is not.
TEST(UnwritableOutputTest, ScreensFillTheBufferAndTheShortLineDoesNot) {
  test::TempDir dir;
  test::RunOptions options;
  options.cwd = dir.path();
  for (Screen screen : {Screen::Help, Screen::ArgumentError}) {
    test::RunResult run = test::RunTool(ArgumentsFor(screen), options);
    EXPECT_EQ(run.exitCode, 99) << ScreenName(screen);
    EXPECT_GT(run.out.size(), 128u) << ScreenName(screen);
  }
  test::RunResult run = test::RunTool({"missing.txt", "."}, options);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, test::ResultLine(3, "missing.txt", ""));
  EXPECT_LT(run.out.size(), 128u);
}

class UnwritableOutputTest : public ::testing::TestWithParam<std::tuple<SinkCase, Screen>> {};

TEST_P(UnwritableOutputTest, EndsWithItsExitCodeAndNothingPartial) {
  const auto& [c, screen] = GetParam();
  test::TempDir dir;
  const int expected = screen == Screen::ShortLine && c.buffered ? 3 : 1;

  test::RunOptions options;
  options.cwd = dir.path();
  options.output = test::Output::GivenFd;
  std::optional<test::Mount> fs;
  int fd = -1;
  switch (c.sink) {
    case Sink::DevFull:
      fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      break;
    case Sink::Closed:
      options.output = test::Output::Closed;
      break;
    case Sink::NoFileGrowth:
      options.output = test::Output::File;
      options.fileSizeLimit = 0;
      break;
    case Sink::BrokenPipe: {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      ::close(fds[0]);
      fd = fds[1];
      break;
    }
    case Sink::FullTmpfs:
      fs.emplace(64 * 1024);
      TANDREL_SKIP_UNLESS_MOUNTED(*fs);
      fd = ::open((*fs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      fs->Fill();
      break;
  }
  options.fd = fd;
  test::RunResult run = test::RunTool(ArgumentsFor(screen), options);
  if (fd >= 0) ::close(fd);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, expected);
  // Where the bytes can be read back: not one of them landed.
  if (c.sink == Sink::NoFileGrowth) {
    EXPECT_EQ(run.out, "");
  }
  if (c.sink == Sink::FullTmpfs) {
    EXPECT_EQ(test::ReadFileText(*fs / "out"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, UnwritableOutputTest,
    ::testing::Combine(::testing::ValuesIn(kSinks),
                       ::testing::Values(Screen::Help, Screen::ArgumentError, Screen::ShortLine)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             ScreenName(std::get<1>(info.param));
    });

}  // namespace
