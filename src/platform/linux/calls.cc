/*
 * Fills the replaceable call table with libc functions, or with thin wrappers where a field's type
 * calls for one, and turns errno values into Windows error codes for the last error.
 */
#include "platform/linux/calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <cerrno>

#include "platform/platform.h"

namespace posix {

namespace {

// openat, ioctl and fcntl take variable arguments, so these wrappers give the table pointers with
// the fixed signatures its fields declare.
int OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}

int CloneFile(int destFd, int srcFd) { return ::ioctl(destFd, FICLONE, srcFd); }

int SigAction(int signal, const struct sigaction* action, struct sigaction* old) {
  return ::sigaction(signal, action, old);
}
int OfdLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

}  // namespace

// The initializers fill the fields of Calls by position, so each entry must stay in the same order
// as the fields, or a pointer lands in the wrong slot or fails to convert.
Calls calls = {
    ::write,
    ::fstat,
    ::close,
    ::opendir,
    ::readdir,
    ::closedir,
    ::fstatat,
    OpenAt,
    ::read,
    CloneFile,
    ::copy_file_range,
    ::fsync,
    ::futimens,
    ::fchmod,
    ::fchown,
    ::linkat,
    ::renameat,
    ::unlinkat,
    ::malloc,
    ::free,
    ::readlinkat,
    ::faccessat,
    ::ftruncate,
    ::fallocate,
    ::getrandom,
    ::sendfile,
    ::pread,
    ::pwrite,
    ::lseek,
    RenameAt2,
    Statx,
    ::listxattr,
    ::getxattr,
    ::fsetxattr,
    ::fremovexattr,
    SigAction,
    ::raise,
    ::umask,
    ::fstatfs,
    ::utimensat,
    ::flock,
    OfdLock,
    ::flistxattr,
    ::fgetxattr,
};

// Several errno values share one code: EACCES, EPERM and EROFS all give ERROR_ACCESS_DENIED. Any
// value not listed, zero included, gives ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EPIPE: return ERROR_NO_DATA;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EDQUOT: return ERROR_DISK_QUOTA_EXCEEDED;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

void SetLastErrorFromErrno(int error) { SetLastError(ErrorFromErrno(error)); }

}  // namespace posix
