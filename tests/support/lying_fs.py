#!/usr/bin/env python3
"""A FUSE file system whose sizes do not tell its files' contents, as network
and FUSE file systems' sizes lag behind their data. Each open starts a file
afresh; reads go to this process (direct_io) and give at most 1 KiB each, so
that a file can change between two reads of one copy.

  smaller   size 10, holds 3000 bytes
  larger    size 4096, holds 24 bytes
  grows     holds 2048 bytes until its first read, then 6000
  shrinks   holds 8192 bytes until its first read, then 1500

Usage: lying_fs.py MOUNTPOINT (returns once mounted; unmount to stop it).
"""
import errno
import stat
import sys

try:
    from fuse import FUSE, FuseOSError, Operations
except ImportError:  # Debian's python3-fusepy names the module fusepy
    from fusepy import FUSE, FuseOSError, Operations

STEP = 1024


def pattern(size, seed):
    return bytes((i * 7 + seed + i // 251) % 251 + 1 for i in range(size))


# name: (reported size or None for the real one, bytes before the first
# read, bytes after it)
FILES = {
    "smaller": (10, pattern(3000, 1), pattern(3000, 1)),
    "larger": (4096, pattern(24, 2), pattern(24, 2)),
    "grows": (None, pattern(2048, 3), pattern(6000, 3)),
    "shrinks": (None, pattern(8192, 4), pattern(1500, 4)),
}


class LyingFs(Operations):
    def __init__(self):
        self.read_yet = {name: False for name in FILES}

    def data(self, name):
        _, before, after = FILES[name]
        return after if self.read_yet[name] else before

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        name = path[1:]
        if name not in FILES:
            raise FuseOSError(errno.ENOENT)
        reported = FILES[name][0]
        size = reported if reported is not None else len(self.data(name))
        return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": size,
                "st_mtime": 1700000000, "st_atime": 1700000000, "st_ctime": 1700000000}

    def readdir(self, path, fh):
        return [".", ".."] + list(FILES)

    def open(self, path, flags):
        name = path[1:]
        if name not in FILES:
            raise FuseOSError(errno.ENOENT)
        self.read_yet[name] = False
        return 0

    def read(self, path, size, offset, fh):
        name = path[1:]
        chunk = self.data(name)[offset:offset + min(size, STEP)]
        self.read_yet[name] = True
        return chunk


if __name__ == "__main__":
    FUSE(LyingFs(), sys.argv[1], foreground=False, direct_io=True, ro=True,
         attr_timeout=0, entry_timeout=0)
