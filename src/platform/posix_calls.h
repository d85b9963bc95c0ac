// The operating-system calls the platform layer makes, gathered in one table
// so that a test can put a failing or recording call in place of any of them
// (the way SQLite's VFS exposes its system calls). The product never changes
// the table; every entry starts as the libc function of the same name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace posix {

struct Calls {
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fstat)(int fd, struct stat* info);
  int (*close)(int fd);
};

extern Calls calls;

// Windows error code for an errno value.
unsigned long ErrorFromErrno(int error);

}  // namespace posix
