// The update run end to end: the real program on real files in a temporary
// directory, its one line, its exit code and what it leaves on disk.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/scene.h"
#include "support/skip.h"
#include "support/trace.h"
#include "support/stamp.h"
#include "support/text.h"
#include "update/update.h"

namespace {

using test::Exists;
using test::ListDir;
using test::LocalTime;
using test::ReadFileText;
using test::ResultLine;
using test::SetMtime;
using test::StatOf;
using test::TempDir;
using test::WriteFileText;

const long long kOlder = LocalTime(2020, 3, 1, 12, 0, 0);
const long long kNewer = LocalTime(2021, 6, 1, 8, 30, 0);

// Each test runs the program in its own directory, with relative paths.
class UpdateTest : public ::testing::Test {
 protected:
  test::RunResult Update(const std::string& source, const std::string& dest,
                         test::RunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = dir_.path();
    return test::Run({test::TandrelPath(), source, dest}, options);
  }
  // A file with the given text and last-write time.
  void Make(const std::string& name, const std::string& text, long long mtime,
            long nanoseconds = 0) {
    WriteFileText(dir_ / name, text);
    SetMtime(dir_ / name, mtime, nanoseconds);
  }
  void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir((dir_ / name).c_str(), 0755), 0); }

  TempDir dir_;
};

// --- exit 3: the source is not a present file ------------------------------

TEST_F(UpdateTest, SourceThatIsNoPresentFileGivesExit3WithoutLookingAtTheDestination) {
  MakeDir("srcdir");
  for (const std::string source : {"missing.txt", "srcdir", "srcdir/"}) {
    // The destination's directory is missing too: exit 3 shows it was not looked at.
    test::RunResult run = Update(source, "nodir/dest.txt");
    EXPECT_EQ(run.exitCode, 3) << source;
    EXPECT_EQ(run.out, ResultLine(3, source, ""));
  }
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"srcdir"}));
}

// --- exit 0: copied ---------------------------------------------------------

TEST_F(UpdateTest, OlderOrMissingDestinationIsCopiedAndASecondRunFindsItEqual) {
  Make("a.txt", "new contents\n", kNewer, 987654321);
  Make("older.txt", "old contents, longer than the new\n", kOlder);
  for (const std::string dest : {"older.txt", "fresh.txt"}) {
    test::RunResult run = Update("a.txt", dest);
    EXPECT_EQ(run.exitCode, 0) << dest;
    EXPECT_EQ(run.out, ResultLine(0, "a.txt", dest));
    EXPECT_EQ(ReadFileText(dir_ / dest), "new contents\n");
    EXPECT_EQ(StatOf(dir_ / dest).st_mtim.tv_sec, kNewer);
    EXPECT_EQ(StatOf(dir_ / dest).st_mtim.tv_nsec, 987654321);

    test::RunResult again = Update("a.txt", dest);
    EXPECT_EQ(again.exitCode, 1) << dest;
    EXPECT_EQ(again.out, ResultLine(1, "a.txt", dest));
  }
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.txt", "fresh.txt", "older.txt"}));
}

// --- exit 1: not newer ------------------------------------------------------

struct NotNewerCase {
  const char* name;
  long long sourceTime;
  long sourceNanos;
  long long destTime;
};

class NotNewerTest : public UpdateTest, public ::testing::WithParamInterface<NotNewerCase> {};

TEST_P(NotNewerTest, LeavesTheDestinationAndGivesExit1) {
  Make("a.txt", "source", GetParam().sourceTime, GetParam().sourceNanos);
  Make("dest.txt", "destination", GetParam().destTime);
  test::RunResult run = Update("a.txt", "dest.txt");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, ResultLine(1, "a.txt", "dest.txt"));
  EXPECT_EQ(ReadFileText(dir_ / "dest.txt"), "destination");
}

// kOlder falls on an even second, so kOlder + 1.9 s lies in the same
// two-second step.
INSTANTIATE_TEST_SUITE_P(
    Stamps, NotNewerTest,
    ::testing::Values(NotNewerCase{"NewerDestination", kOlder, 0, kNewer},
                      NotNewerCase{"EqualTimes", kNewer, 0, kNewer},
                      NotNewerCase{"SameTwoSecondStep", kOlder + 1, 900000000, kOlder},
                      NotNewerCase{"Source2040Destination2050", LocalTime(2040, 1, 1), 0,
                                   LocalTime(2050, 1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, Source2050IsNewerThanDestination2040) {
  Make("a.txt", "from 2050", LocalTime(2050, 7, 1, 10, 0, 0));
  Make("dest.txt", "from 2040", LocalTime(2040, 7, 1, 10, 0, 0));
  test::RunResult run = Update("a.txt", "dest.txt");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ResultLine(0, "a.txt", "dest.txt"));
  EXPECT_EQ(ReadFileText(dir_ / "dest.txt"), "from 2050");
  EXPECT_EQ(Update("a.txt", "dest.txt").exitCode, 1);
}

TEST_F(UpdateTest, SameFileIsNeverCopied) {
  MakeDir("dir");
  WriteFileText(dir_ / "dir/a.txt", "itself");
  SetMtime(dir_ / "dir/a.txt", kNewer);
  struct Case {
    std::string source, dest, shown;
  };
  for (const Case& c : {Case{"dir/a.txt", "dir/a.txt", "dir/a.txt"},
                        Case{"dir/a.txt", "dir", "dir/a.txt"},
                        Case{"dir/a.txt", "dir/", "dir/a.txt"}}) {
    test::RunResult run = Update(c.source, c.dest);
    EXPECT_EQ(run.exitCode, 1) << c.dest;
    EXPECT_EQ(run.out, ResultLine(1, c.source, c.shown));
  }
  EXPECT_EQ(ReadFileText(dir_ / "dir/a.txt"), "itself");
  EXPECT_EQ(ListDir(dir_ / "dir"), std::vector<std::string>{"a.txt"});
}

// --- directory destinations -------------------------------------------------

struct DirectoryCase {
  const char* name;
  const char* cwd;     // relative to the test directory
  const char* source;
  std::string dest;    // "@" stands for the test directory's absolute path
  std::string shown;   // the destination the line shows
  const char* made;    // where the copy lands, relative to the test directory
};

class DirectoryDestinationTest : public UpdateTest,
                                 public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryDestinationTest, ReceivesTheSourceFileName) {
  const DirectoryCase& c = GetParam();
  MakeDir("here");
  MakeDir("here/sub");
  MakeDir("here/dir");
  Make("here/a.txt", "from here", kNewer);
  Make("here/sub/a.txt", "from sub", kNewer);
  Make("here/sub\\a.txt", "from sub, one name", kNewer);
  auto expand = [&](std::string text) {
    std::string::size_type at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, dir_.path());
    return text;
  };
  test::RunOptions options;
  options.cwd = dir_ / c.cwd;
  test::RunResult run = Update(c.source, expand(c.dest), options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ResultLine(0, c.source, expand(c.shown)));
  const std::string source = c.source;
  std::string expected = source.find("sub\\") != std::string::npos ? "from sub, one name"
                         : source.find("sub") != std::string::npos ? "from sub"
                                                                   : "from here";
  EXPECT_EQ(ReadFileText(dir_ / c.made), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Joins, DirectoryDestinationTest,
    ::testing::Values(
        DirectoryCase{"Plain", "here", "a.txt", "dir", "dir/a.txt", "here/dir/a.txt"},
        DirectoryCase{"TrailingSlash", "here", "a.txt", "dir/", "dir/a.txt", "here/dir/a.txt"},
        DirectoryCase{"Dot", "here/dir", "../sub/a.txt", ".", "./a.txt", "here/dir/a.txt"},
        DirectoryCase{"DotDot", "here", "a.txt", "..", "../a.txt", "a.txt"},
        DirectoryCase{"Absolute", "here", "a.txt", "@/here/dir", "@/here/dir/a.txt",
                      "here/dir/a.txt"},
        DirectoryCase{"SourceWithSlash", "here", "sub/a.txt", "dir", "dir/a.txt",
                      "here/dir/a.txt"},
        // A backslash, a colon and a drive letter are bytes of a name.
        DirectoryCase{"SourceWithBackslash", "here", "sub\\a.txt", "dir", "dir/sub\\a.txt",
                      "here/dir/sub\\a.txt"},
        DirectoryCase{"TrailingBackslashIsAName", "here", "a.txt", "dir\\", "dir\\",
                      "here/dir\\"},
        DirectoryCase{"BareNewName", "here", "sub/a.txt", "new.txt", "new.txt",
                      "here/new.txt"},
        DirectoryCase{"NewNameInDirectory", "here", "a.txt", "dir/new.txt", "dir/new.txt",
                      "here/dir/new.txt"},
        DirectoryCase{"DriveLetterIsAName", "here/dir", "../sub/a.txt", "X:", "X:",
                      "here/dir/X:"},
        DirectoryCase{"ThreeBytesWithAColonAreAName", "here", "a.txt", "C:x", "C:x",
                      "here/C:x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under Shift-JIS the bytes 95 5C are one character; either way its 5C is
// no separator, and the file name is joined with a slash.
TEST_F(UpdateTest, DirectoryNameEndingInABackslashByteGetsASlash) {
  const std::string name = "\x95\\";
  Make("a.txt", "source", kNewer);
  MakeDir(name);
  test::RunOptions options;
  options.env = {"LC_ALL=ja_JP.SJIS"};
  test::RunResult run = Update("a.txt", name, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ResultLine(0, "a.txt", name + "/a.txt"));
  EXPECT_EQ(ListDir(dir_ / name), std::vector<std::string>{"a.txt"});
}

TEST_F(UpdateTest, MissingDestinationDirectoryGivesExit2WithTheDestinationAsGiven) {
  Make("a.txt", "source", kNewer);
  for (const std::string dest : {"nodir/new.txt", "nodir/", "no\\dir/new.txt"}) {
    test::RunResult run = Update("a.txt", dest);
    EXPECT_EQ(run.exitCode, 2) << dest;
    EXPECT_EQ(run.out, ResultLine(2, "", dest));
  }
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"a.txt"});
}

// A directory destination is told by one lookup of its name: the directory
// is never read, so no file in it (one named "*" included) can answer.
TEST_F(UpdateTest, DirectoryDestinationIsOneLookupAndNoListing) {
  if (!test::StraceAvailable()) TANDREL_SKIP("strace cannot run here");
  Make("a.txt", "source", kOlder);
  MakeDir("dir");
  Make("dir/a.txt", "newer", kNewer);
  Make("dir/*", "decoy", kNewer);
  const std::string trace = dir_ / "trace";
  test::RunOptions options;
  options.cwd = dir_.path();
  test::RunResult run = test::Run({"/usr/bin/strace", "-qq", "-o", trace, "-e",
                                   "trace=stat,lstat,newfstatat,statx,getdents64,openat,open", test::TandrelPath(),
                                   "a.txt", "dir"},
                                  options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, ResultLine(1, "a.txt", "dir/a.txt"));
  int lookups = 0;
  std::string calls = ReadFileText(trace);
  std::string::size_type at = 0;
  while ((at = calls.find("\"dir\"", at)) != std::string::npos) {
    ++lookups;
    ++at;
  }
  // Once as a file that is not present, once as the directory.
  EXPECT_EQ(lookups, 2) << calls;
  EXPECT_EQ(calls.find("getdents"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("\"dir/*\""), std::string::npos) << calls;
}

// --- exit 4: the destination cannot be written -----------------------------

TEST_F(UpdateTest, ReadOnlyDestinationIsLeftAsItWasWithExit4) {
  Make("a.txt", "source", kNewer);
  Make("dest.txt", "read-only destination", kOlder);
  ASSERT_EQ(::chmod((dir_ / "dest.txt").c_str(), 0444), 0);
  test::RunResult run = Update("a.txt", "dest.txt");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, ResultLine(4, "", "dest.txt"));
  EXPECT_EQ(ReadFileText(dir_ / "dest.txt"), "read-only destination");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.txt", "dest.txt"}));
}

TEST_F(UpdateTest, ResolvedDestinationThatIsADirectoryGivesExit4) {
  Make("a.txt", "source", kNewer);
  MakeDir("dir");
  MakeDir("dir/a.txt");
  test::RunResult run = Update("a.txt", "dir");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, ResultLine(4, "", "dir/a.txt"));
  EXPECT_EQ(ListDir(dir_ / "dir/a.txt"), std::vector<std::string>{});
}

// Runs as an unprivileged user, since root may write in any directory.
class UnprivilegedTest : public UpdateTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    options_.cwd = dir_.path();
    if (::geteuid() != 0) return;  // already unprivileged
    // A copy of the program where that user can reach it.
    ASSERT_EQ(::chmod(bin_.path().c_str(), 0755), 0);
    program_ = bin_ / "tandrel";
    ASSERT_EQ(test::Run({"/bin/cp", test::TandrelPath(), program_}).exitCode, 0);
    options_.uid = kNobody;
    if (test::Run({program_, "/?"}, options_).exitCode != 99) {
      TANDREL_SKIP("needs root: the program cannot run as user " + std::to_string(kNobody));
    }
  }
  test::RunResult UpdateAsUser(const std::string& source, const std::string& dest) {
    return test::Run({program_, source, dest}, options_);
  }

  static constexpr uid_t kNobody = 65534;
  TempDir bin_;
  std::string program_ = test::TandrelPath();
  test::RunOptions options_;
};

TEST_F(UnprivilegedTest, NewFileInADirectoryWithoutWritePermissionGivesExit4) {
  Make("a.txt", "source", kNewer);
  MakeDir("locked");
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
  test::RunResult run = UpdateAsUser("a.txt", "locked");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, ResultLine(4, "", "locked/a.txt"));
  EXPECT_EQ(ListDir(dir_ / "locked"), std::vector<std::string>{});
}

// Presence looks only at the directory entry; the copy is what finds that
// the source cannot be read.
TEST_F(UnprivilegedTest, UnreadableSourceGivesExit4WhenNewerAndExit1WhenNot) {
  Make("secret.txt", "unreadable", kNewer);
  ASSERT_EQ(::chmod((dir_ / "secret.txt").c_str(), 0), 0);
  Make("older.txt", "older", kOlder);
  // Writable by the user, so that only the source stands in the way.
  ASSERT_EQ(::chmod((dir_ / "older.txt").c_str(), 0666), 0);
  Make("newer.txt", "newer", kNewer + 10);
  test::RunResult run = UpdateAsUser("secret.txt", "older.txt");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.out, ResultLine(4, "", "older.txt"));
  EXPECT_EQ(ReadFileText(dir_ / "older.txt"), "older");
  run = UpdateAsUser("secret.txt", "newer.txt");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, ResultLine(1, "secret.txt", "newer.txt"));
}

// As cp would: a file the user may write in a directory the user may not
// is written in place.
TEST_F(UnprivilegedTest, WritableFileInADirectoryWithoutWritePermissionIsWrittenInPlace) {
  if (::geteuid() != 0) TANDREL_SKIP("needs root: root hands the file to another user");
  Make("a.txt", "new contents", kNewer);
  MakeDir("locked");
  Make("locked/a.txt", "old contents that are longer", kOlder);
  ASSERT_EQ(::chown((dir_ / "locked/a.txt").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
  ino_t inode = StatOf(dir_ / "locked/a.txt").st_ino;
  test::RunResult run = UpdateAsUser("a.txt", "locked");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ResultLine(0, "a.txt", "locked/a.txt"));
  EXPECT_EQ(ReadFileText(dir_ / "locked/a.txt"), "new contents");
  EXPECT_EQ(StatOf(dir_ / "locked/a.txt").st_ino, inode);
  EXPECT_EQ(StatOf(dir_ / "locked/a.txt").st_mtim.tv_sec, kNewer);
}

// Two runs writing one file in place at once: one holds the file's lock
// from its mark to its end, and the other, finding it held, leaves the file
// alone (exit 4). The file ends whole, one source or the other, or marked
// for the next run; never a mix of both, unmarked.
TEST_F(UnprivilegedTest, TwoInPlaceWritersNeverMixTheirData) {
  if (::geteuid() != 0) TANDREL_SKIP("root hands the file to another user");
  const std::string first = test::PatternBytes(64 << 20, 1);
  const std::string second = test::PatternBytes(64 << 20, 2);
  Make("first", first, kNewer);
  Make("second", second, kNewer + 10);
  MakeDir("locked");
  const std::string dest = dir_ / "locked/dest";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Make("locked/dest", "old", kOlder);
    ASSERT_EQ(::chown(dest.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0555), 0);
    pid_t runs[2] = {test::Start({program_, dir_ / "first", dest}, nullptr, kNobody),
                     test::Start({program_, dir_ / "second", dest}, nullptr, kNobody)};
    int codes[2];
    for (int i = 0; i < 2; ++i) {
      int status = 0;
      ::waitpid(runs[i], &status, 0);
      codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string made = ReadFileText(dest);
    const bool marked = (StatOf(dest).st_mode & S_ISVTX) != 0 &&
                        ::getxattr(dest.c_str(), "user.tandrel.unfinished", nullptr, 0) >= 0;
    EXPECT_TRUE(marked || made == first || made == second)
        << made.size() << " bytes, neither source, unmarked; exits " << codes[0] << " "
        << codes[1];
    for (int code : codes) EXPECT_TRUE(code == 0 || code == 1 || code == 4) << code;
  }
}

// --- a copy killed half-way -------------------------------------------------

// The size of the file that process `pid` is writing in `dir`, other than
// `skip`; -1 while it has none open.
long long SizeOfFileBeingWritten(pid_t pid, const std::string& dir, const std::string& skip) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  long long size = -1;
  if (DIR* listing = ::opendir(fds.c_str())) {
    while (struct dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      std::string fd = fds + "/" + entry->d_name;
      char target[4096];
      ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      std::string path(target, static_cast<size_t>(n));
      if (path.rfind(dir + "/", 0) != 0 || path == skip) continue;
      struct stat info;
      if (::stat(fd.c_str(), &info) == 0 && S_ISREG(info.st_mode)) size = info.st_size;
    }
    ::closedir(listing);
  }
  return size;
}

TEST_F(UpdateTest, CopyKilledHalfWayLeavesTheOldDestination) {
  const size_t kSize = 256u << 20;
  {
    std::string chunk(1 << 20, 'n');
    int fd = ::open((dir_ / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t done = 0; done < kSize; done += chunk.size()) {
      chunk[0] = static_cast<char>(done >> 20);  // no page like the next
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    ::close(fd);
  }
  SetMtime(dir_ / "big", kNewer);
  Make("dest", "old destination\n", kOlder);

  const std::string program = test::TandrelPath();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), "big", "dest", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool caught = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    long long size = SizeOfFileBeingWritten(pid, dir_.path(), dir_ / "big");
    // Well into the copy, past anything the old destination held.
    if (size > static_cast<long long>(kSize / 4) && size < static_cast<long long>(kSize)) {
      ::kill(pid, SIGKILL);
      caught = true;
    }
    int status;
    if (!caught && ::waitpid(pid, &status, WNOHANG) == pid) break;  // done before we looked
    // A spin would take a core from the copy on a machine with few.
    if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!caught) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!caught) TANDREL_SKIP("the copy ended before it could be caught half-way");
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(ReadFileText(dir_ / "dest") == "old destination\n")
      << "the old destination changed";
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"big", "dest"}));
}

// --- a destination that is a symbolic link ---------------------------------

TEST_F(UpdateTest, LinkDestinationUpdatesTheFileItPointsToAndStays) {
  MakeDir("real");
  Make("a.txt", "new contents", kNewer);
  Make("real/file.txt", "old contents", kOlder);
  ASSERT_EQ(::symlink("real/file.txt", (dir_ / "link").c_str()), 0);
  test::RunResult run = Update("a.txt", "link");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ResultLine(0, "a.txt", "link"));
  EXPECT_TRUE(S_ISLNK(StatOf(dir_ / "link").st_mode));
  EXPECT_EQ(ReadFileText(dir_ / "real/file.txt"), "new contents");
  EXPECT_EQ(ListDir(dir_ / "real"), std::vector<std::string>{"file.txt"});
  EXPECT_EQ(Update("a.txt", "link").exitCode, 1);
}

// --- the stamp order --------------------------------------------------------

using test::Stamp;

TEST(StampOrderTest, OrdersByTimeWithNoStampBelowAll) {
  struct Case {
    TFileStamp source, destination;
    bool newer;
  };
  const Case cases[] = {
      {Stamp(2021, 1, 1), Stamp(2020, 1, 1), true},
      {Stamp(2020, 1, 1), Stamp(2021, 1, 1), false},
      {Stamp(2020, 1, 1), Stamp(2020, 1, 1), false},
      {Stamp(2050, 1, 1), Stamp(2040, 1, 1), true},   // the later one is negative
      {Stamp(2040, 1, 1), Stamp(2050, 1, 1), false},
      {Stamp(2107, 12, 31, 23), kNoStamp, true},       // the highest stamp is not -1
      {Stamp(1980, 1, 1), kNoStamp, true},
      {kNoStamp, Stamp(2107, 12, 31, 23), false},
      {kNoStamp, kNoStamp, false},
      // Times the format cannot hold: before 1980 below every packed time,
      // after 2107 above every one, and both above no stamp at all.
      {kEarliestStamp, Stamp(1980, 1, 1), false},
      {Stamp(1980, 1, 1), kEarliestStamp, true},
      {kEarliestStamp, kNoStamp, true},
      {kEarliestStamp, kEarliestStamp, false},
      {kLatestStamp, Stamp(2107, 12, 31, 23, 59, 58), true},
      {Stamp(2107, 12, 31, 23, 59, 58), kLatestStamp, false},
      {kEarliestStamp, kLatestStamp, false},
      {kLatestStamp, kLatestStamp, false},
      {kNoStamp, kEarliestStamp, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewerStamp(c.source, c.destination), c.newer)
        << std::hex << c.source << " vs " << c.destination;
  }
}

}  // namespace
