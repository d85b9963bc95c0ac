// Real faults, end to end, on the built program: a full file system, a
// file-size limit, a process killed in the middle of a copy, and two
// processes updating one destination at once. Whatever happens, the run
// ends with a clean exit code and the destination is the old or the new
// file, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/mount.h"
#include "support/process.h"
#include "support/scene.h"

namespace {

using test::RunTool;

using test::ResultLine;
using test::Scene;
using test::TandrelPath;

// Output that cannot be written: tests/output_failures_test.cc.

// --- the copy on a full file system and under a file-size limit --------------

// From the same file system and from another one (where the data moves by
// another road): exit 4, the old file whole and nothing beside it.
TEST(RealFaultTest, CopyOntoAFullFileSystemLeavesTheOldFile) {
  for (bool sourceElsewhere : {false, true}) {
    SCOPED_TRACE(sourceElsewhere ? "source on another file system" : "source beside it");
    test::Mount tmpfs(2048 * 1024);
    TANDREL_SKIP_UNLESS_MOUNTED(tmpfs);
    Scene scene(tmpfs.path(), 512 * 1024);
    test::TempDir elsewhere;
    std::string source = scene.source;
    if (sourceElsewhere) {
      source = elsewhere / "report.txt";
      test::WriteFileText(source, scene.newData);
      test::SetMtime(source, scene.newTime);
    }
    tmpfs.Fill();

    test::RunResult run = RunTool({source, scene.backup});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, ResultLine(4, source, scene.backup + "/report.txt"));
    bool isNew = true;
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    EXPECT_FALSE(isNew);

    // With the space back, the same run copies.
    tmpfs.Unfill();
    run = RunTool({source, scene.backup});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    EXPECT_TRUE(isNew);
  }
}

TEST(RealFaultTest, CopyUnderAFileSizeLimitLeavesTheOldFile) {
  test::TempDir dir;
  Scene scene(dir.path(), 1024 * 1024);
  test::RunOptions limited;
  limited.fileSizeLimit = 64 * 1024;
  test::RunResult run = RunTool({scene.source, scene.backup}, limited);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, ResultLine(4, scene.source, scene.backup + "/report.txt"));
  bool isNew = true;
  EXPECT_EQ(scene.CheckBackup(&isNew), "");
  EXPECT_FALSE(isNew);

  // A source below the limit copies under the same limit.
  Scene small(dir.path(), 16 * 1024);
  run = RunTool({small.source, small.backup}, limited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(small.CheckBackup(&isNew), "");
  EXPECT_TRUE(isNew);
}

// --- killed in the middle ------------------------------------------------------

// Kills at random moments of a copy: the old or the new file is left, and
// one more run always ends with the new file and the source's time. In
// place (as the file's owner, in a directory it cannot write), the file
// may be half written, but the next run copies it again.
void KillCopiesAtRandom(bool inPlace) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  Scene scene(dir.path(), 2 * 1024 * 1024);
  test::RunOptions options;
  options.uid = inPlace ? 65534 : 0;
  auto reset = [&] {
    scene.Reset();
    if (inPlace) ::chown(scene.destination.c_str(), options.uid, options.uid);
  };
  // How long one whole copy takes here bounds the moments to kill at.
  reset();
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool({scene.source, scene.backup}, options).exitCode, 0);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start).count();
  // TANDREL_KILL_SEED repeats a run's moments.
  const char* seedText = std::getenv("TANDREL_KILL_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                            : std::random_device{}();
  SCOPED_TRACE("TANDREL_KILL_SEED=" + std::to_string(seed) + ", one copy " + std::to_string(whole) + " us");
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, whole + whole / 4);

  int killedMidway = 0;
  for (int i = 0; i < 50; ++i) {
    reset();
    pid_t pid = test::Start({TandrelPath(), scene.source, scene.backup}, nullptr, options.uid);
    ASSERT_GT(pid, 0);
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedMidway;
    // An unnamed new file vanishes with the process; only a kill between
    // naming it and renaming it over the destination can leave it behind.
    std::vector<std::string> names = test::ListDir(scene.backup);
    for (const std::string& name : names) {
      if (name != "report.txt") {
        EXPECT_EQ(name[0], '.') << "kill " << i << " left a visible file " << name;
        std::remove((scene.backup + "/" + name).c_str());
      }
    }
    bool isNew = false;
    if (!inPlace) {
      EXPECT_EQ(scene.CheckBackup(&isNew), "") << "kill " << i;
    }
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "kill " << i;
      EXPECT_EQ(scene.CheckBackup(&isNew), "") << "kill " << i;
      EXPECT_TRUE(isNew) << "kill " << i;
    }
    test::RunResult next = RunTool({scene.source, scene.backup}, options);
    EXPECT_EQ(scene.CheckBackup(&isNew), "") << "kill " << i << ", then exit " << next.exitCode;
    EXPECT_TRUE(isNew) << "kill " << i << ", then exit " << next.exitCode;
    EXPECT_EQ(test::StatOf(scene.destination).st_mtime, scene.newTime) << "kill " << i;
  }
  ::testing::Test::RecordProperty("killed_midway", killedMidway);
  EXPECT_GT(killedMidway, 0) << "no kill landed while a copy ran";
}

TEST(RealFaultTest, KilledCopiesLeaveTheOldOrTheNewFileWhole) { KillCopiesAtRandom(false); }

TEST(InPlaceTest, KilledWritesAreCopiedAgainByTheNextRun) {
  if (::geteuid() != 0) TANDREL_SKIP("needs root: runs as another user");
  KillCopiesAtRandom(true);
}

// --- two writers at once -----------------------------------------------------

// Two processes update one destination 200 times each, from sources whose
// times leapfrog, while a reader looks at the destination all along.
TEST(RealFaultTest, ConcurrentUpdatesAlwaysLeaveOneWholeSource) {
  test::TempDir dir;
  const std::string destination = dir / "shared.dat";
  const std::string sources[2] = {dir / "a.dat", dir / "b.dat"};
  const std::string data[2] = {test::PatternBytes(64 * 1024, 3),
                               test::PatternBytes(48 * 1024, 4)};
  const long long base = test::LocalTime(2022, 1, 1);
  for (int s = 0; s < 2; ++s) {
    test::WriteFileText(sources[s], data[s]);
    test::SetMtime(sources[s], base);
  }
  test::WriteFileText(destination, data[0]);
  test::SetMtime(destination, base - 100);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};  // those made while a writer ran
  std::atomic<int> writing{0};
  std::string badRead;
  std::thread reader([&] {
    while (!done) {
      const bool during = writing > 0;
      std::string seen = test::ReadFileText(destination);
      if (seen != data[0] && seen != data[1] && badRead.empty()) {
        badRead = std::to_string(seen.size()) + " bytes, neither source";
      }
      if (during && writing > 0) ++reads;
    }
  });
  std::vector<int> badExits[2];
  std::atomic<int> copies{0};
  auto writer = [&](int s) {
    ++writing;
    for (int k = 0; k < 200; ++k) {
      // Each step moves this source two seconds past the other's last time.
      test::SetMtime(sources[s], base + 2 * (2 * k + s + 1));
      test::RunResult run = RunTool({sources[s], destination});
      if (run.exitCode == 0) ++copies;
      if (run.exitCode != 0 && run.exitCode != 1) badExits[s].push_back(run.exitCode);
    }
    --writing;
  };
  std::thread first(writer, 0);
  std::thread second(writer, 1);
  first.join();
  second.join();
  done = true;
  reader.join();

  EXPECT_EQ(badRead, "");
  EXPECT_TRUE(badExits[0].empty() && badExits[1].empty());
  std::string last = test::ReadFileText(destination);
  EXPECT_TRUE(last == data[0] || last == data[1]);
  EXPECT_EQ(test::ListDir(dir.path()), (std::vector<std::string>{"a.dat", "b.dat", "shared.dat"}));
  RecordProperty("copies", copies.load());
  RecordProperty("reads", reads.load());
  // Without copies, or without reads while they ran, nothing above was shown.
  EXPECT_GT(copies.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace

namespace {

using test::StatOf;

// A directory owned by root, which other users may enter but not write.
struct SharedScene {
  test::TempDir dir;
  std::string source = dir / "source";
  std::string dest = dir / "dest";
  SharedScene() {
    ::chmod(dir.path().c_str(), 0755);
    test::WriteFileText(source, "new data");
    test::SetMtime(source, test::LocalTime(2021, 6, 1, 12));
    test::WriteFileText(dest, "old data, longer");
    test::SetMtime(dest, test::LocalTime(2020, 6, 1, 12));
  }
};

test::RunResult RunAsNobody(const std::vector<std::string>& args) {
  test::RunOptions options;
  options.uid = 65534;
  return RunTool(args, options);
}

// Only a file's owner may set its time, and without that an in-place write
// could never be repaired: a user who may write someone else's file but
// not its directory gets exit 4 and the file as it was, time included.
TEST(InPlaceTest, NonOwnerGetsExit4AndTheFileAsItWas) {
  for (bool groupDirectory : {false, true}) {
    SCOPED_TRACE(groupDirectory ? "in a shared group directory" : "in a closed directory");
    SharedScene scene;
    if (groupDirectory) {
      ::chown(scene.dir.path().c_str(), 0, 65534);
      ::chmod(scene.dir.path().c_str(), 0775);
    }
    ASSERT_EQ(::chown(scene.dest.c_str(), 65533, 65534), 0);
    ::chmod(scene.dest.c_str(), 0664);
    struct stat before = StatOf(scene.dest);
    test::RunResult run = RunAsNobody({scene.source, scene.dest});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, ResultLine(4, scene.source, scene.dest));
    EXPECT_EQ(test::ReadFileText(scene.dest), "old data, longer");
    EXPECT_EQ(StatOf(scene.dest).st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(test::ListDir(scene.dir.path()), (std::vector<std::string>{"dest", "source"}));
  }
}

// The owner's in-place write carries the time: exit 0, then exit 1.
TEST(InPlaceTest, OwnerInAClosedDirectoryIsWrittenInPlace) {
  SharedScene scene;
  ASSERT_EQ(::chown(scene.dest.c_str(), 65534, 65534), 0);
  ino_t inode = StatOf(scene.dest).st_ino;
  EXPECT_EQ(RunAsNobody({scene.source, scene.dest}).exitCode, 0);
  EXPECT_EQ(test::ReadFileText(scene.dest), "new data");
  EXPECT_EQ(StatOf(scene.dest).st_ino, inode);
  EXPECT_EQ(RunAsNobody({scene.source, scene.dest}).exitCode, 1);
}

// A destination file marked immutable or append-only takes neither a
// rename over its name nor a write: exit 4, and the file as it was.
TEST(FileAttributeTest, ImmutableOrAppendOnlyDestinationGivesExit4) {
  if (::geteuid() != 0) TANDREL_SKIP("root marks a file immutable");
  for (const char* flag : {"+i", "+a"}) {
    SCOPED_TRACE(flag);
    SharedScene scene;
    ASSERT_EQ(test::Shell(std::string("chattr ") + flag + " " + scene.dest), 0);
    test::RunResult run = RunTool({scene.source, scene.dest});
    std::string data = test::ReadFileText(scene.dest);
    const long long time = StatOf(scene.dest).st_mtim.tv_sec;
    std::vector<std::string> names = test::ListDir(scene.dir.path());
    std::string off = flag;
    off[0] = '-';
    test::Shell("chattr " + off + " " + scene.dest);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, ResultLine(4, scene.source, scene.dest));
    EXPECT_EQ(data, "old data, longer");
    EXPECT_EQ(time, test::LocalTime(2020, 6, 1, 12));
    EXPECT_EQ(names, (std::vector<std::string>{"dest", "source"}));
  }
}

// The copy gives the destination's name a new file: another hard link of
// the old one keeps the old data and time.
TEST(HardLinkTest, SecondLinkOfTheDestinationKeepsTheOldData) {
  SharedScene scene;
  const std::string other = scene.dir / "other";
  ASSERT_EQ(::link(scene.dest.c_str(), other.c_str()), 0);
  test::RunResult run = RunTool({scene.source, scene.dest});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(test::ReadFileText(scene.dest), "new data");
  EXPECT_EQ(test::ReadFileText(other), "old data, longer");
  EXPECT_EQ(StatOf(other).st_mtim.tv_sec, test::LocalTime(2020, 6, 1, 12));
  EXPECT_EQ(StatOf(other).st_nlink, 1u);
}

// An append-only directory takes no rename over a name and keeps every
// name it is given: the file is written in place, and nothing is left.
TEST(InPlaceTest, AppendOnlyDirectoryLeavesNoHiddenCopy) {
  SharedScene scene;
  const std::string dir = scene.dir / "append";
  ::mkdir(dir.c_str(), 0755);
  const std::string dest = dir + "/dest";
  ::rename(scene.dest.c_str(), dest.c_str());
  if (::geteuid() != 0) TANDREL_SKIP("needs root: root marks a directory append-only");
  if (test::Shell("chattr +a " + dir + " 2>/dev/null") != 0) {
    TANDREL_SKIP("no append-only directories on this file system");
  }
  test::RunResult first = RunTool({scene.source, dest});
  test::RunResult second = RunTool({scene.source, dest});
  std::vector<std::string> names = test::ListDir(dir);
  test::Shell("chattr -a " + dir);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(test::ReadFileText(dest), "new data");
  EXPECT_EQ(names, std::vector<std::string>{"dest"});
}

// SIGTERM, SIGINT and SIGHUP during a copy through a named new file (as on
// FUSE, where there is no unnamed one): the process ends by that signal and
// removes the file first.
TEST(StopSignalTest, CaughtSignalsLeaveNoHiddenFile) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempDir dir;
    Scene scene(dir.path(), 64 << 20);
    // The fourth openat of a replacement is the one that asks for an
    // unnamed file; refused, the copy names its new file.
    std::vector<std::string> env = {"TANDREL_FAULT=openat:4:95"};
    pid_t pid = test::Start({test::TestProgramPath("fault_run"), scene.source, scene.backup}, &env);
    ASSERT_GT(pid, 0);
    bool named = false;
    for (int i = 0; i < 2000 && !named; ++i) {
      for (const std::string& name : test::ListDir(scene.backup)) named |= name[0] == '.';
      if (!named) ::usleep(1000);
    }
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(named) << "no named new file was seen";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(scene.CheckBackup(), "");
  }
}

// The shipped program caught in the middle of a copy: stopped (SIGSTOP)
// once it holds a new file in the destination's directory while the
// destination is still the old one and its stop handlers are in place.
// `ignoreHangup` starts it with SIGHUP ignored, as nohup does.
struct CaughtCopy {
  pid_t pid = -1;
  bool caught = false;  // stopped mid-copy; otherwise ended or let go
  unsigned long long ignored = 0, handled = 0;  // SigIgn and SigCgt then
};

unsigned long long SignalMask(const std::string& status, const std::string& field) {
  std::size_t at = status.find("\n" + field + ":\t");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + field.size() + 3), nullptr, 16);
}

unsigned long long Bit(int signal) { return 1ull << (signal - 1); }

CaughtCopy CatchCopy(const Scene& scene, bool ignoreHangup) {
  CaughtCopy copy;
  scene.Reset();
  const ino_t oldInode = test::StatOf(scene.destination).st_ino;
  if (ignoreHangup) std::signal(SIGHUP, SIG_IGN);
  copy.pid = test::Start({TandrelPath(), scene.source, scene.backup});
  if (ignoreHangup) std::signal(SIGHUP, SIG_DFL);
  if (copy.pid <= 0) return copy;
  const std::string proc = "/proc/" + std::to_string(copy.pid);
  auto holdsNewFile = [&] {
    for (const std::string& fd : test::ListDir(proc + "/fd")) {
      char target[4096];
      ssize_t n = ::readlink((proc + "/fd/" + fd).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(scene.backup + "/", 0) == 0 &&
          std::string(target, static_cast<size_t>(n)) != scene.destination) {
        return true;
      }
    }
    return false;
  };
  for (int i = 0; i < 100000; ++i) {
    if (holdsNewFile()) break;
    int status = 0;
    if (::waitpid(copy.pid, &status, WNOHANG) == copy.pid) {
      copy.pid = -1;  // ended before it was seen
      return copy;
    }
    ::usleep(100);
  }
  ::kill(copy.pid, SIGSTOP);
  int status = 0;
  ::waitpid(copy.pid, &status, WUNTRACED);
  if (!WIFSTOPPED(status)) {
    copy.pid = -1;
    return copy;
  }
  const std::string procStatus = test::ReadFileText(proc + "/status");
  copy.ignored = SignalMask(procStatus, "SigIgn");
  copy.handled = SignalMask(procStatus, "SigCgt");
  copy.caught = holdsNewFile() && test::StatOf(scene.destination).st_ino == oldInode &&
                (copy.handled & Bit(SIGTERM)) != 0;
  return copy;
}

// SIGTERM, SIGINT and SIGHUP that reach the shipped program in the middle
// of a copy: it ends by that signal, and the old file stays, alone.
TEST(StopSignalTest, ShippedProgramStopsMidCopyAndKeepsTheOldFile) {
  test::TempDir dir;
  Scene scene(dir.path(), 128 << 20);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int caught = 0, attempts = 0;
    for (; attempts < 10 && caught == 0; ++attempts) {
      CaughtCopy copy = CatchCopy(scene, false);
      if (copy.pid <= 0) continue;
      if (copy.caught) ::kill(copy.pid, signal);
      ::kill(copy.pid, SIGCONT);
      int status = 0;
      ::waitpid(copy.pid, &status, 0);
      if (!copy.caught) continue;
      ++caught;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      bool isNew = true;
      EXPECT_EQ(scene.CheckBackup(&isNew), "");
      EXPECT_FALSE(isNew) << "the new file took the name";
    }
    EXPECT_GT(caught, 0) << "no copy was caught in the middle";
    RecordProperty(std::string("attempts_") + strsignal(signal), attempts);
  }
}

// Started with SIGHUP ignored, the program leaves it ignored while it
// copies: a hangup then changes nothing, and the copy ends with exit 0.
TEST(StopSignalTest, IgnoredHangupStaysIgnored) {
  test::TempDir dir;
  Scene scene(dir.path(), 128 << 20);
  int caught = 0;
  for (int attempt = 0; attempt < 10 && caught == 0; ++attempt) {
    CaughtCopy copy = CatchCopy(scene, true);
    if (copy.pid <= 0) continue;
    if (copy.caught) ::kill(copy.pid, SIGHUP);
    ::kill(copy.pid, SIGCONT);
    int status = 0;
    ::waitpid(copy.pid, &status, 0);
    if (!copy.caught) continue;
    ++caught;
    EXPECT_NE(copy.ignored & Bit(SIGHUP), 0u) << "SIGHUP no longer ignored";
    EXPECT_EQ(copy.handled & Bit(SIGHUP), 0u) << "SIGHUP handled";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    bool isNew = false;
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    EXPECT_TRUE(isNew);
  }
  EXPECT_GT(caught, 0) << "no copy was caught in the middle";
}

// A stop signal that comes while the new file is flushed still stops the
// copy before it takes the destination's name: the old file stays.
TEST(StopSignalTest, SignalDuringTheFlushLeavesTheOldFile) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    test::TempDir dir;
    Scene scene(dir.path());
    // The first fsync of a replacement flushes its new file.
    std::vector<std::string> env = {"TANDREL_FAULT=fsync:1:sig" + std::to_string(signal)};
    pid_t pid = test::Start({test::TestProgramPath("fault_run"), scene.source, scene.backup}, &env);
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    bool isNew = true;
    EXPECT_EQ(scene.CheckBackup(&isNew), "");
    EXPECT_FALSE(isNew) << "the new file took the name";
  }
}

// A copy whose source server went silent waits in the kernel, where a
// caught signal cannot end the wait: the first SIGTERM is taken, and the
// second, by its default action, ends the run at once.
TEST(StopSignalTest, SecondSignalEndsACopyStuckOnASilentServer) {
  test::Mount fs(test::FsKind::StuckFuse);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  test::TempDir dir;
  const std::string dest = dir / "dest";
  test::WriteFileText(dest, "old");
  test::SetMtime(dest, test::LocalTime(2001, 1, 1));
  pid_t pid = test::Start({TandrelPath(), fs / "stuck", dest});
  ASSERT_GT(pid, 0);
  // Stuck: the daemon holds a read of the file, and the run waits in the
  // kernel for its page (state D).
  auto waitsInTheKernel = [pid]() {
    std::string stat = test::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    std::string::size_type end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'D';
  };
  bool stuck = false;
  for (int i = 0; i < 1000 && !stuck; ++i) {
    stuck = test::ReadFileText(fs / "blocked") != "0" && waitsInTheKernel();
    if (!stuck) ::usleep(10000);
  }
  auto endsWithin = [pid](int milliseconds, int& status) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return true;
      ::usleep(10000);
    }
    return false;
  };
  int status = 0;
  ::kill(pid, SIGTERM);
  bool endedByFirst = endsWithin(500, status);
  if (!endedByFirst) ::kill(pid, SIGTERM);
  bool ended = endedByFirst || endsWithin(10000, status);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(stuck) << "the copy never reached the silent part";
  EXPECT_FALSE(endedByFirst) << "a stuck copy cannot take its first signal at once";
  EXPECT_TRUE(ended) << "the second SIGTERM did not end the run";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(test::ReadFileText(dest), "old");
  EXPECT_EQ(test::ListDir(dir.path()), std::vector<std::string>{"dest"});
}

}  // namespace
