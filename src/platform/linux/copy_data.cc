// The copy of a file's data. The kernel moves it where it can: a clone
// shares the source's blocks, copy_file_range copies inside one file
// system, sendfile across two; a loop with a buffer of ours is the last
// resort. Only the source's data is copied: its holes stay holes, found with
// SEEK_DATA and SEEK_HOLE, which cost a dense file two calls. The size that
// stat reports decides nothing: pseudo-files, FUSE and network file systems
// report sizes that lag behind their data, and a file may change while it
// is read, so the copy ends where reading ends.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/copy_internal.h"

namespace copyfile {

namespace {

// Large enough that a big file moves in few calls, small enough that a
// stopped or killed copy stops soon.
constexpr size_t kKernelChunk = 16u << 20;
// The loop's buffer: a larger one copies no faster, and this one keeps the
// run's peak resident size under 1 MiB.
constexpr size_t kBufferSize = 128u << 10;

enum class Mover { CopyFileRange, SendFile, Loop };

bool IsNoKernelCopy(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

// An interrupted call is made again, unless a stop was asked for.
bool Retry() { return errno == EINTR && !StopRequested(); }

bool WriteAll(int fd, const char* bytes, size_t count, off_t at) {
  while (count > 0) {
    ssize_t n = posix::calls.pwrite(fd, bytes, count, at);
    if (n < 0 && Retry()) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A kernel copy that ends early says only that the kernel went no further
// (some file systems stop it at a size that lags behind the data, some
// pseudo-files give it nothing): one byte read by hand tells whether the
// source really ends at `at`. Lets the loop take over where it does not.
bool EndsHere(int from, off_t at, Mover& mover) {
  char probe;
  for (;;) {
    ssize_t n = posix::calls.pread(from, &probe, 1, at);
    if (n < 0 && Retry()) continue;
    if (n < 0) return false;
    if (n > 0) {
      mover = Mover::Loop;
      errno = 0;
      return false;
    }
    return true;
  }
}

// Copies [at, end) of `from` to the same place in `to`; with `end` < 0,
// up to the source's end. `at` ends where the copy ended, and `ended` tells
// that reading found the source's end there. `mover` steps down to the next
// kind of copy when the kernel refuses one before it moved a byte.
bool CopyRange(int from, int to, off_t& at, off_t end, Mover& mover, char*& buffer,
               bool& ended) {
  const off_t start = at;
  ended = false;
  for (;;) {
    if (StopRequested()) {
      errno = EINTR;
      return false;
    }
    size_t want = kKernelChunk;
    if (end >= 0) {
      if (at >= end) return true;
      want = static_cast<size_t>(std::min<off_t>(end - at, static_cast<off_t>(want)));
    }
    ssize_t n;
    if (mover == Mover::CopyFileRange) {
      off_t in = at;
      off_t out = at;
      n = posix::calls.copy_file_range(from, &in, to, &out, want, 0);
      if (n < 0 && at == start && IsNoKernelCopy(errno)) {
        mover = Mover::SendFile;
        continue;
      }
    } else if (mover == Mover::SendFile) {
      // sendfile writes at the file position of `to`.
      off_t in = at;
      if (posix::calls.lseek(to, at, SEEK_SET) < 0) return false;
      n = posix::calls.sendfile(to, from, &in, want);
      if (n < 0 && at == start && (errno == EINVAL || errno == ENOSYS)) {
        mover = Mover::Loop;
        continue;
      }
    } else {
      if (buffer == nullptr) {
        buffer = static_cast<char*>(posix::calls.malloc(kBufferSize));
        if (buffer == nullptr) {
          errno = ENOMEM;
          return false;
        }
      }
      n = posix::calls.pread(from, buffer, std::min(want, kBufferSize), at);
      if (n > 0 && !WriteAll(to, buffer, static_cast<size_t>(n), at)) return false;
      if (n == 0) {
        ended = true;
        return true;
      }
    }
    if (n < 0 && Retry()) continue;
    if (n < 0) return false;
    if (n == 0) {
      if (EndsHere(from, at, mover)) {
        ended = true;
        return true;
      }
      if (errno != 0) return false;
      continue;
    }
    at += n;
  }
}

// Where the next data of `from` at or after `at` begins and ends; false with
// errno 0 where the file system reports no more data. A file system that
// cannot tell holes shows the rest of the file as data.
bool NextData(int from, off_t at, off_t size, off_t& begin, off_t& end, bool& knowsHoles) {
  errno = 0;
  if (!knowsHoles) {
    begin = at;
    end = -1;
    return true;
  }
  begin = posix::calls.lseek(from, at, SEEK_DATA);
  if (begin < 0) {
    if (errno == ENXIO) {  // only a hole is left
      errno = 0;
      return false;
    }
    if (errno != EINVAL && errno != EOPNOTSUPP) return false;
    knowsHoles = false;
    return NextData(from, at, size, begin, end, knowsHoles);
  }
  end = begin >= at ? posix::calls.lseek(from, begin, SEEK_HOLE) : -1;
  if (end < 0 && begin >= at && errno != EINVAL && errno != EOPNOTSUPP && errno != ENXIO) {
    return false;
  }
  // A report that does not move forward (data before the offset asked
  // about, a hole not after the data's start) is no report to trust, from
  // a FUSE or NFS server: the rest is copied as data.
  if (begin < at || end <= begin) {
    knowsHoles = false;
    return NextData(from, at, size, begin, end, knowsHoles);
  }
  // The last data runs on to whatever end the source has when it is read.
  if (end >= size) end = -1;
  return true;
}

// Reads one byte at `at`: 1, 0 at the end, -1 with errno on failure.
ssize_t ByteAt(int from, off_t at, char& byte) {
  for (;;) {
    ssize_t n = posix::calls.pread(from, &byte, 1, at);
    if (n < 0 && Retry()) continue;
    return n;
  }
}

// Whether the source really ends at `size` with a hole that reads as
// zeros from `at` on: the size of a pseudo-file, or of a file system whose
// sizes lag behind its data, is no length to give the copy.
bool HoleUpToTheEnd(int from, off_t at, off_t size, bool& failed) {
  char byte = 1;
  ssize_t last = size > at ? ByteAt(from, size - 1, byte) : 0;
  ssize_t after = last == 1 && byte == 0 ? ByteAt(from, size, byte) : 1;
  failed = last < 0 || after < 0;
  return size > at && last == 1 && byte == 0 && after == 0;
}

}  // namespace

bool CopyData(int from, const struct stat& source, int to, DataOptions options) {
  if (options.mayClone && posix::calls.ioctl_ficlone(to, from) == 0) return true;
  Mover mover = Mover::CopyFileRange;
  char* buffer = nullptr;
  // Holes are asked for only where the blocks the file holds fall short of
  // its size: a dense file costs no call, and no server can report a hole
  // over its data.
  bool knowsHoles = options.keepHoles &&
                    static_cast<long long>(source.st_blocks) * 512 < source.st_size;
  off_t at = 0;        // the data before it is copied
  off_t length = -1;   // the copy's length, once known
  bool ok = true;
  while (ok && length < 0) {
    off_t begin = 0;
    off_t end = 0;
    bool ended = false;
    if (NextData(from, at, source.st_size, begin, end, knowsHoles)) {
      off_t copied = begin;
      ok = CopyRange(from, to, copied, end, mover, buffer, ended);
      // Data that the file system reported where reading finds the end:
      // a hole before it is not known to be real.
      if (ok && ended && copied == begin && begin > at) {
        knowsHoles = false;
        continue;
      }
      at = copied;
      if (ok && (ended || end < 0)) length = at;
      continue;
    }
    if (errno != 0) {
      ok = false;
      break;
    }
    // No more data reported: the length is the size only where reading
    // shows a real hole up to it; anywhere else the rest is read as data.
    struct stat now;
    bool failed = false;
    ok = posix::calls.fstat(from, &now) == 0;
    if (ok && HoleUpToTheEnd(from, at, now.st_size, failed)) length = now.st_size;
    ok = ok && !failed;
    knowsHoles = false;
  }
  int saved = errno;
  if (buffer != nullptr) posix::calls.free(buffer);
  errno = saved;
  if (!ok) return false;
  // A hole at the end, or a destination that was longer.
  struct stat made;
  if (posix::calls.fstat(to, &made) != 0) return false;
  if (made.st_size != length && posix::calls.ftruncate(to, length) != 0) return false;
  return true;
}

}  // namespace copyfile
