// The file copy. Users trust the tool with their files, so the destination
// is never seen half-written: the data goes to a new file in the
// destination's directory, reaches the disk, and then takes the
// destination's name in one step. Any failure before that step leaves the
// old destination as it was and nothing beside it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file, unchanged since `before` was read.
bool SameFileAsBefore(const struct stat& now, const struct stat& before) {
  return SameInode(now, before) && now.st_size == before.st_size &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// The type is told before the open: opening a device can act (a tape
// rewinds, a watchdog arms), and a FIFO would wait for a writer.
bool OpenSource(LPCSTR path, Fd& fd, struct stat& info) {
  std::string posixPath = winpath::Read(path).full;
  struct stat before;
  if (posix::calls.fstatat(AT_FDCWD, posixPath.c_str(), &before, 0) != 0) return FailErrno();
  if (!S_ISREG(before.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // O_NONBLOCK: should a FIFO take the name meanwhile, it must not hang the run.
  int opened = posix::calls.openat(AT_FDCWD, posixPath.c_str(),
                                   O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (opened < 0) return FailErrno();
  fd = Fd(opened);
  if (posix::calls.fstat(fd.get(), &info) != 0) return FailErrno();
  if (!S_ISREG(info.st_mode) || !SameInode(info, before)) return Fail(ERROR_ACCESS_DENIED);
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

// The open-file-description write lock on all of `fd`, without waiting:
// false with errno (EAGAIN or EACCES where another holds it).
bool LockWhole(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return posix::calls.ofd_lock(fd, F_OFD_SETLK, &lock) == 0;
}

bool IsHeldElsewhere(int error) { return error == EAGAIN || error == EACCES; }

// A file system that keeps no such locks (some FUSE drivers, NFS without a
// lock service): the lock is gone without, as nothing can be kept apart.
bool TakesNoLocks(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

constexpr char kHiddenPrefix[] = ".tandrel-";
constexpr size_t kHiddenDigits = 24;

// A name no one can guess, so that no one can plant a file or link there
// first; O_EXCL makes sure of it.
bool MakeHiddenName(std::string& name) {
  unsigned char bytes[kHiddenDigits / 2];
  if (posix::calls.getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  name = kHiddenPrefix;
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return true;
}

bool IsHiddenName(const char* name) {
  if (std::strncmp(name, kHiddenPrefix, sizeof kHiddenPrefix - 1) != 0) return false;
  const char* digits = name + sizeof kHiddenPrefix - 1;
  size_t count = 0;
  for (; digits[count] != '\0'; ++count) {
    char c = digits[count];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return count == kHiddenDigits;
}

void RemoveTemp(int dir, Temp& temp) {
  int saved = errno;
  // The name goes while the lock still marks the file as in use.
  if (!temp.name.empty()) posix::calls.unlinkat(dir, temp.name.c_str(), 0);
  temp.fd.Reset();
  errno = saved;
  temp.name.clear();
}

// A named new file holds its lock for as long as it lives, so that a run
// that finds one unlocked knows it for the leftover of a run that was
// killed. Removes those in `dir`; a file it cannot open or lock is left.
void RemoveStaleTemps(int dir) {
  int listed = posix::calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    posix::calls.close(listed);
    return;
  }
  int saved = errno;
  while (struct dirent* entry = posix::calls.readdir(entries)) {
    if (!IsHiddenName(entry->d_name)) continue;
    Fd file(posix::calls.openat(dir, entry->d_name,
                                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    struct stat info;
    struct stat named;
    // Locked, and still under that name: only then is it surely no one's.
    if (file.get() < 0 || posix::calls.fstat(file.get(), &info) != 0 ||
        !S_ISREG(info.st_mode) || !LockWhole(file.get()) ||
        posix::calls.fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameInode(info, named)) {
      continue;
    }
    posix::calls.unlinkat(dir, entry->d_name, 0);
  }
  posix::calls.closedir(entries);
  errno = saved;
}

// Locks a named new file, and makes sure that a sweep by another run did
// not take its name between its making and the lock: 0, EAGAIN where it
// did, or the errno of a failure.
int HoldNamed(int dir, Temp& temp) {
  if (!LockWhole(temp.fd.get())) {
    // A file system without such locks keeps no leftovers apart; the file
    // is made all the same.
    if (TakesNoLocks(errno)) return 0;
    return IsHeldElsewhere(errno) ? EAGAIN : errno;
  }
  struct stat mine;
  struct stat named;
  if (posix::calls.fstat(temp.fd.get(), &mine) != 0) return errno;
  if (posix::calls.fstatat(dir, temp.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EAGAIN : errno;
  }
  return SameInode(mine, named) ? 0 : EAGAIN;
}

// Whether an unnamed file can be given a name later: by a path of
// /proc/self/fd, which a chroot or a small container may lack.
bool CanNameUnnamedFiles() {
  return posix::calls.faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0;
}

// 0, or the errno of the failure. A named new file is private (0600) until
// it has its final mode: its data may be the destination's, which may be
// private.
int CreateTemp(int dir, mode_t mode, bool mayName, Temp& temp) {
  if (CanNameUnnamedFiles()) {
    int fd = posix::calls.openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      temp.fd = Fd(fd);
      return 0;
    }
    // Only a file system without unnamed files falls back to a hidden name;
    // a refusal (permissions, no space) holds for a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  }
  // A name in an append-only directory could never be removed again.
  if (!mayName) return EPERM;
  RemoveStaleTemps(dir);
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    std::string name;
    if (!MakeHiddenName(name)) return errno;
    int fd = posix::calls.openat(dir, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return errno;
      continue;
    }
    temp.fd = Fd(fd);
    temp.name = name;
    int held = HoldNamed(dir, temp);
    if (held == 0) return 0;
    RemoveTemp(dir, temp);
    // Swept away by another run before it was locked: another name.
    if (held != EAGAIN) return held;
  }
  return EEXIST;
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

// Gives an unnamed file a hidden name in `dir`, locked first so that no
// sweep takes it for a leftover.
bool LinkHidden(int fd, int dir, std::string& name) {
  if (!LockWhole(fd) && !TakesNoLocks(errno)) return false;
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

// The decision to copy, as the caller can ask it again.
struct Decision {
  TStillNewer stillNewer;
  LPCSTR existing;
  LPCSTR newName;
};

// The decision once more, against what stands at the destination now.
// Without a way to ask, a file that appeared where there was none is
// another's and stays; a replaced one is replaced again.
bool DecideAgain(const Decision& decision, bool appeared) {
  if (decision.stillNewer == nullptr) return appeared ? Fail(ERROR_FILE_EXISTS) : true;
  switch (decision.stillNewer(decision.existing, decision.newName)) {
    case 1: return true;
    case 0: return Fail(kErrorNotNewer);
    default: return Fail(ERROR_GEN_FAILURE);
  }
}

// The lock that runs of this program take on the destination's directory
// across their last look at the destination and the rename, so that a run
// never puts its file in place over a newer one that another run put there
// after its look. Held for those two steps only: the copies themselves
// overlap. Best effort: a directory that cannot be read, or a file system
// without such locks (NFS), leaves only the look.
class DirectoryLock {
 public:
  explicit DirectoryLock(int dir)
      : fd_(posix::calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {
    if (fd_.get() < 0) return;
    while (posix::calls.flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR || copyfile::StopRequested()) return;
    }
    locked_ = true;
  }
  // Lets the next run go, and flushes the directory: best effort, the
  // rename is done, and a directory that cannot be flushed does not undo it.
  void ReleaseAndSync() {
    if (fd_.get() < 0) return;
    if (locked_) posix::calls.flock(fd_.get(), LOCK_UN);
    locked_ = false;
    posix::calls.fsync(fd_.get());
  }

 private:
  Fd fd_;
  bool locked_ = false;
};

// Puts the finished temporary in the target's place in one step, once the
// destination, looked at again, still calls for it. A new destination
// never replaces a file that appeared meanwhile without that decision.
bool Publish(Temp& temp, Target& target, const Decision& decision) {
  int dir = target.dir.get();
  for (int look = 1;; ++look) {
    if (copyfile::StopRequested()) return FailErrno(EINTR);
    struct stat now;
    bool exists = posix::calls.fstatat(dir, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return FailErrno();
    // With a way to ask, the decision is always made again: the file that
    // it compared may have been replaced before this copy found its target.
    bool changed = exists != target.exists || (exists && !SameFileAsBefore(now, target.info));
    if (changed || decision.stillNewer != nullptr) {
      if (!DecideAgain(decision, exists && !target.exists)) return false;
      if (exists && !S_ISREG(now.st_mode)) return Fail(ERROR_ACCESS_DENIED);
      target.exists = exists;
      if (exists) target.info = now;
    }
    if (!exists) {
      bool done = temp.name.empty() ? LinkUnnamed(temp.fd.get(), dir, target.name)
                                    : RenameToNewName(dir, temp.name, target.name);
      if (done) {
        temp.name.clear();
        return true;
      }
      // Another program made the name after the look: look again.
      if (errno == EEXIST && look < kLooks) continue;
      return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno();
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
}

bool IsFuse(int fd) {
  constexpr long kFuseMagic = 0x65735546;
  struct statfs info;
  return posix::calls.fstatfs(fd, &info) == 0 && info.f_type == kFuseMagic;
}

// Copies the source once more where it changed while it was copied (its
// change time or size moved): the copy then holds torn data under a time
// read before. `info` becomes what the source is now. False with errno on
// failure, EBUSY where it changed again.
template <typename Copy>
bool CopyWhileHeldStill(int source, struct stat& info, Copy copy) {
  for (int round = 0;; ++round) {
    if (!copy(info, round)) return false;
    struct stat now;
    if (posix::calls.fstat(source, &now) != 0) return false;
    if (now.st_size == info.st_size && now.st_ctim.tv_sec == info.st_ctim.tv_sec &&
        now.st_ctim.tv_nsec == info.st_ctim.tv_nsec) {
      return true;
    }
    info = now;
    if (round == 1) {
      errno = EBUSY;
      return false;
    }
  }
}

// What the replaced file keeps is read from a descriptor of its own, not
// through /proc; where it cannot be opened for reading (write-only), from
// the path /proc gives, where there is one.
struct OldFile {
  Fd fd;
  std::string procPath;
  struct stat info {};
  bool gone = false;  // replaced or removed since it was found
  copyfile::AttributeSource source() const {
    copyfile::AttributeSource file;
    file.fd = fd.get();
    if (file.fd < 0) file.path = procPath.c_str();
    return file;
  }
};

bool OpenOldFile(Target& target, OldFile& old) {
  old.info = target.info;
  int fd = posix::calls.openat(target.dir.get(), target.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd >= 0) {
    old.fd = Fd(fd);
    struct stat info;
    if (posix::calls.fstat(fd, &info) != 0) return FailErrno();
    if (!S_ISREG(info.st_mode)) {
      old.gone = true;
      return true;
    }
    // Another run replaced it meanwhile: what stands there now is what the
    // new file replaces.
    old.info = info;
    return true;
  }
  if (errno == ENOENT) {
    old.gone = true;
    return true;
  }
  if (errno != EACCES) return FailErrno();
  old.procPath = ProcPath(target.file.get());
  return true;
}

enum class TempResult { Done, Failed, NeedInPlace };

TempResult CopyThroughTemp(int source, struct stat& sourceInfo, Target& target,
                           const Decision& decision) {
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
  bool copied = CopyWhileHeldStill(source, sourceInfo, [&](const struct stat& info, int round) {
    // A second round starts from an empty file, as the first did.
    if (round > 0 && posix::calls.ftruncate(temp.fd.get(), 0) != 0) return false;
    return copyfile::CopyData(source, info, temp.fd.get(), {true, true});
  });
  if (!copied) return fail();
  if (target.exists) {
    OldFile old;
    if (!OpenOldFile(target, old)) {
      RemoveTemp(dir, temp);
      return TempResult::Failed;
    }
    if (!old.gone && !copyfile::KeepAttributes(temp.fd.get(), old.source(), old.info)) {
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
  DirectoryLock lock(dir);
  if (!Publish(temp, target, decision)) {
    RemoveTemp(dir, temp);
    return TempResult::Failed;
  }
  lock.ReleaseAndSync();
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
  return TempResult::Done;
}

// Where no new file can be made beside it, the destination's own data is
// overwritten. This cannot be atomic, so it is made only where a failure can
// be repaired: before a byte changes, the file gets the mark of an
// unfinished copy (copy_internal.h), which the next run's look at its time
// reads as older than any source, and the mark goes only once the whole
// new data and the source's time are on disk. A kill at any moment thus
// leaves a file that the next run copies again. Where the mark cannot be
// kept (a user who does not own the file, a file system without the bit
// or the attribute), the file is not written at all. One run writes at a
// time: the lock on the open file lasts from before the mark until after
// it goes, and a run that finds it held leaves the file alone.
bool CopyInPlace(int source, struct stat& sourceInfo, Target& target, const Decision& decision) {
  int opened = posix::calls.openat(target.dir.get(), target.name.c_str(),
                                   O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (opened < 0) return FailErrno();
  Fd fd(opened);
  if (!LockWhole(fd.get()) && !TakesNoLocks(errno)) {
    return IsHeldElsewhere(errno) ? Fail(ERROR_SHARING_VIOLATION) : FailErrno();
  }
  struct stat info;
  if (posix::calls.fstat(fd.get(), &info) != 0) return FailErrno();
  if (!SameInode(info, target.info)) return Fail(ERROR_ACCESS_DENIED);  // replaced under us
  // Another writer may have finished meanwhile: the decision is made again.
  if ((decision.stillNewer != nullptr || !SameFileAsBefore(info, target.info)) &&
      !DecideAgain(decision, false)) {
    return false;
  }
  copyfile::AttributeSource self;
  self.fd = fd.get();
  const bool wasMarked = copyfile::IsMarkedUnfinished(fd.get(), info);
  const bool hadSticky = copyfile::HasOwnStickyBit(self, info);
  // The old mode and times back, where nothing was written; a mark that a
  // run before left stays.
  auto unchanged = [&]() {
    int saved = errno;
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (posix::calls.fchmod(fd.get(), info.st_mode & 07777) == 0) {
      posix::calls.futimens(fd.get(), times);
    }
    if (!wasMarked) posix::calls.fremovexattr(fd.get(), copyfile::kUnfinishedMark);
    return FailErrno(saved);
  };
  // Set-user and set-group bits go before the data changes, as on a new
  // file; a sticky bit of the user's own comes back at the end.
  const mode_t finalMode = (info.st_mode & 0777) | (hadSticky ? S_ISVTX : 0);
  if (!copyfile::MarkUnfinished(fd.get(), info.st_mode & 0777, hadSticky)) {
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
    copyfile::MarkUnfinished(fd.get(), info.st_mode & 0777, hadSticky);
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
  bool copied = CopyWhileHeldStill(source, sourceInfo, [&](const struct stat& now, int) {
    return copyfile::CopyData(source, now, fd.get(), {false, false});
  });
  if (!copied) return fail();
  if (!copyfile::CarryTimes(fd.get(), sourceInfo)) return fail();
  if (posix::calls.fsync(fd.get()) != 0) return fail();
  if (!copyfile::ClearMark(fd.get(), (info.st_mode & 0777) | S_ISVTX, finalMode)) return fail();
  if (posix::calls.fsync(fd.get()) != 0) return fail();
  return true;
}

// While the copy runs, SIGTERM, SIGINT and SIGHUP only ask it to stop: it
// removes what it made (or marks an in-place write), and the signal then
// takes its usual course. A second one ends the run at once, by its
// default action. A signal that the process ignores stays ignored.
constexpr int kStopSignalCount = 3;
constexpr int kStopSignals[kStopSignalCount] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t caught[kStopSignalCount] = {};

// Async-signal-safe: sigaction and raise only.
void TakeFirstStop(int signal) {
  stopSignal = signal;
  struct sigaction fallBack {};
  fallBack.sa_handler = SIG_DFL;
  sigemptyset(&fallBack.sa_mask);
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (caught[i] != 0) ::sigaction(kStopSignals[i], &fallBack, nullptr);
  }
}

void AskToStop(int signal) {
  if (stopSignal != 0) {
    // A second signal before the actions fell back: it is blocked while its
    // handler runs, and takes its default course as the handler returns.
    TakeFirstStop(stopSignal);
    ::raise(signal);
    return;
  }
  TakeFirstStop(signal);
}

// A copy stuck in the kernel (a hard-mounted NFS server, a silent FUSE
// daemon) waits with only fatal signals able to end the wait, and a caught
// signal is not fatal: its handler would run only once the call returned.
// This thread takes a stop signal that is pending for that long, and lets
// the actions fall back to their defaults, so that a second signal is
// fatal and ends the wait.
constexpr int kWakeSignal = SIGURG;
volatile sig_atomic_t watching = 0;

void* WatchForStuckStops(void*) {
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, kWakeSignal);
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (caught[i] != 0) sigaddset(&wanted, kStopSignals[i]);
  }
  // Often enough for a user's second Ctrl+C to count, rarely enough to
  // cost nothing.
  const struct timespec period = {0, 50 * 1000 * 1000};
  while (watching != 0) {
    int signal = ::sigtimedwait(&wanted, nullptr, &period);
    if (signal <= 0 || signal == kWakeSignal) continue;
    bool second = stopSignal != 0;
    TakeFirstStop(second ? stopSignal : signal);
    sigset_t stops;
    sigemptyset(&stops);
    for (int i = 0; i < kStopSignalCount; ++i) {
      if (caught[i] != 0) sigaddset(&stops, kStopSignals[i]);
      sigdelset(&wanted, kStopSignals[i]);
    }
    // From here on this thread takes them too, with their default action.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    if (second) ::raise(signal);
  }
  return nullptr;
}

class StopGuard {
 public:
  bool Install() {
    // A file-size limit must be a failed write (EFBIG), not a signal.
    ::signal(SIGXFSZ, SIG_IGN);
    stopSignal = 0;
    struct sigaction ours {};
    ours.sa_handler = AskToStop;
    sigemptyset(&ours.sa_mask);
    for (int i = 0; i < kStopSignalCount; ++i) {
      caught[i] = 0;
      if (posix::calls.sigaction(kStopSignals[i], &ours, &saved_[i]) != 0) return false;
      installed_ = i + 1;
      if (saved_[i].sa_handler == SIG_IGN) {
        if (posix::calls.sigaction(kStopSignals[i], &saved_[i], nullptr) != 0) return false;
      } else {
        caught[i] = 1;
      }
    }
    StartWatch();
    return true;
  }
  // Puts the old actions back, then lets a signal that came have its way.
  ~StopGuard() {
    int saved = errno;
    StopWatch();
    for (int i = 0; i < installed_; ++i) posix::calls.sigaction(kStopSignals[i], &saved_[i], nullptr);
    if (stopSignal != 0) posix::calls.raise(stopSignal);
    errno = saved;
  }

 private:
  // The watch runs with the stop signals blocked, so that it takes only
  // those that no other thread took; without it the copy still stops on
  // the first signal wherever the kernel lets it.
  void StartWatch() {
    sigset_t all;
    sigset_t old;
    sigemptyset(&all);
    sigaddset(&all, kWakeSignal);
    for (int signal : kStopSignals) sigaddset(&all, signal);
    if (pthread_sigmask(SIG_BLOCK, &all, &old) != 0) return;
    watching = 1;
    pthread_attr_t attributes;
    bool made = pthread_attr_init(&attributes) == 0;
    if (made) {
      pthread_attr_setstacksize(&attributes, 64 * 1024);
      made = pthread_create(&watch_, &attributes, WatchForStuckStops, nullptr) == 0;
      pthread_attr_destroy(&attributes);
    }
    watchRunning_ = made;
    if (!made) watching = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  void StopWatch() {
    if (!watchRunning_) return;
    watching = 0;
    pthread_kill(watch_, kWakeSignal);
    pthread_join(watch_, nullptr);
    watchRunning_ = false;
  }

  struct sigaction saved_[kStopSignalCount] {};
  int installed_ = 0;
  pthread_t watch_{};
  bool watchRunning_ = false;
};

}  // namespace

namespace copyfile {

bool StopRequested() { return stopSignal != 0; }

}  // namespace copyfile

BOOL DurableCopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists,
                      TStillNewer stillNewer) {
  if (existing == nullptr || newName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  winpath::PosixPath destination = winpath::Read(newName);
  // Caught from the start: opening a source on a silent server can hang too.
  StopGuard stop;
  if (!stop.Install()) return FailErrno();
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
  const Decision decision{stillNewer, existing, newName};
  switch (CopyThroughTemp(source.get(), sourceInfo, target, decision)) {
    case TempResult::Done: return 1;
    case TempResult::Failed: return 0;
    case TempResult::NeedInPlace:
      return CopyInPlace(source.get(), sourceInfo, target, decision) ? 1 : 0;
  }
  return 0;
}
