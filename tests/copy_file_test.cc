// DurableCopyFileA in this process, on real files: what it carries over, what it
// refuses, and that a failure at any step leaves the destination whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/calls.h"
#include "runtime/files.h"
#include "support/process.h"
#include "support/mount.h"
#include "support/nth_call.h"
#include "support/scene.h"

namespace {

using test::Exists;
using test::ListDir;
using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

using test::StatOf;

// Restores the call table after a test that changed it.
class CallsGuard {
 public:
  CallsGuard() : saved_(posix::calls) {}
  ~CallsGuard() { posix::calls = saved_; }

 private:
  posix::Calls saved_;
};

// The kernel copies nothing, as between file systems that refuse both of
// its ways: the copy falls back to its own read/write loop.
void LeaveOnlyTheReadWriteLoop() {
  posix::calls.copy_file_range = [](int, off_t*, int, off_t*, size_t, unsigned) -> ssize_t {
    errno = EXDEV;
    return -1;
  };
  posix::calls.sendfile = [](int, int, off_t*, size_t) -> ssize_t {
    errno = EINVAL;
    return -1;
  };
}

// The directory takes no new file (a user who may write the file but not
// the directory): the copy writes the destination in place.
void RefuseNewFiles() {
  static posix::Calls original;
  original = posix::calls;
  posix::calls.openat = [](int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) {
      errno = EACCES;
      return -1;
    }
    return original.openat(dir, path, flags, mode);
  };
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(source_, "new contents\n");
    test::SetMtime(source_, 1700000000, 123456789);
  }
  BOOL Copy(const std::string& from, const std::string& to) {
    SetLastError(0);
    return DurableCopyFileA(from.c_str(), to.c_str(), 0);
  }

  TempDir dir_;
  std::string source_ = dir_ / "source.txt";
};

TEST_F(CopyFileTest, NewDestinationGetsContentsTimeAndSourceModeLessUmask) {
  ::chmod(source_.c_str(), 0755);
  mode_t saved = ::umask(027);
  BOOL ok = Copy(source_, dir_ / "new.txt");
  ::umask(saved);
  ASSERT_NE(ok, 0);
  EXPECT_EQ(ReadFileText(dir_ / "new.txt"), "new contents\n");
  struct stat made = StatOf(dir_ / "new.txt");
  EXPECT_EQ(made.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(made.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(made.st_mode & 07777, 0750u);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"new.txt", "source.txt"}));
}

TEST_F(CopyFileTest, ReplacedDestinationKeepsItsModeOwnerAndGroup) {
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old contents that are longer than the new ones\n");
  ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
  // A set-user bit does not pass to new contents; the rest of the mode does.
  ::chmod(dest.c_str(), 04604);
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  struct stat info = StatOf(dest);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"dest.txt", "source.txt"}));
}

// Every byte but the slash belongs to a name: no drive, no other separator,
// no wildcard the copy would refuse.
TEST_F(CopyFileTest, TakesNamesAsTheyAre) {
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
  const std::string name = "C:\\x\\*?.txt";
  ASSERT_NE(Copy(source_, dir_ / "sub" + "/" + name), 0);
  EXPECT_EQ(ReadFileText(dir_ / "sub" + "/" + name), "new contents\n");
  EXPECT_EQ(ListDir(dir_ / "sub"), std::vector<std::string>{name});
}

TEST_F(CopyFileTest, EmptyFileIsCopied) {
  WriteFileText(source_, "");
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_EQ(ReadFileText(dest), "");
}

TEST_F(CopyFileTest, LinkDestinationUpdatesItsFileAndTheLinkStays) {
  ASSERT_EQ(::mkdir((dir_ / "real").c_str(), 0755), 0);
  WriteFileText(dir_ / "real/file.txt", "old");
  // A chain: an absolute link to a relative one.
  ASSERT_EQ(::symlink("real/file.txt", (dir_ / "relative").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "relative").c_str(), (dir_ / "link").c_str()), 0);
  ASSERT_NE(Copy(source_, dir_ / "link"), 0);
  EXPECT_EQ(ReadFileText(dir_ / "real/file.txt"), "new contents\n");
  EXPECT_TRUE(S_ISLNK(StatOf(dir_ / "link").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir_ / "relative").st_mode));
  EXPECT_EQ(ListDir(dir_ / "real"), std::vector<std::string>{"file.txt"});
}

struct RefusalCase {
  const char* name;
  void (*prepare)(const std::string& dir);  // makes the scene in `dir`
  const char* source;                        // relative to the test dir
  const char* dest;
  BOOL failIfExists;
};

void WriteOld(const std::string& dir) { WriteFileText(dir + "/dest.txt", "old"); }

const RefusalCase kRefusals[] = {
    {"ReadOnlyDestination",
     [](const std::string& d) {
       WriteOld(d);
       ::chmod((d + "/dest.txt").c_str(), 0444);
     },
     "source.txt", "dest.txt", 0},
    {"DestinationIsDirectory",
     [](const std::string& d) { ::mkdir((d + "/dest.txt").c_str(), 0755); }, "source.txt",
     "dest.txt", 0},
    {"DestinationEndsInSeparator",
     [](const std::string& d) { ::mkdir((d + "/sub").c_str(), 0755); }, "source.txt", "sub/",
     0},
    {"DestinationIsFifo",
     [](const std::string& d) { ::mkfifo((d + "/dest.txt").c_str(), 0644); }, "source.txt",
     "dest.txt", 0},
    {"DestinationDirectoryMissing", WriteOld, "source.txt", "nodir/dest.txt", 0},
    {"SourceMissing", WriteOld, "missing.txt", "dest.txt", 0},
    {"SourceIsDirectory",
     [](const std::string& d) {
       WriteOld(d);
       ::mkdir((d + "/srcdir").c_str(), 0755);
     },
     "srcdir", "dest.txt", 0},
    {"SourceIsFifo",
     [](const std::string& d) {
       WriteOld(d);
       ::mkfifo((d + "/fifo").c_str(), 0644);
     },
     "fifo", "dest.txt", 0},
    {"SameFile", WriteOld, "dest.txt", "dest.txt", 0},
    {"HardLinkOfSource",
     [](const std::string& d) { ::link((d + "/source.txt").c_str(), (d + "/dest.txt").c_str()); },
     "source.txt", "dest.txt", 0},
    {"DanglingLink",
     [](const std::string& d) { ::symlink("nowhere.txt", (d + "/dest.txt").c_str()); },
     "source.txt", "dest.txt", 0},
    {"FailIfExists", WriteOld, "source.txt", "dest.txt", 1},
};

class CopyRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The directory before and after: names, and each file's bytes.
std::vector<std::string> Snapshot(const std::string& dir) {
  std::vector<std::string> state;
  for (const std::string& name : ListDir(dir)) {
    struct stat info {};
    ::lstat((dir + "/" + name).c_str(), &info);
    std::string entry = name;
    if (S_ISREG(info.st_mode)) entry.append("=").append(ReadFileText(dir + "/" + name));
    state.push_back(entry);
  }
  return state;
}

TEST_P(CopyRefusalTest, FailsWithACodeAndChangesNothing) {
  TempDir dir;
  WriteFileText(dir / "source.txt", "new");
  GetParam().prepare(dir.path());
  std::vector<std::string> before = Snapshot(dir.path());
  SetLastError(0);
  std::string source = dir / GetParam().source;
  std::string dest = dir / GetParam().dest;
  EXPECT_EQ(DurableCopyFileA(source.c_str(), dest.c_str(), GetParam().failIfExists), 0);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Refusals, CopyRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyFileTest, NullPathsFail) {
  EXPECT_EQ(DurableCopyFileA(nullptr, (dir_ / "x").c_str(), 0), 0);
  EXPECT_EQ(DurableCopyFileA(source_.c_str(), nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Where the directory takes no new file (a user who may write the file but
// not the directory), the file is written in place and keeps its inode.
TEST_F(CopyFileTest, DirectoryRefusingNewFilesMeansWritingInPlace) {
  CallsGuard guard;
  RefuseNewFiles();
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old contents that are longer than the new ones\n");
  ino_t inode = StatOf(dest).st_ino;
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  EXPECT_EQ(StatOf(dest).st_ino, inode);
  EXPECT_EQ(StatOf(dest).st_mtim.tv_nsec, 123456789);
  // A new file there cannot be made at all.
  EXPECT_EQ(Copy(source_, dir_ / "other.txt"), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Another run may replace the destination between the copy's look at it
// and its open: the copy looks again and replaces the newer file, as two
// runs one after the other would, instead of giving up.
TEST_F(CopyFileTest, DestinationReplacedByAnotherRunMeanwhileIsStillReplaced) {
  CallsGuard guard;
  static posix::Calls original;
  static std::string dest, other;
  static int replacements;
  original = posix::calls;
  dest = dir_ / "dest.txt";
  other = dir_ / "other-run.txt";
  replacements = 0;
  posix::calls.openat = [](int dir, const char* path, int flags, mode_t mode) {
    // The open that follows the destination as the kernel does: another
    // run's rename lands just before it, the first two times.
    if ((flags & O_PATH) != 0 && (flags & O_DIRECTORY) == 0 && dest == path &&
        replacements < 2) {
      ++replacements;
      WriteFileText(other, "another run's copy\n");
      EXPECT_EQ(::rename(other.c_str(), dest.c_str()), 0);
    }
    return original.openat(dir, path, flags, mode);
  };
  WriteFileText(dest, "old contents\n");
  ASSERT_NE(Copy(source_, dest), 0) << GetLastError();
  EXPECT_EQ(replacements, 2);
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  EXPECT_EQ(StatOf(dest).st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"dest.txt", "source.txt"}));
}

// From one file system to another, where copy_file_range refuses, the data
// still moves inside the kernel: the copy reads nothing into a buffer of its
// own, which keeps a large copy fast and the process small.
TEST(CopyAcrossFileSystemsTest, CarriesDataAndTimeWithoutReadingIntoABuffer) {
  test::Mount fs(4 << 20);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  TempDir dir;
  std::string contents(3 << 20, 'c');
  contents += "end";
  WriteFileText(fs / "source", contents);
  test::SetMtime(fs / "source", 1700000000, 42);
  CallsGuard guard;
  static int reads;
  static posix::Calls original;
  reads = 0;
  original = posix::calls;
  posix::calls.read = [](int fd, void* buffer, size_t count) -> ssize_t {
    ++reads;
    return original.read(fd, buffer, count);
  };
  ASSERT_NE(DurableCopyFileA((fs / "source").c_str(), (dir / "dest").c_str(), 0), 0);
  EXPECT_TRUE(ReadFileText(dir / "dest") == contents);
  EXPECT_EQ(StatOf(dir / "dest").st_mtim.tv_nsec, 42);
  EXPECT_EQ(reads, 0);
}

// In place on a full file system: the space is reserved before a byte of
// the old file changes, so the copy fails with the file intact.
TEST(CopyInPlaceTest, FullFileSystemFailsBeforeWriting) {
  test::Mount fs(256 * 1024);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  TempDir dir;
  std::string source = dir / "big";
  WriteFileText(source, std::string(512 * 1024, 'n'));
  std::string dest = fs / "dest";
  std::string old(64 * 1024, 'o');
  WriteFileText(dest, old);
  CallsGuard guard;
  static posix::Calls original;
  original = posix::calls;
  posix::calls.openat = [](int d, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EACCES;
      return -1;
    }
    return original.openat(d, path, flags, mode);
  };
  EXPECT_EQ(DurableCopyFileA(source.c_str(), dest.c_str(), 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_TRUE(ReadFileText(dest) == old) << "the old destination changed";
}

// A replaced file whose owner a new file could not take (an unprivileged
// user replacing someone else's writable file) is written in place. When
// the read/write loop has already filled the new file, the write in place
// reads the source from its start again, not from where the loop left it.
class OwnerNotKeptTest : public CopyFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnerNotKeptTest, MeansWritingTheWholeSourceInPlace) {
  CallsGuard guard;
  if (GetParam()) LeaveOnlyTheReadWriteLoop();
  posix::calls.fchown = [](int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
  };
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  ASSERT_EQ(::chown(dest.c_str(), 65534, 65534), 0);
  ino_t inode = StatOf(dest).st_ino;
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  EXPECT_EQ(StatOf(dest).st_ino, inode);
  EXPECT_EQ(StatOf(dest).st_uid, 65534u);
  EXPECT_EQ(StatOf(dest).st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"dest.txt", "source.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Copies, OwnerNotKeptTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AfterTheReadWriteLoop" : "AfterTheKernelCopy";
                         });

// The data reaches the disk, with its time set, before anything names it:
// a crash after the rename cannot show an empty or partial file.
TEST_F(CopyFileTest, DataIsFlushedBeforeItTakesTheDestinationName) {
  static std::vector<std::string> steps;
  static posix::Calls original;
  for (bool replace : {false, true}) {
    std::string dest = dir_ / (replace ? "old.txt" : "fresh.txt");
    if (replace) WriteFileText(dest, "old");
    steps.clear();
    {
      CallsGuard guard;
      original = posix::calls;
      posix::calls.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                                        unsigned f) -> ssize_t {
        steps.push_back("data");
        return original.copy_file_range(i, io, o, oo, n, f);
      };
      posix::calls.futimens = [](int fd, const struct timespec t[2]) {
        steps.push_back("time");
        return original.futimens(fd, t);
      };
      posix::calls.fsync = [](int fd) {
        struct stat info;
        original.fstat(fd, &info);
        steps.push_back(S_ISDIR(info.st_mode) ? "sync directory" : "sync file");
        return original.fsync(fd);
      };
      posix::calls.linkat = [](int a, const char* b, int d, const char* e, int f) {
        steps.push_back("name");
        return original.linkat(a, b, d, e, f);
      };
      posix::calls.renameat = [](int a, const char* b, int d, const char* e) {
        steps.push_back("rename");
        return original.renameat(a, b, d, e);
      };
      ASSERT_NE(Copy(source_, dest), 0);
    }
    // The last "data" is the call that finds the end of the source.
    std::vector<std::string> expected = {"data", "data", "time", "sync file", "name"};
    if (replace) expected.push_back("rename");
    expected.push_back("sync directory");
    EXPECT_EQ(steps, expected) << (replace ? "replacing" : "new file");
  }
}

// --- failing each step in turn ----------------------------------------------

// The Nth call the copy makes fails with EIO (support/nth_call.h). The
// variants force the paths a file system may take: no unnamed temporary (a
// hidden named one), a copy across file systems (sendfile), and no copy in
// the kernel at all (the loop). Their refusals are not counted.
struct Injection {
  static inline posix::Calls original;  // the table before any change
  static inline posix::Calls counted;   // the table with the Nth call failing
  static inline bool noTmpfile = false;
  static inline bool acrossFileSystems = false;
  static inline bool noKernelCopy = false;
  static inline bool noNewFile = false;

  static long CallsMade() { return test::nth_call::callsOfAnyName; }

  static void Install(long n) {
    original = posix::calls;
    test::nth_call::Fault fault;
    fault.at = n;
    fault.error = EIO;
    test::nth_call::Install(fault, test::nth_call::Counted::CopyCalls);
    counted = posix::calls;
    posix::Calls& c = posix::calls;
    c.openat = [](int d, const char* p, int f, mode_t m) {
      if (noTmpfile && (f & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
      }
      if (noNewFile && ((f & O_TMPFILE) == O_TMPFILE || (f & O_CREAT) != 0)) {
        errno = EACCES;
        return -1;
      }
      return counted.openat(d, p, f, m);
    };
    c.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                           unsigned f) -> ssize_t {
      if (acrossFileSystems || noKernelCopy) {
        errno = EXDEV;
        return -1;
      }
      return counted.copy_file_range(i, io, o, oo, n, f);
    };
    c.sendfile = [](int o, int i, off_t* io, size_t n) -> ssize_t {
      if (noKernelCopy) {
        errno = EINVAL;
        return -1;
      }
      return counted.sendfile(o, i, io, n);
    };
  }
};

struct FaultCase {
  const char* name;
  bool destExists;
  bool destIsLink;
  bool noTmpfile;
  bool noKernelCopy;
  bool acrossFileSystems = false;
  bool inPlace = false;  // the directory takes no new file
};

class CopyFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CopyFaultTest, EveryFailingStepLeavesTheOldDestinationOrTheWholeCopy) {
  const FaultCase& param = GetParam();
  const std::string fresh(3 << 20, 'n');  // several buffers and kernel chunks' worth
  const std::string old = "old destination\n";
  long reached = 0;
  for (long n = 1; n < 200; ++n) {
    TempDir dir;
    WriteFileText(dir / "source", fresh);
    test::SetMtime(dir / "source", 1700000000, 5);
    std::string dest = dir / (param.destIsLink ? "link" : "dest");
    if (param.destExists) WriteFileText(dir / "dest", old);
    if (param.destIsLink) ::symlink("dest", dest.c_str());
    std::vector<std::string> before = ListDir(dir.path());
    BOOL ok;
    {
      CallsGuard guard;
      Injection::noTmpfile = param.noTmpfile;
      Injection::noKernelCopy = param.noKernelCopy;
      Injection::acrossFileSystems = param.acrossFileSystems;
      Injection::noNewFile = param.inPlace;
      Injection::Install(n);
      SetLastError(0);
      ok = DurableCopyFileA((dir / "source").c_str(), dest.c_str(), 0);
      reached = Injection::CallsMade();
    }
    std::string contents = Exists(dir / "dest") ? ReadFileText(dir / "dest") : "<none>";
    if (ok) {
      EXPECT_TRUE(contents == fresh) << "step " << n << ": " << contents.size() << " bytes";
      EXPECT_EQ(StatOf(dir / "dest").st_mtim.tv_nsec, 5) << "step " << n;
    } else if (param.inPlace && FileStamp(dir / "dest") == kNoStamp) {
      // A failed in-place write is marked, so that the next run copies.
      EXPECT_NE(GetLastError(), 0u) << "step " << n;
    } else {
      EXPECT_NE(GetLastError(), 0u) << "step " << n;
      EXPECT_TRUE(contents == (param.destExists ? old : "<none>"))
          << "step " << n << ": " << contents.size() << " bytes";
    }
    std::vector<std::string> after = ListDir(dir.path());
    if (!param.destExists && ok) after.erase(std::find(after.begin(), after.end(), "dest"));
    EXPECT_EQ(after, before) << "step " << n;
    if (reached < n) return;  // the copy made fewer calls: every step was failed
  }
  ADD_FAILURE() << "the copy made more calls than expected";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CopyFaultTest,
    ::testing::Values(FaultCase{"Replace", true, false, false, false},
                      FaultCase{"New", false, false, false, false},
                      FaultCase{"ReplaceThroughLink", true, true, false, false},
                      FaultCase{"ReplaceWithHiddenName", true, false, true, false},
                      FaultCase{"NewWithHiddenName", false, false, true, false},
                      FaultCase{"ReplaceAcrossFileSystems", true, false, false, false, true},
                      FaultCase{"NewAcrossFileSystems", false, false, false, false, true},
                      FaultCase{"ReplaceByLoop", true, false, false, true},
                      FaultCase{"NewWithHiddenNameByLoop", false, false, true, true},
                      FaultCase{"InPlace", true, false, false, false, false, true},
                      FaultCase{"InPlaceByLoop", true, false, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every open that makes a new file is refused as a file system without
// unnamed files refuses O_TMPFILE.
int OpenWithoutTmpfile(int dir, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Injection::original.openat(dir, path, flags, mode);
}

// A named new file holds the data of a private destination: it is private
// while the data is written into it.
TEST_F(CopyFileTest, NamedNewFileIsPrivateWhileItIsWritten) {
  static std::vector<mode_t> modes;
  modes.clear();
  CallsGuard guard;
  Injection::original = posix::calls;
  posix::calls.openat = OpenWithoutTmpfile;
  posix::calls.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                                    unsigned f) -> ssize_t {
    struct stat info;
    Injection::original.fstat(o, &info);
    modes.push_back(info.st_mode & 0777);
    return Injection::original.copy_file_range(i, io, o, oo, n, f);
  };
  ::chmod(source_.c_str(), 0644);
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "private old data");
  ::chmod(dest.c_str(), 0600);
  ASSERT_NE(Copy(source_, dest), 0);
  ASSERT_FALSE(modes.empty());
  for (mode_t mode : modes) EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(StatOf(dest).st_mode & 0777, 0600u);
  // A new destination still ends with the source's bits less the umask.
  mode_t saved = ::umask(022);
  ASSERT_NE(Copy(source_, dir_ / "fresh.txt"), 0);
  ::umask(saved);
  EXPECT_EQ(StatOf(dir_ / "fresh.txt").st_mode & 0777, 0644u);
}

// An in-place write that fails after its first byte leaves the file marked
// older than any source, so that the next run copies again.
TEST_F(CopyFileTest, FailedInPlaceWriteIsMarkedForTheNextRun) {
  CallsGuard guard;
  Injection::original = posix::calls;
  posix::calls.openat = [](int d, const char* p, int f, mode_t m) {
    if ((f & O_TMPFILE) == O_TMPFILE || (f & O_CREAT) != 0) {
      errno = EACCES;
      return -1;
    }
    return Injection::original.openat(d, p, f, m);
  };
  static int writes;
  writes = 0;
  posix::calls.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                                    unsigned f) -> ssize_t {
    if (++writes == 2) {
      errno = EIO;
      return -1;
    }
    return Injection::original.copy_file_range(i, io, o, oo, n < 4096 ? n : 4096, f);
  };
  WriteFileText(source_, std::string(64 * 1024, 'n'));
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, std::string(64 * 1024, 'o'));
  test::SetMtime(dest, 1600000000);
  EXPECT_EQ(Copy(source_, dest), 0);
  EXPECT_EQ(FileStamp(dest), kNoStamp) << "not marked";
}

// A new destination that appears while a named new file is written is not
// replaced: the copy fails and the other file stays.
TEST_F(CopyFileTest, NamedNewFileNeverReplacesAFileThatAppeared) {
  CallsGuard guard;
  Injection::original = posix::calls;
  posix::calls.openat = OpenWithoutTmpfile;
  static std::string appearing;
  appearing = dir_ / "new.txt";
  posix::calls.fsync = [](int fd) {
    WriteFileText(appearing, "someone else's");
    return Injection::original.fsync(fd);
  };
  EXPECT_EQ(Copy(source_, appearing), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFileText(appearing), "someone else's");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"new.txt", "source.txt"}));
}

// A file system without a permission model (FAT through FUSE refuses
// chmod): no mode change is asked where the mode already matches, and one
// that is refused fails nothing.
TEST_F(CopyFileTest, NoModeChangeThatChangesNothing) {
  CallsGuard guard;
  static int chmods;
  chmods = 0;
  posix::calls.fchmod = [](int, mode_t) {
    ++chmods;
    errno = ENOSYS;
    return -1;
  };
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  ::chmod(dest.c_str(), 0644);
  mode_t saved = ::umask(022);
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_EQ(chmods, 0);
  ::chmod(dest.c_str(), 0640);
  test::SetMtime(dest, 1600000000);
  ASSERT_NE(Copy(source_, dest), 0);
  ::umask(saved);
  EXPECT_EQ(chmods, 1);
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
}

// Holes stay holes, by every road the data can take: a 200 MiB file with
// 8 KiB of data fits a 16 MiB file system.
struct SparseCase {
  const char* name;
  bool sourceElsewhere;  // across file systems: sendfile
  bool noKernelCopy;     // the loop
};

class SparseCopyTest : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseCopyTest, HolesStayHoles) {
  test::Mount fs(16 << 20);
  TANDREL_SKIP_UNLESS_MOUNTED(fs);
  TempDir elsewhere;
  std::string source = GetParam().sourceElsewhere ? elsewhere / "image" : fs / "image";
  int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(::pwrite(fd, "middle", 6, 100 << 20), 6);
  ASSERT_EQ(::ftruncate(fd, 200 << 20), 0);
  ::close(fd);
  CallsGuard guard;
  if (GetParam().noKernelCopy) LeaveOnlyTheReadWriteLoop();
  std::string dest = fs / "copy";
  ASSERT_NE(DurableCopyFileA(source.c_str(), dest.c_str(), 0), 0) << GetLastError();
  struct stat info = StatOf(dest);
  EXPECT_EQ(info.st_size, 200 << 20);
  EXPECT_LE(info.st_blocks * 512, 1 << 20);
  fd = ::open(dest.c_str(), O_RDONLY);
  char bytes[6] = {};
  EXPECT_EQ(::pread(fd, bytes, 4, 0), 4);
  EXPECT_EQ(std::string(bytes, 4), "head");
  EXPECT_EQ(::pread(fd, bytes, 6, 100 << 20), 6);
  EXPECT_EQ(std::string(bytes, 6), "middle");
  EXPECT_EQ(::pread(fd, bytes, 4, 50 << 20), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Roads, SparseCopyTest,
                         ::testing::Values(SparseCase{"InOneFileSystem", false, false},
                                           SparseCase{"AcrossFileSystems", true, false},
                                           SparseCase{"ByLoop", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what the quick set must catch without root --------------------------------

// Where no new file can be made: every call that writes the file meets it
// marked, so that the time check of a run after a kill there reads it as
// older than any source; finished, it carries the source's time unmarked.
TEST_F(CopyFileTest, InPlaceWriteIsMarkedUntilItIsWhole) {
  CallsGuard guard;
  static posix::Calls original;
  static std::string dest;
  static std::vector<TFileStamp> seen;
  original = posix::calls;
  dest = dir_ / "dest.txt";
  seen.clear();
  RefuseNewFiles();
  posix::calls.fallocate = [](int fd, int mode, off_t at, off_t length) {
    seen.push_back(FileStamp(dest));
    return original.fallocate(fd, mode, at, length);
  };
  posix::calls.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                                    unsigned f) -> ssize_t {
    seen.push_back(FileStamp(dest));
    return original.copy_file_range(i, io, o, oo, n, f);
  };
  posix::calls.futimens = [](int fd, const struct timespec t[2]) {
    seen.push_back(FileStamp(dest));
    return original.futimens(fd, t);
  };
  WriteFileText(dest, "old contents that are longer than the new ones\n");
  ::chmod(dest.c_str(), 04755);
  test::SetMtime(dest, 1600000000);
  ASSERT_NE(Copy(source_, dest), 0);
  ASSERT_GE(seen.size(), 3u);
  for (TFileStamp stamp : seen) EXPECT_EQ(stamp, kNoStamp) << "unmarked while written";
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  EXPECT_EQ(FileStamp(dest), FileStamp(source_));
  EXPECT_EQ(StatOf(dest).st_mode & 07777, 0755u);
}

// A file system that does not keep the mark: no in-place write, and the
// file as it was, time included.
TEST_F(CopyFileTest, InPlaceWriteWithoutAMarkIsRefused) {
  CallsGuard guard;
  RefuseNewFiles();
  static posix::Calls original;
  original = posix::calls;
  posix::calls.fchmod = [](int fd, mode_t mode) { return original.fchmod(fd, mode & ~S_ISVTX); };
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  ::chmod(dest.c_str(), 02664);
  test::SetMtime(dest, 1600000000, 7);
  EXPECT_EQ(Copy(source_, dest), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileText(dest), "old");
  EXPECT_EQ(StatOf(dest).st_mode & 07777, 02664u);
  EXPECT_EQ(StatOf(dest).st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(StatOf(dest).st_mtim.tv_nsec, 7);
  EXPECT_LT(::getxattr(dest.c_str(), "user.tandrel.unfinished", nullptr, 0), 0)
      << "half a mark left";
}

// A sticky bit of the user's own on a file written in place comes back
// once the mark goes.
TEST_F(CopyFileTest, InPlaceWriteKeepsTheUsersStickyBit) {
  CallsGuard guard;
  RefuseNewFiles();
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  ::chmod(dest.c_str(), 01640);
  test::SetMtime(dest, 1600000000);
  ASSERT_NE(Copy(source_, dest), 0) << GetLastError();
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  EXPECT_EQ(StatOf(dest).st_mode & 07777, 01640u);
  EXPECT_LT(::getxattr(dest.c_str(), "user.tandrel.unfinished", nullptr, 0), 0);
  EXPECT_EQ(FileStamp(dest), FileStamp(source_)) << "still reads as marked";
}

// The read/write loop writes on after a short write (a file system that
// is nearly full takes part of a buffer).
TEST_F(CopyFileTest, ShortWritesOfTheLoopAreWrittenOn) {
  CallsGuard guard;
  LeaveOnlyTheReadWriteLoop();
  static posix::Calls original;
  original = posix::calls;
  posix::calls.pwrite = [](int fd, const void* bytes, size_t count, off_t at) -> ssize_t {
    return original.pwrite(fd, bytes, count > 1000 ? count / 3 : count, at);
  };
  std::string contents = test::PatternBytes(300 * 1024, 5);
  WriteFileText(source_, contents);
  std::string dest = dir_ / "dest.txt";
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_TRUE(ReadFileText(dest) == contents);
}

// A file system that clamps the time it is given (xfs without big
// timestamps ends in 2038): the time read back tells it, and the old file
// stays.
TEST_F(CopyFileTest, TimeTheFileSystemDidNotKeepFailsTheCopy) {
  CallsGuard guard;
  static posix::Calls original;
  original = posix::calls;
  posix::calls.futimens = [](int fd, const struct timespec t[2]) {
    struct timespec clamped[2] = {t[0], t[1]};
    for (struct timespec& time : clamped) {
      if (time.tv_nsec != UTIME_OMIT && time.tv_sec > 2147483647) time = {2147483647, 0};
    }
    return original.futimens(fd, clamped);
  };
  test::SetMtime(source_, test::LocalTime(2040, 6, 1, 12));
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  EXPECT_EQ(Copy(source_, dest), 0);
  EXPECT_EQ(ReadFileText(dest), "old");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"dest.txt", "source.txt"}));
}

// The replaced file's ACL and extended attributes, on the test's own disk.
TEST_F(CopyFileTest, ReplacedFileKeepsItsAclAndAttributes) {
  std::string dest = dir_ / "dest.txt";
  WriteFileText(dest, "old");
  if (test::Shell("setfacl -m u:65534:--- -m g::r-- " + dest + " 2>/dev/null") != 0 ||
      ::setxattr(dest.c_str(), "user.origin", "kept", 4, 0) != 0) {
    TANDREL_SKIP("no ACLs or user attributes on this disk");
  }
  auto attribute = [](const std::string& path, const char* name) {
    char value[256];
    ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(size));
  };
  std::string acl = attribute(dest, "system.posix_acl_access");
  ASSERT_NE(Copy(source_, dest), 0);
  EXPECT_EQ(ReadFileText(dest), "new contents\n");
  EXPECT_TRUE(attribute(dest, "system.posix_acl_access") == acl) << "the ACL was not kept";
  EXPECT_EQ(attribute(dest, "user.origin"), "kept");
}

// What describes the old data does not pass to the new one (root sets
// these): file capabilities would grant the new bytes the old program's
// rights. What describes the file's place does.
struct AttributeCase {
  const char* name;
  const char* command;   // gives the old file the attribute
  const char* attribute;
  bool kept;
};

const AttributeCase kAttributes[] = {
    {"UserAttribute", "setfattr -n user.origin -v kept", "user.origin", true},
    {"TrustedAttribute", "setfattr -n trusted.origin -v kept", "trusted.origin", true},
    {"Capabilities", "setcap cap_net_raw+ep", "security.capability", false},
    {"IntegrityHash", "setfattr -n security.ima -v 0x0401", "security.ima", false},
    {"IntegrityMac", "setfattr -n security.evm -v 0x0501", "security.evm", false},
    {"OverlayRecord", "setfattr -n trusted.overlay.origin -v 0x00", "trusted.overlay.origin",
     false},
};

class ReplacedAttributeTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(ReplacedAttributeTest, OnlyWhatDescribesThePlaceIsKept) {
  const AttributeCase& param = GetParam();
  TempDir dir;
  const std::string source = dir / "source";
  const std::string dest = dir / "dest";
  WriteFileText(source, "new program");
  WriteFileText(dest, "old program");
  ::chmod(dest.c_str(), 0755);
  test::SetMtime(dest, 1600000000);
  if (test::Shell(std::string(param.command) + " " + dest + " 2>/dev/null") != 0 ||
      ::getxattr(dest.c_str(), param.attribute, nullptr, 0) < 0) {
    if (::geteuid() != 0) TANDREL_SKIP("root sets this attribute");
    TANDREL_SKIP(std::string("this disk or kernel takes no ") + param.attribute);
  }
  EXPECT_EQ(test::RunTool({source, dest}).exitCode, 0);
  EXPECT_EQ(ReadFileText(dest), "new program");
  EXPECT_EQ(::getxattr(dest.c_str(), param.attribute, nullptr, 0) >= 0, param.kept);
}

INSTANTIATE_TEST_SUITE_P(Attributes, ReplacedAttributeTest, ::testing::ValuesIn(kAttributes),
                         [](const auto& info) { return std::string(info.param.name); });

// Holes stay holes on the test's own disk, by the kernel and by the loop,
// and a file that ends in a hole keeps its length.
class QuickSparseTest : public ::testing::TestWithParam<bool> {};

TEST_P(QuickSparseTest, HolesStayHoles) {
  TempDir dir;
  std::string source = dir / "image";
  int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
  ASSERT_EQ(::pwrite(fd, "middle", 6, 4 << 20), 6);
  ASSERT_EQ(::ftruncate(fd, 8 << 20), 0);
  ::close(fd);
  if (StatOf(source).st_blocks * 512 > (1 << 20)) TANDREL_SKIP("no holes on this disk");
  CallsGuard guard;
  if (GetParam()) LeaveOnlyTheReadWriteLoop();
  std::string dest = dir / "copy";
  ASSERT_NE(DurableCopyFileA(source.c_str(), dest.c_str(), 0), 0) << GetLastError();
  struct stat info = StatOf(dest);
  EXPECT_EQ(info.st_size, 8 << 20);
  EXPECT_LE(info.st_blocks * 512, 1 << 20);
  fd = ::open(dest.c_str(), O_RDONLY);
  char bytes[6] = {};
  EXPECT_EQ(::pread(fd, bytes, 4, 0), 4);
  EXPECT_EQ(std::string(bytes, 4), "head");
  EXPECT_EQ(::pread(fd, bytes, 6, 4 << 20), 6);
  EXPECT_EQ(std::string(bytes, 6), "middle");
  EXPECT_EQ(::pread(fd, bytes, 4, 2 << 20), 4);
  EXPECT_EQ(std::string(bytes, 4), std::string(4, '\0'));
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Roads, QuickSparseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ByLoop" : "ByTheKernel";
                         });

// A source that another program truncates or extends while it is copied:
// the copy holds what reading it to its end gave, not its size at the start.
struct ChangeCase {
  const char* name;
  off_t newSize;  // after the first piece of the copy
};

class ChangingSourceTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangingSourceTest, CopyHoldsWhatReadingGave) {
  static posix::Calls original;
  static std::string source;
  static off_t newSize;
  static int pieces;
  TempDir dir;
  source = dir / "source";
  newSize = GetParam().newSize;
  pieces = 0;
  WriteFileText(source, test::PatternBytes(3 << 20, 6));
  CallsGuard guard;
  original = posix::calls;
  posix::calls.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                                    unsigned f) -> ssize_t {
    ssize_t moved = original.copy_file_range(i, io, o, oo, n < (1 << 20) ? n : 1 << 20, f);
    if (++pieces == 1) {
      if (newSize > (3 << 20)) {
        int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
        std::string more = test::PatternBytes(static_cast<size_t>(newSize - (3 << 20)), 7);
        EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
      } else {
        EXPECT_EQ(::truncate(source.c_str(), newSize), 0);
      }
    }
    return moved;
  };
  std::string dest = dir / "dest";
  ASSERT_NE(DurableCopyFileA(source.c_str(), dest.c_str(), 0), 0) << GetLastError();
  EXPECT_EQ(StatOf(dest).st_size, newSize);
  EXPECT_TRUE(ReadFileText(dest) == ReadFileText(source));
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangingSourceTest,
                         ::testing::Values(ChangeCase{"Truncated", (3 << 20) / 2},
                                           ChangeCase{"Extended", 5 << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A source that another program rewrites while it is copied, in place (its
// change time moves, its size may not): the copy is made once more, and
// one rewritten again under that copy fails the run rather than leave torn
// data under a time that a later run would take for the whole file's.
struct RewriteCase {
  const char* name;
  int rewrites;  // during this many copies of the data
  bool inPlace;
  bool copied;
};

class RewrittenSourceTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewrittenSourceTest, TornCopyIsNeverKept) {
  static posix::Calls original;
  static std::string source;
  static int rewritesLeft;
  TempDir dir;
  source = dir / "source";
  rewritesLeft = GetParam().rewrites;
  WriteFileText(source, test::PatternBytes(2 << 20, 1));
  test::SetMtime(source, 1700000000);
  const std::string dest = dir / "dest";
  WriteFileText(dest, "old");
  test::SetMtime(dest, 1600000000);
  CallsGuard guard;
  if (GetParam().inPlace) RefuseNewFiles();
  original = posix::calls;
  posix::calls.copy_file_range = [](int i, off_t* io, int o, off_t* oo, size_t n,
                                    unsigned f) -> ssize_t {
    ssize_t moved = original.copy_file_range(i, io, o, oo, n, f);
    // The first piece is copied; the rest is then rewritten, same size.
    if (moved > 0 && *io == moved && rewritesLeft > 0) {
      --rewritesLeft;
      int fd = ::open(source.c_str(), O_WRONLY);
      std::string fresh = test::PatternBytes(2 << 20, 10 + rewritesLeft);
      EXPECT_EQ(::pwrite(fd, fresh.data(), fresh.size(), 0), static_cast<ssize_t>(fresh.size()));
      ::close(fd);
      test::SetMtime(source, 1700000100);
    }
    return moved;
  };
  BOOL ok = DurableCopyFileA(source.c_str(), dest.c_str(), 0);
  posix::calls = original;
  EXPECT_EQ(ok != 0, GetParam().copied) << GetLastError();
  if (GetParam().copied) {
    EXPECT_TRUE(ReadFileText(dest) == ReadFileText(source)) << "torn copy";
    EXPECT_EQ(StatOf(dest).st_mtim.tv_sec, 1700000100) << "the time read before the rewrite";
  } else if (!GetParam().inPlace) {
    EXPECT_EQ(ReadFileText(dest), "old");
  } else {
    EXPECT_EQ(FileStamp(dest), kNoStamp) << "a torn in-place copy must stay marked";
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"dest", "source"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RewrittenSourceTest,
    ::testing::Values(RewriteCase{"OnceIsCopiedAgain", 1, false, true},
                      RewriteCase{"AgainAndAgainFails", 5, false, false},
                      RewriteCase{"OnceInPlaceIsCopiedAgain", 1, true, true},
                      RewriteCase{"AgainAndAgainInPlaceStaysMarked", 5, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Hole reports from a server that lies (FUSE and NFS servers answer
// SEEK_DATA and SEEK_HOLE themselves): the copy ends, and holds what a
// plain read gives.
struct HoleLie {
  const char* name;
  bool sparse;  // the source has a hole, so that holes are asked for
  off_t (*lseek)(int fd, off_t offset, int whence);
};

posix::Calls beforeLies;
int lies;

// Ends a copy that would go round for ever, as a failed test.
bool TooManyLies() {
  if (++lies < 10000) return false;
  errno = EIO;
  return true;
}

const HoleLie kHoleLies[] = {
    {"DataBeforeTheOffset", true,
     [](int fd, off_t offset, int whence) -> off_t {
       if (TooManyLies()) return -1;
       return whence == SEEK_DATA ? 0 : beforeLies.lseek(fd, offset, whence);
     }},
    {"HoleWhereTheDataStarts", true,
     [](int fd, off_t offset, int whence) -> off_t {
       if (TooManyLies()) return -1;
       return whence == SEEK_HOLE ? offset : beforeLies.lseek(fd, offset, whence);
     }},
    {"HoleOverDenseData", false,
     [](int fd, off_t offset, int whence) -> off_t {
       if (TooManyLies()) return -1;
       if (whence == SEEK_DATA && offset < (1 << 20)) return 1 << 20;
       return beforeLies.lseek(fd, offset, whence);
     }},
};

class HoleLieTest : public ::testing::TestWithParam<HoleLie> {};

TEST_P(HoleLieTest, CopyEndsAndHoldsWhatReadingGives) {
  TempDir dir;
  const std::string source = dir / "source";
  const std::string data = test::PatternBytes(64 << 10, 3);
  int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  if (GetParam().sparse) {
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 2 << 20),
              static_cast<ssize_t>(data.size()));
  } else {
    std::string dense = test::PatternBytes(2 << 20, 4);
    ASSERT_EQ(::write(fd, dense.data(), dense.size()), static_cast<ssize_t>(dense.size()));
  }
  ::close(fd);
  if (GetParam().sparse && StatOf(source).st_blocks * 512 >= StatOf(source).st_size) {
    TANDREL_SKIP("no holes on this disk");
  }
  CallsGuard guard;
  beforeLies = posix::calls;
  lies = 0;
  posix::calls.lseek = GetParam().lseek;
  const std::string dest = dir / "dest";
  BOOL ok = DurableCopyFileA(source.c_str(), dest.c_str(), 0);
  posix::calls = beforeLies;
  ASSERT_NE(ok, 0) << GetLastError();
  EXPECT_TRUE(ReadFileText(dest) == ReadFileText(source)) << "not what reading gives";
}

INSTANTIATE_TEST_SUITE_P(Lies, HoleLieTest, ::testing::ValuesIn(kHoleLies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An access list of any kind that the new file cannot take (NFSv4 and CIFS
// servers refuse or cannot map one) is no reason to drop it: the old file
// is written in place, keeping its list, as for a POSIX one.
struct AclKindCase {
  const char* name;
  const char* attribute;
};

posix::Calls beforeAcl;
const char* aclName;

class AccessListTest : public ::testing::TestWithParam<AclKindCase> {};

TEST_P(AccessListTest, NewFileThatCannotKeepItMeansWritingInPlace) {
  TempDir dir;
  const std::string source = dir / "source";
  const std::string dest = dir / "dest";
  WriteFileText(source, "new");
  test::SetMtime(source, 1700000000);
  WriteFileText(dest, "old");
  test::SetMtime(dest, 1600000000);
  const ino_t inode = StatOf(dest).st_ino;
  CallsGuard guard;
  beforeAcl = posix::calls;
  aclName = GetParam().attribute;
  // The old file carries the list; the new one cannot take it.
  posix::calls.flistxattr = [](int fd, char* list, size_t size) -> ssize_t {
    ssize_t length = std::strlen(aclName) + 1;
    if (size == 0) return length;
    std::memcpy(list, aclName, static_cast<size_t>(length));
    (void)fd;
    return length;
  };
  posix::calls.fgetxattr = [](int fd, const char* name, void* value, size_t size) -> ssize_t {
    if (std::strcmp(name, aclName) != 0) return beforeAcl.fgetxattr(fd, name, value, size);
    if (size >= 3) std::memcpy(value, "acl", 3);
    return 3;
  };
  posix::calls.fsetxattr = [](int fd, const char* name, const void* value, size_t size,
                              int flags) {
    if (std::strcmp(name, aclName) == 0) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return beforeAcl.fsetxattr(fd, name, value, size, flags);
  };
  BOOL ok = DurableCopyFileA(source.c_str(), dest.c_str(), 0);
  posix::calls = beforeAcl;
  ASSERT_NE(ok, 0) << GetLastError();
  EXPECT_EQ(ReadFileText(dest), "new");
  EXPECT_EQ(StatOf(dest).st_ino, inode) << "replaced by a file without the list";
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessListTest,
                         ::testing::Values(AclKindCase{"Posix", "system.posix_acl_access"},
                                           AclKindCase{"Nfs4", "system.nfs4_acl"},
                                           AclKindCase{"Cifs", "system.cifs_acl"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
