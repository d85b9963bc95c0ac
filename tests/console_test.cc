// Console output: what reaches the standard output handle, and how output
// failures end a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/calls.h"
#include "runtime/console.h"
#include "support/process.h"
#include "support/skip.h"
#include "support/screens.h"
#include "support/trace.h"
#include "support/text.h"

namespace {

// A recording double behind the platform's write and fstat: shows the exact
// WriteFile calls that a character device or a file would receive.
class ConsoleChannelTest : public ::testing::Test {
 protected:
  static inline std::vector<std::string> writes;
  static inline mode_t kind = S_IFCHR;
  static inline int failingWrite = -1;  // index of the write that fails

  static ssize_t RecordWrite(int, const void* buffer, size_t count) {
    writes.emplace_back(static_cast<const char*>(buffer), count);
    if (static_cast<int>(writes.size()) - 1 == failingWrite) {
      errno = ENOSPC;
      return -1;
    }
    return static_cast<ssize_t>(count);
  }
  static int FakeFstat(int, struct stat* info) {
    *info = {};
    info->st_mode = kind;
    return 0;
  }

  void SetUp() override {
    saved_ = posix::calls;
    posix::calls.write = RecordWrite;
    posix::calls.fstat = FakeFstat;
    writes.clear();
    failingWrite = -1;
    PendingIoError = 0;
    SetUpStandardOutput();
  }
  void TearDown() override {
    posix::calls = saved_;
    PendingIoError = 0;
  }

  void Line(const std::string& text) {
    WriteText(StandardOutput, text);
    WriteLineEnd(StandardOutput);
  }

  posix::Calls saved_;
};

// A character device gets each line at its line end, in one write; a line
// longer than the buffer goes out in blocks of 128 while it is added.
struct CharacterDeviceCase {
  const char* name;
  std::string text;
  std::vector<std::string> writes;
};

class CharacterDeviceTest : public ConsoleChannelTest,
                            public ::testing::WithParamInterface<CharacterDeviceCase> {};

TEST_P(CharacterDeviceTest, GetsTheLineAtItsLineEnd) {
  kind = S_IFCHR;
  Line(GetParam().text);
  EXPECT_EQ(writes, GetParam().writes);
  EXPECT_EQ(PendingIoError, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CharacterDeviceTest,
    ::testing::Values(
        CharacterDeviceCase{"ShortLine", "abc", {"abc" + test::LineEnd()}},
        CharacterDeviceCase{"EmptyLine", "", {test::LineEnd()}},
        // The line end completes the buffer: nothing is left for the flush.
        CharacterDeviceCase{"FillsTheBufferExactly", std::string(126, 'x'),
                            {std::string(126, 'x') + test::LineEnd()}},
        CharacterDeviceCase{"LongLineInBlocks", std::string(200, 'x'),
                            {std::string(128, 'x'), std::string(72, 'x') + test::LineEnd()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleChannelTest, FileGetsBlocksOf128AndTheRestAtClose) {
  kind = S_IFREG;
  // Lines of 32 bytes, their line end included: four fill a block.
  const std::size_t text = 32 - test::LineEnd().size();
  std::string all;
  for (int i = 0; i < 5; ++i) {
    Line(std::string(text, static_cast<char>('a' + i)));
    all += std::string(text, static_cast<char>('a' + i)) + test::LineEnd();
    EXPECT_EQ(writes.size(), i < 3 ? 0u : 1u) << "after line " << i + 1;
  }
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].size(), 128u);
  CloseChannel(StandardOutput);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].size(), 32u);
  EXPECT_EQ(writes[0] + writes[1], all);
}

TEST_F(ConsoleChannelTest, FailedWriteWhileAddingTextIsStillPendingAfterGoodLineEnd) {
  kind = S_IFCHR;
  failingWrite = 0;
  Line(std::string(200, 'x'));  // the 128-byte block fails, the line end succeeds
  EXPECT_EQ(writes.size(), 2u);
  EXPECT_EQ(PendingIoError, 112);
}

TEST_F(ConsoleChannelTest, NothingWrittenNeverOpensTheChannel) {
  CloseChannel(StandardOutput);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(StandardOutput.ChannelState, TChannelState::Closed);
}

TEST_F(ConsoleChannelTest, UnusableHandleFailsTheLineWith103) {
  posix::calls.fstat = [](int, struct stat*) {
    errno = EBADF;
    return -1;
  };
  posix::calls.close = [](int) { return 0; };
  Line("abc");
  EXPECT_EQ(PendingIoError, 103);
  EXPECT_TRUE(writes.empty());
}

// --- the real program on real descriptors ------------------------------------

const size_t kHelpBytes = test::HelpScreen().size();

TEST(ConsoleProcessTest, HelpToPipeAndFileGoesOutIn128ByteBlocks) {
  if (!test::StraceAvailable()) TANDREL_SKIP("strace cannot run here");
  for (test::Output output : {test::Output::Pipe, test::Output::File}) {
    test::RunOptions options;
    options.output = output;
    test::TracedRun run = test::RunTraced({test::TandrelPath(), "/?"}, options);
    EXPECT_EQ(run.result.exitCode, 99);
    ASSERT_EQ(run.result.out.size(), kHelpBytes);
    std::vector<long> expected(kHelpBytes / 128, 128);
    expected.push_back(static_cast<long>(kHelpBytes % 128));
    EXPECT_EQ(run.writes, expected);
  }
}

TEST(ConsoleProcessTest, HelpToCharacterDeviceGoesOutLineByLine) {
  if (!test::StraceAvailable()) TANDREL_SKIP("strace cannot run here");
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int devNull = ::open("/dev/null", O_WRONLY);
  for (int fd : {slave, devNull}) {
    test::RunOptions options;
    options.output = test::Output::GivenFd;
    options.fd = fd;
    test::TracedRun run = test::RunTraced({test::TandrelPath(), "/?"}, options);
    EXPECT_EQ(run.result.exitCode, 99);
    ASSERT_EQ(run.writes.size(), 20u);
    long total = 0;
    for (long size : run.writes) total += size;
    EXPECT_EQ(total, static_cast<long>(kHelpBytes));
    const auto end = static_cast<long>(test::LineEnd().size());
    EXPECT_EQ(run.writes[0], end);      // the empty first line
    EXPECT_EQ(run.writes[1], 7 + end);  // "Tandrel" and its line end
  }
  ::close(devNull);
  ::close(slave);
  ::close(master);
}

// Output that cannot be written: tests/output_failures_test.cc.

}  // namespace
