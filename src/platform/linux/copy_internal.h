// What the parts of the file copy share: the copy of a file (copy.cc), the
// copy of its data (copy_data.cc) and of what it carries besides the data
// (copy_attributes.cc).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"
#include "platform/linux/calls.h"

namespace copyfile {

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

inline bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

inline bool FailErrno(int error) {
  posix::SetLastErrorFromErrno(error);
  return false;
}
inline bool FailErrno() { return FailErrno(errno); }

// --- data (copy_data.cc) ---

struct DataOptions {
  bool mayClone = false;  // share the source's blocks where the file system can
  bool keepHoles = true;  // `to` starts empty, so a hole is left unwritten
};

// Copies the source, from its start, to the start of `to`: exactly the
// bytes that reading it to its end gives, whatever size it reports, with
// holes left unwritten only where the file system reports them and reading
// agrees. Reads and writes by offset only, so that neither
// descriptor's position matters. False with errno on failure (EINTR when a
// stop was asked for).
bool CopyData(int from, const struct stat& source, int to, DataOptions options);

// --- attributes (copy_attributes.cc) ---

// Where the attributes of the replaced file are read: through a descriptor
// of it (`fd`), or, where it could not be opened for reading, by a path
// that reaches it (`path`).
struct AttributeSource {
  int fd = -1;
  const char* path = nullptr;
};

// Gives the new file `temp` what the replaced `old` keeps, what describes
// its place and owner: owner and group, permission bits (without the
// set-user and set-group bits, and with a sticky bit only where the user
// set it), the access ACL of any kind and the other extended attributes
// that the file system takes, but none that describes the old data (file
// capabilities, integrity hashes, overlay records) nor the mark below.
// EPERM when the owner or an ACL cannot be kept.
bool KeepAttributes(int temp, const AttributeSource& oldFile, const struct stat& old);

// Sets both times of `fd` to the source's and reads them back. False with
// errno on failure, and with EDOM where the file system stored another
// last-write time (one that a later run would tell apart from the source's).
bool CarryTimes(int fd, const struct stat& source);

// Sets the times of the entry `name` in `dir` to the source's again, for a
// file system (FAT through FUSE) that stamps a file with the time of now
// when it is renamed, and reads them back. False with errno, EDOM as above.
bool CarryTimesAgain(int dir, const char* name, const struct stat& source);

// The mark of a file that an in-place copy is writing or left unfinished:
// the sticky bit, which the file search sees in the stat it makes anyway,
// confirmed by an extended attribute of this program's own, which is read
// only when the bit is set. The bit alone is no mark: other programs set
// it for their own reasons. The attribute's value keeps whether the file
// had the bit before ("1") or not ("0").
constexpr char kUnfinishedMark[] = "user.tandrel.unfinished";

// Marks `fd`, whose mode becomes `mode` with the sticky bit, and reads the
// mark back: EDOM where the file system did not keep the bit, ENOTSUP (or
// another errno) where it keeps no such attribute; the file is then as it
// was.
bool MarkUnfinished(int fd, mode_t mode, bool hadSticky);

// Takes the mark off `fd` (whose mode is now `current`), leaving it the
// mode `mode`.
bool ClearMark(int fd, mode_t current, mode_t mode);

// Whether the file `info` describes has a sticky bit of the user's own:
// set, and not the mark's, or the mark tells that it was there before.
bool HasOwnStickyBit(const AttributeSource& file, const struct stat& info);

// Whether the entry at `path`, whose stat the search already made, carries
// the mark of an unfinished in-place copy; the file search then reads its
// time as older than any source. Inline: every run asks it of both files,
// and only a sticky file costs a call.
inline bool IsMarkedUnfinished(const char* path, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_ISVTX) == 0) return false;
  return posix::calls.getxattr(path, kUnfinishedMark, nullptr, 0) >= 0;
}
inline bool IsMarkedUnfinished(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_ISVTX) == 0) return false;
  return posix::calls.fgetxattr(fd, kUnfinishedMark, nullptr, 0) >= 0;
}

// --- stopping (copy.cc) ---

// True once SIGTERM, SIGINT or SIGHUP arrived during the copy.
bool StopRequested();

}  // namespace copyfile
