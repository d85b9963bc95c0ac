/*
 * Passes renameat2 and statx straight to the kernel through syscall, so each returns 0 on success
 * and -1 with errno set on failure.
 */
#include "platform/linux/syscalls.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace posix {

int RenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
              unsigned int flags) {
  return static_cast<int>(::syscall(SYS_renameat2, oldDirFd, oldPath, newDirFd, newPath, flags));
}

// The mask picks which statx fields the kernel fills into info.
int Statx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* info) {
  return static_cast<int>(::syscall(SYS_statx, dirFd, path, flags, mask, info));
}

}  // namespace posix
