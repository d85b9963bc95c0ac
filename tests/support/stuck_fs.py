#!/usr/bin/env python3
"""A FUSE file system whose daemon stops answering, as a silent server does:
reads of `stuck` (1 MiB) beyond its first 64 KiB are never answered while
the file system is mounted; `blocked` holds the number of reads waiting so.
Reads go through the page cache, so that a reader waits for a page, a wait
that a fatal signal ends.

Usage: stuck_fs.py MOUNTPOINT (returns once mounted; unmount to stop it).
"""
import errno
import os
import stat
import sys
import threading
import time

try:
    from fuse import FUSE, FuseOSError, Operations
except ImportError:  # Debian's python3-fusepy names the module fusepy
    from fusepy import FUSE, FuseOSError, Operations

SIZE = 1 << 20
ANSWERED = 64 << 10


def mounted(mountpoint):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == mountpoint for line in mounts)


class StuckFs(Operations):
    def __init__(self, mountpoint):
        self.mountpoint = mountpoint
        self.blocked = 0
        self.lock = threading.Lock()

    def text(self):
        return str(self.blocked).encode()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        sizes = {"/stuck": SIZE, "/blocked": len(self.text())}
        if path not in sizes:
            raise FuseOSError(errno.ENOENT)
        return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": sizes[path],
                "st_mtime": 1700000000, "st_atime": 1700000000, "st_ctime": 1700000000}

    def readdir(self, path, fh):
        return [".", "..", "stuck", "blocked"]

    def read(self, path, size, offset, fh):
        if path == "/blocked":
            return self.text()[offset:offset + size]
        end = min(offset + size, SIZE)
        if end > ANSWERED:
            with self.lock:
                self.blocked += 1
            # Until the file system is unmounted, so that the daemon ends then.
            while mounted(self.mountpoint):
                time.sleep(0.1)
            raise FuseOSError(errno.EIO)
        return b"s" * (end - offset)


if __name__ == "__main__":
    point = os.path.realpath(sys.argv[1])
    FUSE(StuckFs(point), point, foreground=False, ro=True, attr_timeout=0,
         entry_timeout=0)
