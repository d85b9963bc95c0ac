// The operating-system calls of the file search, the copy, standard output
// and the heap, gathered in one table so that a test can put a failing or
// recording call in place of any of them. The product never changes the
// table; every entry starts as the libc function of the same name.
//
// The other calls of the layer go to the system directly, and no test can
// replace them: the processor-exception handlers and their default action
// (failures.cc), the wait for a writable descriptor (poll in console.cc),
// the process set-up before main, the program's file and ExitProcess
// (process.cc), the loaded-object walk (modules.cc), the zone-file read
// (timezone.cc) and the locale environment (codepage.cc).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include "platform/platform.h"
#include "platform/linux/syscalls.h"

namespace posix {

struct Calls {
  // console and process
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fstat)(int fd, struct stat* info);
  int (*close)(int fd);
  // file search
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*fstatat)(int dirFd, const char* path, struct stat* info, int flags);
  // file copy
  int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  int (*ioctl_ficlone)(int destFd, int srcFd);
  ssize_t (*copy_file_range)(int inFd, off_t* inOffset, int outFd, off_t* outOffset,
                             size_t length, unsigned int flags);
  int (*fsync)(int fd);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*linkat)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                int flags);
  int (*renameat)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath);
  int (*unlinkat)(int dirFd, const char* path, int flags);
  // memory (the process heap)
  void* (*malloc)(size_t size);
  void (*free)(void* block);
  // file copy: following a destination link, the access test, the in-place
  // write, and the names of hidden temporaries
  ssize_t (*readlinkat)(int dirFd, const char* path, char* buffer, size_t size);
  int (*faccessat)(int dirFd, const char* path, int mode, int flags);
  int (*ftruncate)(int fd, off_t length);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  ssize_t (*getrandom)(void* buffer, size_t length, unsigned int flags);
  // file copy across file systems, where copy_file_range refuses
  ssize_t (*sendfile)(int outFd, int inFd, off_t* inOffset, size_t count);
  // file copy: data by offset, holes, a rename that never replaces, file
  // flags, extended attributes and ACLs, and the signals that stop a copy
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*renameat2)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                   unsigned int flags);
  int (*statx)(int dirFd, const char* path, int flags, unsigned int mask, struct statx* info);
  ssize_t (*listxattr)(const char* path, char* list, size_t size);
  ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* old);
  int (*raise)(int signal);
  mode_t (*umask)(mode_t mask);
  int (*fstatfs)(int fd, struct statfs* info);
  int (*utimensat)(int dirFd, const char* path, const struct timespec times[2], int flags);
  // file copy: the locks that keep runs of the program apart (flock on a
  // directory, open-file-description locks on a file), and the attributes
  // of a file read through its descriptor
  int (*flock)(int fd, int operation);
  int (*ofd_lock)(int fd, int command, struct flock* lock);
  ssize_t (*flistxattr)(int fd, char* list, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
};

extern Calls calls;

// Windows error code for an errno value.
DWORD ErrorFromErrno(int error);

// Sets the last error to the Windows code for `error`.
void SetLastErrorFromErrno(int error);

}  // namespace posix
