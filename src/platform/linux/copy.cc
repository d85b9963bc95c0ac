// The file copy. Users trust the tool with their files, so the destination
// is never seen half-written: the data goes to a new file in the
// destination's directory, reaches the disk, and then takes the
// destination's name in one step. Any failure before that step leaves the
// old destination as it was and nothing beside it.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/linux/calls.h"
#include "platform/linux/copy_internal.h"
#include "platform/linux/path.h"

using copyfile::Fail;
using copyfile::FailErrno;
using copyfile::Fd;

namespace {

constexpr int kMaxLinkHops = 40;
// How often a destination that keeps being replaced under the copy is
// looked at before the copy gives up.
constexpr int kLooks = 8;
constexpr int kHiddenNameTries = 16;

// The entry that receives the data: the destination itself, or the file a
// destination link points to.
struct Target {
  Fd dir;  // O_PATH descriptor of the entry's directory
  std::string name;
  bool exists = false;
  struct stat info {};
  Fd file;  // O_PATH descriptor of an existing entry, opened as the kernel follows links
};

// A new file beside the target; `name` is empty while it has none.
struct Temp {
  Fd fd;
  std::string name;
};

struct PathParts {
  std::string dir;
  std::string name;
};

PathParts SplitPath(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool OpenDirectory(int base, const std::string& path, Fd& dir) {
  int fd = posix::calls.openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR ? Fail(ERROR_PATH_NOT_FOUND) : FailErrno();
  }
  dir = Fd(fd);
  return true;
}

bool OpenSource(LPCSTR path, Fd& fd, struct stat& info) {
  std::string posixPath = winpath::Read(path).full;
  // O_NONBLOCK: a FIFO under the source's name must not hang the run.
  int opened = posix::calls.openat(AT_FDCWD, posixPath.c_str(),
                                   O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (opened < 0) return FailErrno();
  fd = Fd(opened);
  if (posix::calls.fstat(fd.get(), &info) != 0) return FailErrno();
  if (!S_ISREG(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  return true;
}

// Finds the entry to write, following a destination that is a symbolic
// link to its end so that the link itself stays. A dangling link is
// refused: writing through it would make a file at a place the user never
// named.
bool LocateTarget(const winpath::PosixPath& path, Target& target) {
  std::string name = path.name;
  if (!OpenDirectory(AT_FDCWD, path.directory, target.dir)) return false;
  for (int hop = 0;; ++hop) {
    // No name, "." or "..": the path names a directory.
    if (name.empty() || name == "." || name == "..") return Fail(ERROR_ACCESS_DENIED);
    if (posix::calls.fstatat(target.dir.get(), name.c_str(), &target.info,
                             AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return FailErrno();
      if (hop > 0) return Fail(ERROR_FILE_NOT_FOUND);
      target.name = name;
      target.exists = false;
      return true;
    }
    if (!S_ISLNK(target.info.st_mode)) {
      target.name = name;
      target.exists = true;
      return true;
    }
    if (hop == kMaxLinkHops) return Fail(ERROR_CANT_RESOLVE_FILENAME);
    char link[PATH_MAX];
    ssize_t length = posix::calls.readlinkat(target.dir.get(), name.c_str(), link, sizeof link);
    if (length < 0) return FailErrno();
    if (static_cast<size_t>(length) == sizeof link) return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::string linkPath(link, static_cast<size_t>(length));
    PathParts parts = SplitPath(linkPath);
    name = parts.name;
    if (linkPath.find('/') != std::string::npos) {
      Fd next;
      if (!OpenDirectory(target.dir.get(), parts.dir, next)) return false;
      target.dir = std::move(next);
    }
  }
}

// The kernel has the last word on a destination link: where it refuses to
// follow it (fs.protected_symlinks in a sticky directory, a nosymfollow
// mount), the copy refuses too, and the file it does reach must be the one
// found above.
// `changed` tells a file that the kernel reaches but that is no longer the
// one found above: another writer replaced it or a link moved meanwhile.
bool OpenAsTheKernelFollows(const std::string& posixPath, Target& target, bool& changed) {
  int fd = posix::calls.openat(AT_FDCWD, posixPath.c_str(), O_PATH | O_CLOEXEC, 0);
  if (fd < 0) return errno == ELOOP ? Fail(ERROR_ACCESS_DENIED) : FailErrno();
  target.file = Fd(fd);
  struct stat info;
  if (posix::calls.fstat(fd, &info) != 0) return FailErrno();
  if (info.st_dev != target.info.st_dev || info.st_ino != target.info.st_ino) {
    changed = true;
    return Fail(ERROR_ACCESS_DENIED);
  }
  return true;
}

// The file flags of an entry (STATX_ATTR_*), 0 where they cannot be told.
unsigned long long FileFlags(int fd) {
  struct statx info;
  if (posix::calls.statx(fd, "", AT_EMPTY_PATH, 0, &info) != 0) return 0;
  return info.stx_attributes & info.stx_attributes_mask;
}

constexpr unsigned long long kUnchangeable = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

bool CheckReplaceable(const std::string& posixPath, Target& target, const struct stat& source,
                      bool& changed) {
  if (!S_ISREG(target.info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Read-only means read-only, for root too, as the attribute does on Windows.
  if ((target.info.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (posix::calls.faccessat(target.dir.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0) {
    return FailErrno();
  }
  if (target.info.st_dev == source.st_dev && target.info.st_ino == source.st_ino) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  if (!OpenAsTheKernelFollows(posixPath, target, changed)) return false;
  // Neither replaced nor written in place, even by root.
  if ((FileFlags(target.file.get()) & kUnchangeable) != 0) return Fail(ERROR_ACCESS_DENIED);
  return true;
}

// A name no one can guess, so that no one can plant a file or link there
// first; O_EXCL makes sure of it.
bool MakeHiddenName(std::string& name) {
  unsigned char bytes[12];
  if (posix::calls.getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  name = ".tandrel-";
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return true;
}

// 0, or the errno of the failure. A named new file is private (0600) until
// it has its final mode: its data may be the destination's, which may be
// private.
int CreateTemp(int dir, mode_t mode, bool mayName, Temp& temp) {
  int fd = posix::calls.openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    temp.fd = Fd(fd);
    return 0;
  }
  // Only a file system without unnamed files falls back to a hidden name;
  // a refusal (permissions, no space) holds for a named file too.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  // A name in an append-only directory could never be removed again.
  if (!mayName) return EPERM;
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    std::string name;
    if (!MakeHiddenName(name)) return errno;
    fd = posix::calls.openat(dir, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      temp.fd = Fd(fd);
      temp.name = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void RemoveTemp(int dir, Temp& temp) {
  temp.fd.Reset();
  if (temp.name.empty()) return;
  int saved = errno;
  posix::calls.unlinkat(dir, temp.name.c_str(), 0);
  errno = saved;
  temp.name.clear();
}

// Best effort: the rename is done, and a directory that cannot be flushed
// does not undo it.
void SyncDirectory(int dir) {
  int fd = posix::calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  posix::calls.fsync(fd);
  posix::calls.close(fd);
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file `fd` the name `name` in `dir`; never replaces.
bool LinkUnnamed(int fd, int dir, const std::string& name) {
  if (posix::calls.linkat(AT_FDCWD, ProcPath(fd).c_str(), dir, name.c_str(),
                          AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  // Without /proc, only a privileged process may link by descriptor.
  return errno == ENOENT &&
         posix::calls.linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives an unnamed file a hidden name in `dir`.
bool LinkHidden(int fd, int dir, std::string& name) {
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    if (!MakeHiddenName(name)) return false;
    if (LinkUnnamed(fd, dir, name)) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// Moves the named temporary to a name that must not exist yet. Where the
// file system has neither a rename that refuses to replace nor hard links
// (FAT), the name is looked up just before a plain rename.
bool RenameToNewName(int dir, const std::string& from, const std::string& to) {
  if (posix::calls.renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (posix::calls.linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
    posix::calls.unlinkat(dir, from.c_str(), 0);
    return true;
  }
  if (errno != EPERM && errno != ENOSYS && errno != ENOTSUP && errno != EMLINK) return false;
  struct stat info;
  if (posix::calls.fstatat(dir, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return posix::calls.renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// Puts the finished temporary in the target's place in one step. A new
// destination never replaces a file that appeared meanwhile.
bool Publish(Temp& temp, Target& target) {
  int dir = target.dir.get();
  if (!target.exists) {
    bool done = temp.name.empty() ? LinkUnnamed(temp.fd.get(), dir, target.name)
                                  : RenameToNewName(dir, temp.name, target.name);
    if (!done) return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno();
    temp.name.clear();
    return true;
  }
  // The one moment that a kill -9 leaves a file beside the destination:
  // between the unnamed file's hidden name and the rename.
  if (temp.name.empty() && !LinkHidden(temp.fd.get(), dir, temp.name)) return FailErrno();
  if (posix::calls.renameat(dir, temp.name.c_str(), dir, target.name.c_str()) != 0) {
    return FailErrno();
  }
  temp.name.clear();
  return true;
}

bool IsFuse(int fd) {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs info;
  return posix::calls.fstatfs(fd, &info) == 0 && info.f_type == kFuseMagic;
}

enum class TempResult { Done, Failed, NeedInPlace };

TempResult CopyThroughTemp(int source, const struct stat& sourceInfo, Target& target) {
  int dir = target.dir.get();
  // An append-only or immutable directory takes no rename over an entry,
  // and keeps every name it is given.
  bool fixedNames = (FileFlags(dir) & kUnchangeable) != 0;
  if (fixedNames && target.exists) return TempResult::NeedInPlace;
  Temp temp;
  // A new unnamed file gets the source's permission bits less the umask
  // that the kernel applies here; a replaced one gets its own back below.
  int error = CreateTemp(dir, sourceInfo.st_mode & 0777, !fixedNames, temp);
  if (error != 0) {
    // A directory that takes no new file may still hold a writable file.
    if (target.exists && (error == EACCES || error == EPERM)) return TempResult::NeedInPlace;
    FailErrno(error);
    return TempResult::Failed;
  }
  auto fail = [&]() {
    FailErrno();
    RemoveTemp(dir, temp);
    return TempResult::Failed;
  };
  if (!copyfile::CopyData(source, sourceInfo, temp.fd.get(), {true, true})) return fail();
  if (target.exists) {
    if (!copyfile::KeepAttributes(temp.fd.get(), ProcPath(target.file.get()).c_str(),
                                  target.info)) {
      if (errno != EPERM) return fail();
      // A new file could not keep the old owner or ACL: write the old file.
      RemoveTemp(dir, temp);
      return TempResult::NeedInPlace;
    }
  } else if (!temp.name.empty()) {
    mode_t mask = posix::calls.umask(0);
    posix::calls.umask(mask);
    mode_t mode = sourceInfo.st_mode & 0777 & ~mask;
    if (mode != 0600 && posix::calls.fchmod(temp.fd.get(), mode) != 0 && errno != ENOSYS &&
        errno != ENOTSUP) {
      return fail();
    }
  }
  if (!copyfile::CarryTimes(temp.fd.get(), sourceInfo)) return fail();
  if (posix::calls.fsync(temp.fd.get()) != 0) return fail();
  if (copyfile::StopRequested()) {
    errno = EINTR;
    return fail();
  }
  if (!Publish(temp, target)) {
    RemoveTemp(dir, temp);
    return TempResult::Failed;
  }
  // A FUSE file system may stamp the file anew as it takes its name, behind
  // the attributes that the kernel keeps: the times are set once more, by
  // name. Should they still not hold, the file is marked so that the next
  // run copies again.
  if (IsFuse(temp.fd.get()) &&
      (!copyfile::CarryTimesAgain(dir, target.name.c_str(), sourceInfo) ||
       posix::calls.fsync(temp.fd.get()) != 0)) {
    FailErrno();
    struct timespec oldest[2] = {{0, 0}, {0, 0}};
    posix::calls.utimensat(dir, target.name.c_str(), oldest, AT_SYMLINK_NOFOLLOW);
    return TempResult::Failed;
  }
  SyncDirectory(dir);
  return TempResult::Done;
}

// Where no new file can be made beside it, the destination's own data is
// overwritten. This cannot be atomic, so it is made only where a failure can
// be repaired: before a byte changes, the file gets the mark of an
// unfinished copy (copy_internal.h), which the next run's look at its time
// reads as older than any source, and the mark goes only once the whole
// new data and the source's time are on disk. A kill at any moment thus
// leaves a file that the next run copies again. Where the mark cannot be
// kept (a user who does not own the file, a file system without the bit),
// the file is not written at all.
bool CopyInPlace(int source, const struct stat& sourceInfo, Target& target) {
  int opened = posix::calls.openat(target.dir.get(), target.name.c_str(),
                                   O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (opened < 0) return FailErrno();
  Fd fd(opened);
  struct stat info;
  if (posix::calls.fstat(fd.get(), &info) != 0) return FailErrno();
  if (info.st_dev != target.info.st_dev || info.st_ino != target.info.st_ino) {
    return Fail(ERROR_ACCESS_DENIED);  // replaced under us
  }
  // The old mode and times back, where nothing was written.
  auto unchanged = [&]() {
    int saved = errno;
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (posix::calls.fchmod(fd.get(), info.st_mode & 07777) == 0) {
      posix::calls.futimens(fd.get(), times);
    }
    return FailErrno(saved);
  };
  // Set-user and set-group bits go before the data changes, as on a new file.
  const mode_t finalMode = info.st_mode & 0777;
  if (!copyfile::MarkUnfinished(fd.get(), finalMode)) {
    if (errno == EDOM) {
      unchanged();
      return Fail(ERROR_ACCESS_DENIED);
    }
    return errno == EPERM || errno == ENOSYS || errno == ENOTSUP ? Fail(ERROR_ACCESS_DENIED)
                                                                 : FailErrno();
  }
  // The mark reaches the disk before any byte it guards.
  if (posix::calls.fsync(fd.get()) != 0) return unchanged();
  // Marked again, should the failure have come after the mark went.
  auto fail = [&]() {
    int saved = errno;
    copyfile::MarkUnfinished(fd.get(), finalMode);
    posix::calls.fsync(fd.get());
    return FailErrno(saved);
  };
  // Space for the new size is reserved first where the file system can, so
  // that a full disk or a size limit fails before a byte changes.
  if (sourceInfo.st_size > 0 &&
      posix::calls.fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, sourceInfo.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    return unchanged();
  }
  if (!copyfile::CopyData(source, sourceInfo, fd.get(), {false, false})) return fail();
  if (!copyfile::CarryTimes(fd.get(), sourceInfo)) return fail();
  if (posix::calls.fsync(fd.get()) != 0) return fail();
  if (posix::calls.fchmod(fd.get(), finalMode) != 0) return fail();
  if (posix::calls.fsync(fd.get()) != 0) return fail();
  return true;
}

// While the copy runs, SIGTERM, SIGINT and SIGHUP only ask it to stop: it
// removes what it made (or marks an in-place write), and the signal then
// takes its usual course. A signal that the process ignores stays ignored.
volatile sig_atomic_t stopSignal = 0;

void AskToStop(int signal) { stopSignal = signal; }

class StopGuard {
 public:
  bool Install() {
    stopSignal = 0;
    struct sigaction ours {};
    ours.sa_handler = AskToStop;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < kCount; ++i) {
      if (posix::calls.sigaction(kSignals[i], &ours, &saved_[i]) != 0) return false;
      installed_ = i + 1;
      if (saved_[i].sa_handler == SIG_IGN &&
          posix::calls.sigaction(kSignals[i], &saved_[i], nullptr) != 0) {
        return false;
      }
    }
    return true;
  }
  // Puts the old actions back, then lets a signal that came have its way.
  ~StopGuard() {
    int saved = errno;
    for (int i = 0; i < installed_; ++i) posix::calls.sigaction(kSignals[i], &saved_[i], nullptr);
    if (stopSignal != 0) posix::calls.raise(stopSignal);
    errno = saved;
  }

 private:
  static constexpr int kCount = 3;
  static constexpr int kSignals[kCount] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction saved_[kCount] {};
  int installed_ = 0;
};

}  // namespace

namespace copyfile {

bool StopRequested() { return stopSignal != 0; }

}  // namespace copyfile

BOOL DurableCopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists,
                      TStillNewer /*stillNewer*/) {
  if (existing == nullptr || newName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  winpath::PosixPath destination = winpath::Read(newName);
  // Windows can make no such name, and here it would make a file that a
  // search could never name alone.
  if (destination.NameIsPattern()) return Fail(ERROR_INVALID_NAME);
  Fd source;
  struct stat sourceInfo;
  if (!OpenSource(existing, source, sourceInfo)) return 0;
  Target target;
  // A destination that another run replaces between the look and the open
  // is looked at again: two updates of one file are no reason to fail.
  for (int look = 1;; ++look) {
    target = Target();
    if (!LocateTarget(destination, target)) return 0;
    if (!target.exists) break;
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    bool changed = false;
    if (CheckReplaceable(destination.full, target, sourceInfo, changed)) break;
    if (!changed || look == kLooks) return 0;
  }
  StopGuard stop;
  if (!stop.Install()) return FailErrno();
  switch (CopyThroughTemp(source.get(), sourceInfo, target)) {
    case TempResult::Done: return 1;
    case TempResult::Failed: return 0;
    case TempResult::NeedInPlace: return CopyInPlace(source.get(), sourceInfo, target) ? 1 : 0;
  }
  return 0;
}
