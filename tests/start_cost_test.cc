// What a run that finds nothing to do costs in page faults, the figure that
// decides its time: a count, not a time, so it does not depend on the
// machine's load. A stale link order or a new start-up cost shows here.
// Address randomisation moves the count by a fault or two from run to run
// (where the stack and the image fall against page boundaries), so the runs
// are measured with it off and every run must keep to the bound; the spread
// with it on belongs to bench/run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/skip.h"
#include "support/trace.h"

extern char** environ;

namespace {

constexpr int kRuns = 20;
#if defined(TANDREL_MUSL_PROGRAM)
// Over musl, whose start-up touches a handful of pages (a no-op takes 5 or
// 6), the program adds little more than its ordered code and data: its
// blocks come from its own data, not from a heap of their own. A run takes 6;
// one fault of margin.
constexpr long kFaultLimit = 7;
#else
constexpr long kFaultLimit = 24;
#endif

// A zone file of UTC, so that the run reads its offset the same way on any
// machine (a zone with daylight saving goes to the C library, which costs
// more).
std::string UtcZone() {
  std::string header = std::string("TZif2") + std::string(15, '\0');
  auto counts = [](unsigned types, unsigned chars) {
    std::string out(16, '\0');
    for (unsigned value : {types, chars}) {
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    }
    return out;
  };
  std::string type = std::string(6, '\0');
  std::string v1 = header + counts(1, 4) + type + std::string("UTC") + '\0';
  return v1 + header + counts(1, 4) + type + std::string("UTC") + '\0' + "\nUTC0\n";
}

// The program's file read afresh, as after an update of it: a file kept
// long in the page cache faults differently from one just written.
void DropFromPageCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Minor page faults of one run, and its exit code.
long FaultsOfOneRun(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    int* exitCode) {
  std::vector<char*> args, vars;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return -1;
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return usage.ru_minflt;
}

TEST(StartCostTest, ANotNewerRunTakesFewPageFaults) {
#if !defined(TANDREL_LINK_ORDERED) || !defined(__x86_64__)
  TANDREL_SKIP("the program is linked without its link order here");
#endif
  test::TempDir dir;
  test::WriteFileText(dir / "src", std::string(4096, 'x'));
  test::WriteFileText(dir / "dst", std::string(4096, 'x'));
  test::SetMtime(dir / "src", 1'600'000'000);
  test::SetMtime(dir / "dst", 1'600'000'000);
  test::WriteFileText(dir / "UTC", UtcZone());
  const std::vector<std::string> argv = {test::TandrelPath(), dir / "src", dir / "dst"};
  const std::vector<std::string> env = {"TZDIR=" + dir.path(), "TZ=UTC", "LC_ALL=C"};
  // Inherited by the children through exec; the test's own process is
  // already laid out.
  const int persona = ::personality(0xffffffff);
  ASSERT_NE(persona, -1);
  ASSERT_NE(::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE), -1);
  struct RestorePersona {
    int value;
    ~RestorePersona() { ::personality(static_cast<unsigned long>(value)); }
  } restore{persona};
  DropFromPageCache(argv[0]);
  int code = -1;
  FaultsOfOneRun(argv, env, &code);
  ASSERT_EQ(code, 1) << "the run must find nothing to do";
  std::vector<long> faults;
  for (int run = 0; run < kRuns; ++run) {
    faults.push_back(FaultsOfOneRun(argv, env, &code));
    ASSERT_EQ(code, 1);
  }
  std::sort(faults.begin(), faults.end());
  EXPECT_LE(faults.back(), kFaultLimit) << "lowest " << faults.front() << ", highest " << faults.back()
                                 << "; after a change of code, run scripts/link-order"
#if defined(TANDREL_MUSL_PROGRAM)
                                 << "-musl"
#endif
                                 ;
}

// The system calls of a not-newer run, seen by strace: the C library's
// allocator is never started (its break, its maps) and the zone file is
// read once, however many stamps the run makes; the release check makes no
// call of its own.
TEST(StartCostTest, ANotNewerRunStartsNoAllocatorAndReadsTheZoneOnce) {
#ifdef TANDREL_SANITIZE
  TANDREL_SKIP("the sanitizers' runtime maps memory of its own");
#endif
  if (!test::StraceAvailable()) TANDREL_SKIP("strace cannot run here");
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "into").c_str(), 0755), 0);
  for (const char* name : {"src", "dst", "into/src"}) {
    test::WriteFileText(dir / name, std::string(4096, 'x'));
    test::SetMtime(dir / name, 1'600'000'000);
  }
  test::WriteFileText(dir / "Zone", UtcZone());
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {
      {"a file destination", {test::TandrelPath(), dir / "src", dir / "dst"}},
      {"a directory destination", {test::TandrelPath(), dir / "src", dir / "into"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string trace = dir / "trace";
    std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-f", "-o", trace, "--"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    test::RunOptions options;
    options.env = {"TZDIR=" + dir.path(), "TZ=Zone", "LC_ALL=C"};
    test::RunResult run = test::Run(argv, options);
    ASSERT_EQ(run.exitCode, 1) << run.out;
    std::istringstream lines(test::ReadFileText(trace));
    std::string line;
    int zoneOpens = 0;
    static const std::regex memoryCall(R"(^(\d+ +)?(brk|mmap|munmap|mremap|msync)\()");
    while (std::getline(lines, line)) {
      if (line.find("\"" + dir / "Zone" + "\"") != std::string::npos) ++zoneOpens;
#if defined(TANDREL_MUSL_PROGRAM)
      // glibc's static start-up takes its own break; musl's takes none.
      EXPECT_FALSE(std::regex_search(line, memoryCall)) << line;
#endif
    }
    EXPECT_EQ(zoneOpens, 1);
  }
}

}  // namespace
