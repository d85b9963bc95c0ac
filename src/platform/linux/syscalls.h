// System calls that not every C library wraps: musl 1.2.3 has neither
// renameat2 nor statx. Their types and flags come from the kernel's headers,
// which glibc's own declarations agree with.
#pragma once

#include <linux/stat.h>

// As the kernel and glibc's <stdio.h> spell it (<linux/fs.h> would clash
// with <sys/mount.h> in some glibc versions).
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace posix {

int RenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
              unsigned int flags);
int Statx(int dirFd, const char* path, int flags, unsigned int mask, struct statx* info);

}  // namespace posix
