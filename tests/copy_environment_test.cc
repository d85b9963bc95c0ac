// What the copy meets around it, end to end: no /proc (a chroot, a small
// container), the leftovers of runs that were killed, and sources that are
// no files, which must not even be opened.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/skip.h"
#include "support/process.h"
#include "support/text.h"

namespace {

using test::ListDir;
using test::ReadFileText;
using test::RunTool;
using test::TempDir;
using test::WriteFileText;

// Runs the program in a mount namespace of its own whose /proc is an empty
// tmpfs, as root or as user 65534.
struct NoProcCase {
  const char* name;
  bool asUser;
  bool destExists;
};

class NoProcTest : public ::testing::TestWithParam<NoProcCase> {};

TEST_P(NoProcTest, CopiesAsWithProc) {
  const NoProcCase& param = GetParam();
  if (::geteuid() != 0 || test::Shell("unshare -m true 2>/dev/null") != 0) {
    TANDREL_SKIP("a mount namespace");
  }
  TempDir dir;
  TempDir bin;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(bin.path().c_str(), 0755), 0);
  const std::string program = bin / "tandrel";
  ASSERT_EQ(test::Run({"/bin/cp", test::TandrelPath(), program}).exitCode, 0);
  const std::string source = dir / "source";
  const std::string dest = dir / "dest";
  WriteFileText(source, "new");
  test::SetMtime(source, 1700000000);
  if (param.destExists) {
    WriteFileText(dest, "old");
    test::SetMtime(dest, 1600000000);
    ASSERT_EQ(::setxattr(dest.c_str(), "user.origin", "kept", 4, 0), 0);
    if (param.asUser) ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
  }
  std::string run = program + " " + source + " " + dest;
  if (param.asUser) run = "setpriv --reuid=65534 --regid=65534 --clear-groups " + run;
  int code = test::Shell("unshare -m sh -c 'mount -t tmpfs none /proc && exec " + run +
                         "' >/dev/null 2>&1");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileText(dest), "new");
  EXPECT_EQ(test::StatOf(dest).st_mtim.tv_sec, 1700000000);
  if (param.destExists) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(dest.c_str(), "user.origin", value, sizeof value), 4);
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"dest", "source"}));
}

INSTANTIATE_TEST_SUITE_P(Runs, NoProcTest,
                         ::testing::Values(NoProcCase{"RootReplaces", false, true},
                                           NoProcCase{"RootMakesNew", false, false},
                                           NoProcCase{"UserReplaces", true, true},
                                           NoProcCase{"UserMakesNew", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no unnamed file can be made, the copy's new file has a hidden name
// while it is written, which a kill -9 leaves behind. The next run that
// makes one there removes those that no live run holds, and nothing else.
TEST(LeftoverTest, StaleNamedFilesGoLiveOnesStay) {
  TempDir dir;
  const std::string source = dir / "source";
  const std::string dest = dir / "dest";
  WriteFileText(source, "new");
  test::SetMtime(source, 1700000000);
  WriteFileText(dest, "old");
  test::SetMtime(dest, 1600000000);
  const std::string stale = ".tandrel-0123456789abcdef01234567";
  const std::string live = ".tandrel-89abcdef0123456789abcdef";
  const std::vector<std::string> others = {".tandrel-short", ".tandrel-0123456789ABCDEF01234567",
                                           "tandrel-0123456789abcdef01234567"};
  WriteFileText(dir / stale, "a killed run's copy");
  for (const std::string& name : others) WriteFileText(dir / name, "someone else's");
  // A run that is still writing holds the lock on its file.
  int held = ::open((dir / live).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  // The fourth open of a replacement asks for an unnamed file; refused as
  // a file system without them refuses it, the copy names its new file.
  std::vector<std::string> env = {"TANDREL_FAULT=openat:4:95"};
  pid_t pid = test::Start({test::TestProgramPath("fault_run"), source, dest}, &env);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(held);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadFileText(dest), "new");
  std::vector<std::string> expected = others;
  expected.push_back(live);
  expected.push_back("dest");
  expected.push_back("source");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path()), expected);
}

// A source that is no regular file is refused before it is opened: opening
// a device can act (a tape rewinds, a watchdog arms), and opening a FIFO
// wakes a writer that waits for its reader. Opens are seen by inotify.
struct NotAFileCase {
  const char* name;
  bool device;  // root makes the node
};

class NotAFileSourceTest : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(NotAFileSourceTest, IsRefusedUnopened) {
  TempDir dir;
  const std::string source = dir / "source";
  if (GetParam().device) {
    if (::mknod(source.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      TANDREL_SKIP("root makes a device node");
    }
  } else {
    ASSERT_EQ(::mkfifo(source.c_str(), 0666), 0);
  }
  const std::string dest = dir / "dest";
  WriteFileText(dest, "old");
  test::SetMtime(dest, 946684800);
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, source.c_str(), IN_OPEN), 0);
  test::RunResult run = RunTool({source, dest});
  char events[4096];
  ssize_t seen = ::read(watch, events, sizeof events);
  ::close(watch);
  EXPECT_EQ(run.out, test::ResultLine(4, source, dest));
  EXPECT_LT(seen, 0) << "the source was opened";
  EXPECT_EQ(ReadFileText(dest), "old");
}

INSTANTIATE_TEST_SUITE_P(Sources, NotAFileSourceTest,
                         ::testing::Values(NotAFileCase{"Fifo", false},
                                           NotAFileCase{"CharacterDevice", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
