// The file copy. Users trust the tool with their files, so the destination
// is never seen half-written: the data goes to a new file in the
// destination's directory, reaches the disk, and then takes the
// destination's name in one step. Any failure before that step leaves the
// old destination as it was and nothing beside it.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/linux/calls.h"
#include "platform/linux/path.h"

namespace {

constexpr int kMaxLinkHops = 40;
// Large enough that a big file moves in few calls, small enough that a
// killed copy stops soon.
constexpr size_t kKernelChunk = 16u << 20;
// The loop's buffer: a larger one copies no faster, and this one keeps the
// run's peak resident size under 1 MiB.
constexpr size_t kBufferSize = 128u << 10;
constexpr int kHiddenNameTries = 16;

// Owns one descriptor. Closing keeps errno, so that a failure's code
// survives the cleanup after it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ < 0) return;
    int saved = errno;
    posix::calls.close(fd_);
    errno = saved;
    fd_ = -1;
  }

 private:
  int fd_;
};

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

bool FailErrno() { return Fail(posix::ErrorFromErrno(errno)); }

bool FailErrno(int error) { return Fail(posix::ErrorFromErrno(error)); }

// The entry that receives the data: the destination itself, or the file a
// destination link points to.
struct Target {
  Fd dir;  // O_PATH descriptor of the entry's directory
  std::string name;
  bool exists = false;
  struct stat info {};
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

bool CheckReplaceable(const Target& target, const struct stat& source) {
  if (!S_ISREG(target.info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Read-only means read-only, for root too, as the attribute does on Windows.
  if ((target.info.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (posix::calls.faccessat(target.dir.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0) {
    return FailErrno();
  }
  if (target.info.st_dev == source.st_dev && target.info.st_ino == source.st_ino) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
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

// 0, or the errno of the failure.
int CreateTemp(int dir, mode_t mode, Temp& temp) {
  int fd = posix::calls.openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    temp.fd = Fd(fd);
    return 0;
  }
  // Only a file system without unnamed files falls back to a hidden name;
  // a refusal (permissions, no space) holds for a named file too.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    std::string name;
    if (!MakeHiddenName(name)) return errno;
    fd = posix::calls.openat(dir, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

bool IsNoKernelCopy(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = posix::calls.write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyByLoop(int from, int to, off_t& copied) {
  char* buffer = static_cast<char*>(std::malloc(kBufferSize));
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t n = posix::calls.read(from, buffer, kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(to, buffer, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
    copied += n;
  }
  int saved = errno;
  std::free(buffer);
  errno = saved;
  return ok;
}

// Across file systems copy_file_range refuses, but sendfile still moves the
// data inside the kernel, with no buffer of ours; a source that it cannot
// read goes through the loop. `to` is written from its file position.
bool CopyAcrossFileSystems(int from, int to, off_t& copied) {
  off_t in = 0;
  for (;;) {
    ssize_t n = posix::calls.sendfile(to, from, &in, kKernelChunk);
    if (n > 0) continue;
    if (n == 0) {
      copied = in;
      return true;
    }
    if (errno == EINTR) continue;
    if (in == 0 && (errno == EINVAL || errno == ENOSYS)) return CopyByLoop(from, to, copied);
    return false;
  }
}

// Copies the whole source into `to`, which starts empty or is overwritten
// from its start. `copied` is the number of bytes written; errno on failure.
bool CopyData(int from, int to, bool mayClone, off_t& copied) {
  copied = 0;
  if (mayClone && posix::calls.ioctl_ficlone(to, from) == 0) {
    struct stat info;
    if (posix::calls.fstat(to, &info) != 0) return false;
    copied = info.st_size;
    return true;
  }
  off_t in = 0;
  off_t out = 0;
  for (;;) {
    ssize_t n = posix::calls.copy_file_range(from, &in, to, &out, kKernelChunk, 0);
    if (n > 0) continue;
    if (n == 0) {
      copied = out;
      return true;
    }
    if (errno == EINTR) continue;
    // Neither descriptor's position has moved yet, so the copy can start
    // again from the beginning.
    if (out == 0 && IsNoKernelCopy(errno)) return CopyAcrossFileSystems(from, to, copied);
    return false;
  }
}

bool SetLastWriteTime(int fd, const struct stat& source) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = source.st_mtim;
  return posix::calls.futimens(fd, times) == 0;
}

// Best effort: the rename is done, and a directory that cannot be flushed
// does not undo it.
void SyncDirectory(int dir) {
  int fd = posix::calls.openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  posix::calls.fsync(fd);
  posix::calls.close(fd);
}

// Gives an unnamed file a hidden name in `dir`.
bool LinkHidden(int fd, int dir, std::string& name) {
  std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    if (!MakeHiddenName(name)) return false;
    if (posix::calls.linkat(AT_FDCWD, procPath.c_str(), dir, name.c_str(),
                            AT_SYMLINK_FOLLOW) == 0) {
      return true;
    }
    // Without /proc, only a privileged process may link by descriptor.
    if (errno == ENOENT &&
        posix::calls.linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
      return true;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// Puts the finished temporary in the target's place in one step.
bool Publish(Temp& temp, Target& target) {
  int dir = target.dir.get();
  if (temp.name.empty() && !target.exists) {
    // linkat never replaces: a file that appeared meanwhile is left alone.
    std::string procPath = "/proc/self/fd/" + std::to_string(temp.fd.get());
    if (posix::calls.linkat(AT_FDCWD, procPath.c_str(), dir, target.name.c_str(),
                            AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && posix::calls.linkat(temp.fd.get(), "", dir, target.name.c_str(),
                                                AT_EMPTY_PATH) == 0)) {
      return true;
    }
    return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno();
  }
  if (temp.name.empty() && !LinkHidden(temp.fd.get(), dir, temp.name)) return FailErrno();
  if (posix::calls.renameat(dir, temp.name.c_str(), dir, target.name.c_str()) != 0) {
    return FailErrno();
  }
  temp.name.clear();
  return true;
}

enum class TempResult { Done, Failed, NeedInPlace };

TempResult CopyThroughTemp(int source, const struct stat& sourceInfo, Target& target) {
  int dir = target.dir.get();
  Temp temp;
  // A new file gets the source's permission bits, less the umask that the
  // kernel applies here; a replaced one gets its own back below.
  int error = CreateTemp(dir, sourceInfo.st_mode & 0777, temp);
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
  off_t copied = 0;
  if (!CopyData(source, temp.fd.get(), true, copied)) return fail();
  if (target.exists) {
    struct stat made;
    if (posix::calls.fstat(temp.fd.get(), &made) != 0) return fail();
    if ((made.st_uid != target.info.st_uid || made.st_gid != target.info.st_gid) &&
        posix::calls.fchown(temp.fd.get(), target.info.st_uid, target.info.st_gid) != 0) {
      if (errno != EPERM) return fail();
      // A new file could not keep the old owner: write the old file instead.
      RemoveTemp(dir, temp);
      return TempResult::NeedInPlace;
    }
    // Set-user and set-group bits are not carried onto new contents, as a
    // write by anyone but root clears them.
    if (posix::calls.fchmod(temp.fd.get(), target.info.st_mode & 01777) != 0) return fail();
  }
  if (!SetLastWriteTime(temp.fd.get(), sourceInfo)) return fail();
  if (posix::calls.fsync(temp.fd.get()) != 0) return fail();
  if (!Publish(temp, target)) {
    RemoveTemp(dir, temp);
    return TempResult::Failed;
  }
  SyncDirectory(dir);
  return TempResult::Done;
}

// The fallback of cp: overwrite the destination's own data. This cannot be
// atomic; space for the new size is reserved first where the file system
// can, so that a full disk at least fails before a byte changes.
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
  if (sourceInfo.st_size > 0 &&
      posix::calls.fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, sourceInfo.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    return FailErrno();
  }
  off_t copied = 0;
  if (!CopyData(source, fd.get(), false, copied)) return FailErrno();
  if (posix::calls.ftruncate(fd.get(), copied) != 0) return FailErrno();
  if (!SetLastWriteTime(fd.get(), sourceInfo)) return FailErrno();
  if (posix::calls.fsync(fd.get()) != 0) return FailErrno();
  return true;
}

}  // namespace

BOOL DurableCopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists) {
  if (existing == nullptr || newName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  winpath::PosixPath destination = winpath::Read(newName);
  // Windows can make no such name, and here it would make a file that a
  // search could never name alone.
  if (destination.NameIsPattern()) return Fail(ERROR_INVALID_NAME);
  Fd source;
  struct stat sourceInfo;
  if (!OpenSource(existing, source, sourceInfo)) return 0;
  Target target;
  if (!LocateTarget(destination, target)) return 0;
  if (target.exists) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (!CheckReplaceable(target, sourceInfo)) return 0;
  }
  switch (CopyThroughTemp(source.get(), sourceInfo, target)) {
    case TempResult::Done: return 1;
    case TempResult::Failed: return 0;
    case TempResult::NeedInPlace: return CopyInPlace(source.get(), sourceInfo, target) ? 1 : 0;
  }
  return 0;
}
