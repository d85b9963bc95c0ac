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

// Gives the new file `temp` what the replaced `old` keeps: owner and group,
// permission bits (without the set-user and set-group bits), the access ACL
// and the other extended attributes that the file system takes. `oldPath`
// (a path of /proc/self/fd) names the replaced file. EPERM when the owner
// or the ACL cannot be kept.
bool KeepAttributes(int temp, const char* oldPath, const struct stat& old);

// Sets both times of `fd` to the source's and reads them back. False with
// errno on failure, and with EDOM where the file system stored another
// last-write time (one that a later run would tell apart from the source's).
bool CarryTimes(int fd, const struct stat& source);

// Sets the times of the entry `name` in `dir` to the source's again, for a
// file system (FAT through FUSE) that stamps a file with the time of now
// when it is renamed, and reads them back. False with errno, EDOM as above.
bool CarryTimesAgain(int dir, const char* name, const struct stat& source);

// The mark of a file that an in-place copy is writing or left unfinished:
// the sticky bit, which means nothing on a regular file, so the file
// search sees it in the stat it makes anyway and reads the file's time as
// older than any source. Gives `fd` the mode `mode` with the mark, and
// reads it back: EDOM where the file system did not keep it.
bool MarkUnfinished(int fd, mode_t mode);

// Whether the entry at `path`, whose stat the search already made, carries
// the mark of an unfinished in-place copy; the file search then reads its
// time as older than any source. Inline: every run asks it of both files.
inline bool IsMarkedUnfinished(const char* /*path*/, const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
}

// --- stopping (copy.cc) ---

// True once SIGTERM, SIGINT or SIGHUP arrived during the copy.
bool StopRequested();

}  // namespace copyfile
