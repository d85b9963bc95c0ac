// Standard output: handle, kind and writes.
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/handles.h"
#include "platform/platform.h"
#include "platform/linux/calls.h"

namespace {

// A descriptor that another program left non-blocking refuses bytes while
// its reader is slow; a blocking write would wait, and so does this. True
// once the descriptor takes bytes again or has an error for the write to
// report; errno is kept for the caller when the wait itself fails.
bool WaitUntilWritable(int fd) {
  int refused = errno;
  for (;;) {
    struct pollfd p = {fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    errno = refused;
    return false;
  }
}

}  // namespace

HANDLE GetStdHandle(DWORD which) {
  if (which != STD_OUTPUT_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return HandleFromFd(STDOUT_FILENO);
}

// Standard output's kind is told before its first write, so this is where
// the signal that such a write could raise is ignored, and only that one: a
// pipe whose reader has gone, or a file past the size limit, must be a
// failed write, as on Windows, not a signal that ends the process. A run
// that writes to a terminal or /dev/null makes no such call.
DWORD GetFileType(HANDLE handle) {
  struct stat info;
  if (posix::calls.fstat(FdFromHandle(handle), &info) != 0) {
    posix::SetLastErrorFromErrno(errno);
    return FILE_TYPE_UNKNOWN;
  }
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
    ::signal(SIGPIPE, SIG_IGN);
    return FILE_TYPE_PIPE;
  }
  ::signal(SIGXFSZ, SIG_IGN);
  return FILE_TYPE_DISK;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written,
               void*) {
  const char* bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = posix::calls.write(FdFromHandle(handle), bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(FdFromHandle(handle))) {
        continue;
      }
      posix::SetLastErrorFromErrno(errno);
      if (written != nullptr) *written = done;
      return 0;
    }
    if (n == 0) {  // no progress and no error: treat as a device that is full
      SetLastError(ERROR_DISK_FULL);
      if (written != nullptr) *written = done;
      return 0;
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return 1;
}

BOOL CloseHandle(HANDLE handle) {
  if (posix::calls.close(FdFromHandle(handle)) != 0) {
    posix::SetLastErrorFromErrno(errno);
    return 0;
  }
  return 1;
}
