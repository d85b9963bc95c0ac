// Runs of the program racing for one destination, on the file systems users
// share: whatever the order in which their copies finish, the newest source
// ends in place, and a run whose source is no longer newer than what
// another run put there says so (exit 1) rather than put an older file back.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/mount.h"
#include "support/process.h"
#include "support/scene.h"

namespace {

struct RaceFs {
  const char* name;
  bool tmpfs;
  test::FsKind kind;
};

const RaceFs kFileSystems[] = {
    {"Tmpfs", true, test::FsKind::Ext4},
    {"Ext4", false, test::FsKind::Ext4},
    {"Xfs", false, test::FsKind::Xfs},
    {"Btrfs", false, test::FsKind::Btrfs},
};

std::unique_ptr<test::Mount> MountFor(const RaceFs& fs) {
  return fs.tmpfs ? std::make_unique<test::Mount>(64l << 20)
                  : std::make_unique<test::Mount>(fs.kind);
}

// A directory of the file system's own, without what mkfs put there
// (ext4's lost+found).
std::string Share(const test::Mount& fs) {
  std::string dir = fs / "share";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

class RaceTest : public ::testing::TestWithParam<std::tuple<RaceFs, bool>> {
 protected:
  bool destExists() const { return std::get<1>(GetParam()); }

  // The destination as a run before left it, or none.
  void MakeDestination(const std::string& dest) const {
    if (!destExists()) return;
    test::WriteFileText(dest, "the oldest data");
    test::SetMtime(dest, test::LocalTime(2020, 1, 1));
  }
};

// Exit status of a run that the test started; -signal where one ended it.
int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The older run is held (SIGSTOP) once its copy is written, before it
// flushes it; a newer run replaces the destination meanwhile. Let go, the
// older run finds a newer file in place and leaves it.
TEST_P(RaceTest, OlderRunHeldAfterItsCopyLeavesTheNewerFile) {
  auto fs = MountFor(std::get<0>(GetParam()));
  TANDREL_SKIP_UNLESS_MOUNTED(*fs);
  const std::string share = Share(*fs);
  const std::string older = share + "/older";
  const std::string newer = share + "/newer";
  const std::string dest = share + "/dest";
  test::WriteFileText(older, test::PatternBytes(1 << 20, 1));
  test::WriteFileText(newer, test::PatternBytes(4096, 2));
  test::SetMtime(older, test::LocalTime(2021, 1, 1));
  test::SetMtime(newer, test::LocalTime(2022, 1, 1));
  MakeDestination(dest);
  // The first flush of a copy is its new file's.
  std::vector<std::string> env = {"TANDREL_FAULT=fsync:1:sig" + std::to_string(SIGSTOP)};
  pid_t held = test::Start({test::TestProgramPath("fault_run"), older, dest}, &env);
  ASSERT_GT(held, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(held, &status, WUNTRACED), held);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  test::RunResult newerRun = test::RunTool({newer, dest});
  ::kill(held, SIGCONT);
  EXPECT_EQ(Wait(held), 1);
  EXPECT_EQ(newerRun.exitCode, 0);
  EXPECT_TRUE(test::ReadFileText(dest) == test::PatternBytes(4096, 2)) << "not the newer file";
  EXPECT_EQ(test::ListDir(share), (std::vector<std::string>{"dest", "newer", "older"}));
}

// Many runs at once, each with its own source, the sources' times in
// distinct two-second steps and all newer than the destination; the older
// sources are the larger, so that their copies tend to finish last.
TEST_P(RaceTest, ConcurrentRunsEndWithTheNewestInPlace) {
  auto fs = MountFor(std::get<0>(GetParam()));
  TANDREL_SKIP_UNLESS_MOUNTED(*fs);
  constexpr int kRuns = 24;
  const std::string share = Share(*fs);
  const std::string dest = share + "/dest";
  std::vector<std::string> sources;
  for (int i = 0; i < kRuns; ++i) {
    sources.push_back(share + "/source" + std::to_string(i));
    test::WriteFileText(sources[i], test::PatternBytes((kRuns - i) * 32 * 1024, i + 1));
    test::SetMtime(sources[i], test::LocalTime(2021, 1, 1) + 4 * i);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ::unlink(dest.c_str());
    MakeDestination(dest);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(test::Start({test::TandrelPath(), sources[i], dest}));
    }
    for (int i = 0; i < kRuns; ++i) {
      int code = Wait(runs[i]);
      EXPECT_TRUE(code == 0 || code == 1) << "run " << i << " ended with " << code;
    }
    EXPECT_TRUE(test::ReadFileText(dest) == test::ReadFileText(sources[kRuns - 1]))
        << "not the newest source";
    EXPECT_EQ(test::ListDir(share).size(), static_cast<size_t>(kRuns + 1)) << "a stray file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, RaceTest,
    ::testing::Combine(::testing::ValuesIn(kFileSystems), ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "ExistingDestination" : "NewDestination");
    });

}  // namespace
