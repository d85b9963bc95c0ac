// The copy end to end on the file systems users copy to, each a small image
// mounted for the test: a new and a replaced copy carry the time so that
// the next run copies nothing, a copy killed at any step leaves the old or
// the new file, and a full disk leaves the old file and nothing beside it.
// Skipped where
// the machine cannot mount them (see support/skip.h). (fusefat is left out: it hangs on a full
// image.)
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/mount.h"
#include "support/process.h"
#include "support/scene.h"

namespace {

using test::RunTool;

using test::FsKind;
using test::Mount;
using test::ResultLine;
using test::Scene;

using test::StatOf;

bool SameTime(const struct stat& a, long long seconds) {
  return a.st_mtim.tv_sec == seconds && a.st_mtim.tv_nsec == 0;
}

// Files the copy left beside the destination, removed; empty when each is
// one that a kill may leave: the copy's hidden new file, named as the copy
// names it. On a file system with unnamed files that name is given only to
// a finished file (its whole data and the source's time), just before the
// rename; elsewhere the named file holds the copy while it is written.
std::string RemoveLeftovers(const Scene& scene, bool unnamedFiles) {
  std::string wrong;
  for (const std::string& name : test::ListDir(scene.backup)) {
    if (name == "report.txt") continue;
    const std::string path = scene.backup + "/" + name;
    if (!std::regex_match(name, std::regex("\\.tandrel-[0-9a-f]{24}"))) {
      wrong += " stray '" + name + "'";
    } else if (unnamedFiles && !(test::ReadFileText(path) == scene.newData &&
                                 SameTime(StatOf(path), scene.newTime))) {
      wrong += " unfinished '" + name + "'";
    }
    std::remove(path.c_str());
  }
  return wrong;
}

struct KilledRun {
  test::RunResult result;
  std::vector<std::string> calls;  // the platform calls made, the last one in place of the kill
};

// The scene's copy by the fault-injection build of the program, ended by
// SIGKILL in place of its Nth platform call (none for 0).
KilledRun RunKilledAt(const Scene& scene, int n) {
  test::TempDir logDir;
  const std::string log = logDir / "calls";
  test::RunOptions options;
  options.env = {"TANDREL_FAULT=" + (n > 0 ? "*:" + std::to_string(n) + ":kill" : std::string()),
                 "TANDREL_FAULT_LOG=" + log};
  KilledRun run;
  run.result = test::Run({test::TestProgramPath("fault_run"), scene.source, scene.backup}, options);
  std::istringstream lines(test::ReadFileText(log));
  for (std::string line; std::getline(lines, line);) run.calls.push_back(line);
  if (n == 0) EXPECT_EQ(run.result.exitCode, 0) << "the copy without a kill";
  return run;
}

class FileSystemTest : public ::testing::TestWithParam<FsKind> {};

TEST_P(FileSystemTest, CopiesCarryTheTimeAndFailuresLeaveTheOldFile) {
  Mount fs(GetParam());
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  const bool fuse = GetParam() == FsKind::ExfatFuse;
  Scene scene(fs.path(), fuse ? 1 << 20 : 4 << 20);
  const std::string& dest = scene.destination;
  const std::string shown = scene.backup + "/report.txt";  // as the result line shows it

  // A replaced copy, then a new one: the time is carried, the next run
  // finds nothing newer.
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replaced" : "new");
    scene.Reset();
    if (!replace) std::remove(dest.c_str());
    test::RunResult run = RunTool({scene.source, scene.backup});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, ResultLine(0, scene.source, shown));
    EXPECT_TRUE(test::ReadFileText(dest) == scene.newData);
    EXPECT_TRUE(SameTime(StatOf(dest), scene.newTime))
        << StatOf(dest).st_mtim.tv_sec << " for " << scene.newTime;
    EXPECT_EQ(RunTool({scene.source, scene.backup}).exitCode, 1);
    EXPECT_EQ(test::ListDir(scene.backup), std::vector<std::string>{"report.txt"});
  }

  // Killed in place of each platform call of a copy in turn (by the
  // fault-injection build of the program): the old or the new file, whole,
  // and one more run ends with the new one. Only a file system without
  // unnamed files can keep a hidden one.
  scene.Reset();
  const std::vector<std::string> calls = RunKilledAt(scene, 0).calls;
  ASSERT_FALSE(calls.empty());
  for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
    SCOPED_TRACE("killed in place of call " + std::to_string(n) + " of " +
                 std::to_string(calls.size()) + ", " + calls[n - 1]);
    scene.Reset();
    KilledRun killed = RunKilledAt(scene, n);
    ASSERT_EQ(killed.result.signal, SIGKILL) << "exit " << killed.result.exitCode;
    ASSERT_EQ(killed.calls.size(), static_cast<size_t>(n));
    EXPECT_EQ(RemoveLeftovers(scene, !fuse), "");
    bool isNew = false;
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    // A new file already in place has the source's time: nothing to copy.
    EXPECT_EQ(RunTool({scene.source, scene.backup}).exitCode, isNew ? 1 : 0);
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    EXPECT_TRUE(isNew && SameTime(StatOf(dest), scene.newTime));
  }

  // A time with a fraction of a second, from a disk that keeps it: a file
  // system that keeps whole seconds (exFAT through FUSE) or two (FAT) keeps
  // the same stamp, and the next run finds nothing newer.
  {
    scene.Reset();
    test::TempDir fine;
    const std::string source = fine / "report.txt";
    test::WriteFileText(source, scene.newData);
    test::SetMtime(source, scene.newTime + 1, 700000000);
    test::RunResult run = RunTool({source, scene.backup});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, ResultLine(0, source, shown));
    EXPECT_EQ(RunTool({source, scene.backup}).exitCode, 1);
    EXPECT_TRUE(test::ReadFileText(dest) == scene.newData);
  }

  // A full disk: exit 4, the old file whole and nothing beside it. The
  // source lies elsewhere, so that no clone can share its blocks.
  scene.Reset();
  test::TempDir elsewhere;
  const std::string source = elsewhere / "report.txt";
  test::WriteFileText(source, scene.newData);
  test::SetMtime(source, scene.newTime);
  fs.Fill();
  test::RunResult full = RunTool({source, scene.backup});
  EXPECT_EQ(full.exitCode, 4);
  EXPECT_EQ(full.out, ResultLine(4, source, shown));
  bool isNew = true;
  EXPECT_EQ(scene.CheckBackup(&isNew), "");
  EXPECT_FALSE(isNew);
  fs.Unfill();
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSystemTest,
                         ::testing::Values(FsKind::Xfs, FsKind::Btrfs, FsKind::ExfatFuse),
                         [](const auto& info) { return std::string(test::FsKindName(info.param)); });

// A file system whose times end in 2038 cannot carry a later one. Such a
// copy would make every later run copy again (or, with the time of copying,
// none): it is refused, and the old file stays.
TEST(FileSystemTimeTest, ATimeTheFileSystemCannotHoldIsRefused) {
  Mount fs(FsKind::XfsSmallTimes);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  test::TempDir dir;
  const std::string source = dir / "report.txt";
  const std::string dest = fs / "report.txt";
  test::WriteFileText(source, "new");
  test::SetMtime(source, test::LocalTime(2040, 6, 1, 12));
  test::WriteFileText(dest, "old");
  test::SetMtime(dest, test::LocalTime(2020, 6, 1, 12));
  for (int attempt = 0; attempt < 2; ++attempt) {
    test::RunResult run = RunTool({source, dest});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, ResultLine(4, source, dest));
    EXPECT_EQ(test::ReadFileText(dest), "old");
  }
  // A new destination is not made either.
  std::remove(dest.c_str());
  EXPECT_EQ(RunTool({source, dest}).exitCode, 4);
  EXPECT_TRUE(test::ListDir(fs.path()).empty());
}

}  // namespace
