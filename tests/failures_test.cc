// Failure reports seen as a user sees them: a program that links the
// runtime provokes each failure for real, and the test reads its standard
// output and exit code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/skip.h"
#include "support/screens.h"
#include "support/trace.h"
#include "support/text.h"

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
    std::regex report("(?:(\\w+) at ([0-9A-F]{8})" + test::LineEnd() + ")?Exception " + std::string(c.className) +
                      " in module " + program + " at ([0-9A-F]{8})\\.\n" + message + test::LineEnd());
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
        ReportCase{"SecondReleaseOfAnUnmappedBlock", "second-release-large", 0,
                   "EInvalidPointer", "Invalid pointer operation\\."},
        ReportCase{"WrongRelease", "wrong-release", 0, "EInvalidPointer",
                   "Invalid pointer operation\\."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureTest, BlocksTakenAndReleasedByManyThreadsAtOnceStayLive) {
  for (const std::string& program : FailurePrograms()) {
    test::RunResult run = RunFailure(program, "threads");
    EXPECT_EQ(run.exitCode, 0) << program;
    EXPECT_EQ(run.out, "threads done" + test::LineEnd()) << program;
  }
}

TEST(FailureTest, EveryBlockIsReleasedOnceAndASecondReleaseIsSeen) {
  for (const std::string& program : FailurePrograms()) {
    test::RunResult run = RunFailure(program, "many-releases");
    EXPECT_EQ(run.exitCode, 1) << program;
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("released 3000 blocks" + test::LineEnd() +
                            "Exception EInvalidPointer in module " + program +
                            " at [0-9A-F]{8}\\.\nInvalid pointer operation\\." + test::LineEnd())))
        << run.out;
  }
}

TEST(FailureTest, IoErrorIsTakenFromPendingIoError) {
  test::RunResult run = RunFailure("failures", "io-error-caught", std::to_string(ENOSPC));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "EInOutError 112 [I/O error 112] pending 0" + test::LineEnd());
}

// The second exhaustion raises the same reserved instance, and the report
// still appears when no allocation at all succeeds any more.
TEST(FailureTest, MemoryRunningOutTwiceRaisesTheSameInstance) {
#ifdef TANDREL_SANITIZE
  // The sanitizers' shadow memory already lies far beyond the address-space
  // limit that makes memory run out here, so every allocation fails at once.
  TANDREL_SKIP("an address-space limit starves the sanitizer's allocator");
#endif
  for (const std::string& program : FailurePrograms()) {
    test::RunResult run = RunFailure(program, "out-of-memory-twice");
    EXPECT_EQ(run.exitCode, 1) << program;
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("same instance: EOutOfMemory \\[Out of memory\\]" + test::LineEnd() +
                            "Exception EOutOfMemory in module " + program +
                            " at [0-9A-F]{8}\\.\nOut of memory\\." + test::LineEnd())))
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
          std::regex("(?:ReadNull at ([0-9A-F]{8})" + test::LineEnd() + ")?(Runtime error " +
                     std::to_string(c.number) + " at ([0-9A-F]{8}))" + test::LineEnd())))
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
  if (!test::StraceAvailable()) TANDREL_SKIP("strace cannot run here");
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  test::RunOptions options;
  options.output = test::Output::GivenFd;
  options.fd = full;
  test::TracedRun run = test::RunTraced({test::TandrelPath(), "/?"}, options);
  ::close(full);
  EXPECT_EQ(run.result.exitCode, 1);
  // The first line (its line end alone), then the report with its line end.
  const auto end = static_cast<long>(test::LineEnd().size());
  EXPECT_EQ(run.writes, (std::vector<long>{end, 67 + end}));
}

TEST(FailureTest, InterruptHasNoHandler) {
  test::RunResult run = RunFailure("failures", "interrupt");
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.out, "");
}

// Output on a full disk and the other sinks that refuse it:
// tests/output_failures_test.cc.

}  // namespace
