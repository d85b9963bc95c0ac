// Failure reports seen as a user sees them: a program that links the
// runtime provokes each failure for real, and the test reads its standard
// output and exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/screens.h"
#include "support/trace.h"

namespace {

// The failure programs: as the tests link them, and static-pie as the tool
// is linked, where the module must be found without a dynamic loader.
std::vector<std::string> FailurePrograms() {
  std::vector<std::string> names = {"failures"};
  if (test::Exists(test::TestProgramPath("failures_static"))) names.push_back("failures_static");
  return names;
}

test::RunResult RunFailure(const std::string& program, const std::string& mode,
                           const std::string& detail = "") {
  std::vector<std::string> argv = {test::TestProgramPath(program), mode};
  if (!detail.empty()) argv.push_back(detail);
  test::RunOptions options;
  options.timeoutSeconds = 30;
  return test::Run(argv, options);
}

unsigned long HexValue(const std::string& digits) { return std::stoul(digits, nullptr, 16); }

struct ReportCase {
  const char* name;
  const char* mode;
  int detail;             // errno for the failing channel, 0 for none
  const char* className;
  const char* message;    // a regular expression; `@` stands for the program's name
};

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

// "Exception <class> in module <program> at <offset>." LF <message> CR LF,
// exit code 1, whatever the failure.
TEST_P(ReportTest, WritesTheTwoLineReportAndExitsOne) {
  const ReportCase& c = GetParam();
  for (const std::string& program : FailurePrograms()) {
    SCOPED_TRACE(program);
    test::RunResult run =
        RunFailure(program, c.mode, c.detail != 0 ? std::to_string(c.detail) : "");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    std::string message = std::regex_replace(c.message, std::regex("@"), program);
    // A function that faults names its own offset first.
    std::regex report("(?:(\\w+) at ([0-9A-F]{8})\r\n)?Exception " + std::string(c.className) +
                      " in module " + program + " at ([0-9A-F]{8})\\.\n" + message + "\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.out, match, report)) << run.out;
    if (match[2].matched) {
      // The faulting instruction lies a few bytes into the function.
      unsigned long start = HexValue(match[2]), offset = HexValue(match[3]);
      EXPECT_GE(offset, start);
      EXPECT_LT(offset, start + 64);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReportTest,
    ::testing::Values(
        ReportCase{"DiskFull", "io-error", ENOSPC, "EInOutError", "I/O error 112\\."},
        ReportCase{"AccessDenied", "io-error", EACCES, "EInOutError", "File access denied\\."},
        ReportCase{"NotFound", "io-error", ENOENT, "EInOutError", "File not found\\."},
        ReportCase{"BadName", "io-error", ENOTDIR, "EInOutError", "Invalid filename\\."},
        ReportCase{"TooManyFiles", "io-error", EMFILE, "EInOutError", "Too many open files\\."},
        ReportCase{"BrokenPipe", "io-error", EPIPE, "EInOutError", "I/O error 232\\."},
        ReportCase{"NullRead", "null-read", 0, "EAccessViolation",
                   "Access violation at address [0-9A-F]{8,16} in module '@'\\. "
                   "Read of address 00000000\\."},
        ReportCase{"NullWrite", "null-write", 0, "EAccessViolation",
                   "Access violation at address [0-9A-F]{8,16} in module '@'\\. "
                   "Write of address 00000000\\."},
        ReportCase{"IntegerDivision", "int-divide", 0, "EDivByZero", "Division by zero\\."},
        ReportCase{"FloatDivision", "float-divide", 0, "EZeroDivide",
                   "Floating point division by zero\\."},
        ReportCase{"StackOverflow", "stack-overflow", 0, "EStackOverflow", "Stack overflow\\."},
        ReportCase{"UnknownCode", "illegal-instruction", 0, "EExternalException",
                   "External exception C000001D\\."},
        ReportCase{"PrivilegedInstruction", "privileged-instruction", 0, "EPrivilege",
                   "Privileged instruction\\."},
        ReportCase{"OutOfMemory", "out-of-memory", 0, "EOutOfMemory", "Out of memory\\."},
        ReportCase{"SecondRelease", "second-release", 0, "EInvalidPointer",
                   "Invalid pointer operation\\."},
        ReportCase{"WrongRelease", "wrong-release", 0, "EInvalidPointer",
                   "Invalid pointer operation\\."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureTest, IoErrorIsTakenFromPendingIoError) {
  test::RunResult run = RunFailure("failures", "io-error-caught", std::to_string(ENOSPC));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "EInOutError 112 [I/O error 112] pending 0\r\n");
}

// The second exhaustion raises the same reserved instance, and the report
// still appears when no allocation at all succeeds any more.
TEST(FailureTest, MemoryRunningOutTwiceRaisesTheSameInstance) {
#ifdef TANDREL_SANITIZE
  // The sanitizers' shadow memory already lies far beyond the address-space
  // limit that makes memory run out here, so every allocation fails at once.
  GTEST_SKIP() << "an address-space limit starves the sanitizer's allocator";
#endif
  for (const std::string& program : FailurePrograms()) {
    test::RunResult run = RunFailure(program, "out-of-memory-twice");
    EXPECT_EQ(run.exitCode, 1) << program;
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("same instance: EOutOfMemory \\[Out of memory\\]\r\n"
                            "Exception EOutOfMemory in module " + program +
                            " at [0-9A-F]{8}\\.\nOut of memory\\.\r\n")))
        << run.out;
  }
}

struct OutsideCase {
  const char* mode;
  int number;
};

// Once the layer is removed, a failure ends with the 29-character run-time
// error line and its number as the exit code.
TEST(FailureTest, OutsideTheLayerTheRuntimeErrorLineEndsTheRun) {
  for (const std::string& program : FailurePrograms()) {
    for (const OutsideCase& c : {OutsideCase{"outside-out-of-memory", 203},
                                 OutsideCase{"outside-second-release", 204},
                                 OutsideCase{"outside-null-read", 216},
                                 OutsideCase{"outside-raise", 217}}) {
      SCOPED_TRACE(program + " " + c.mode);
      test::RunResult run = RunFailure(program, c.mode);
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.exitCode, c.number);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(
          run.out, match,
          std::regex("(?:ReadNull at ([0-9A-F]{8})\r\n)?(Runtime error " +
                     std::to_string(c.number) + " at ([0-9A-F]{8}))\r\n")))
          << run.out;
      EXPECT_EQ(match[2].length(), 29);
      if (match[1].matched) {
        EXPECT_GE(HexValue(match[3]), HexValue(match[1]));
        EXPECT_LT(HexValue(match[3]), HexValue(match[1]) + 64);
      }
    }
  }
}

// On a character device that refuses every write, the report is tried once
// and the run ends: no second report, no retry at the final close.
TEST(FailureTest, ReportThatCannotBeWrittenIsTriedOnce) {
  if (!test::StraceAvailable()) GTEST_SKIP() << "strace cannot run here";
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  test::RunOptions options;
  options.output = test::Output::GivenFd;
  options.fd = full;
  test::TracedRun run = test::RunTraced({test::TandrelPath(), "/?"}, options);
  ::close(full);
  EXPECT_EQ(run.result.exitCode, 1);
  // The first line (CR LF), then the report with its line end.
  EXPECT_EQ(run.writes, (std::vector<long>{2, 69}));
}

TEST(FailureTest, InterruptHasNoHandler) {
  test::RunResult run = RunFailure("failures", "interrupt");
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.out, "");
}

// A small tmpfs filled to the last block: output to a file there fails for
// real, at the first write that reaches the disk.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tandrel-full", dir_.path().c_str(), "tmpfs", 0, "size=16k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
    int filler = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && ::write(filler, block.data(), block.size()) > 0; ++i) {
    }
    ::close(filler);
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }

  // Runs with standard output on a new file on the full disk.
  test::RunResult RunToFullDisk(const std::vector<std::string>& argv, std::string* written) {
    const std::string path = dir_ / "out.txt";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    test::RunOptions options;
    options.output = test::Output::GivenFd;
    options.fd = fd;
    test::RunResult run = test::Run(argv, options);
    ::close(fd);
    *written = test::ReadFileText(path);
    return run;
  }

  test::TempDir dir_;
  bool mounted_ = false;
};

// The help screen fills the buffer, so a checked write fails: exit 1, and
// the report waits in the buffer until the final write, which fails too.
TEST_F(FullDiskTest, HelpScreenEndsWithExitOne) {
  std::string written;
  test::RunResult run = RunToFullDisk({test::TandrelPath(), "/?"}, &written);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(written, "");
}

// A line that stays in the buffer is written only by the unchecked final
// write: the run keeps its own exit code.
TEST_F(FullDiskTest, ShortLineKeepsTheProgramsExitCode) {
  std::string written;
  test::RunResult run = RunToFullDisk({test::TestProgramPath("failures"), "short-line"}, &written);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(written, "");
}

}  // namespace
