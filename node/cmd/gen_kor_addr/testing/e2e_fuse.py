#!/usr/bin/env python3
"""A FUSE file system of a source file whose reads fail as asked.

  python3 e2e_fuse.py MOUNTPOINT BACKING --eio-from OFFSET
  python3 e2e_fuse.py MOUNTPOINT BACKING --short-at OFFSET
  python3 e2e_fuse.py MOUNTPOINT BACKING --full OLD [--room BYTES]
  python3 e2e_fuse.py MOUNTPOINT BACKING --stall-from OFFSET --release FILE
  python3 e2e_fuse.py MOUNTPOINT BACKING --two-second-times

It serves genesis_mainnet.json with the bytes and size of the file BACKING.
With --eio-from, a read of anything at or past OFFSET fails with EIO; with
--short-at, reads end at OFFSET while the file keeps reporting BACKING's
size. With --full, it also serves kor_genesis_valid.json, first with the
bytes of the file OLD, on a disk that is full: every write to it fails with
ENOSPC, while truncating it works; with --room too, on a disk that has room
for that many bytes of it: a write that would make it longer fails so. With --stall-from, a read of anything
at or past OFFSET waits until FILE exists (and FILE.stalled is made when
the first such read begins). With --two-second-times, it serves the bytes
BACKING has at each read (so that a change of BACKING shows, with nothing
cached), and keeps times in steps of two seconds, as FAT does: the
modification and status-change times it gives are those of the step
before the one in which the file was first opened, and they stay so
however BACKING changes, as they would for changes within one step. Runs
in the foreground until the file system is unmounted. Exit status 3 when
fusepy (Debian: python3-fusepy) cannot be imported.
"""

import argparse
import errno
import os
import stat
import sys
import time

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    try:
        from fuse import FUSE, FuseOSError, Operations
    except ImportError:
        sys.exit(3)

NAME = "genesis_mainnet.json"
DERIVED = "kor_genesis_valid.json"


class OneFile(Operations):
    def __init__(self, backing, eio_from, short_at, old, stall_from=None,
                 release=None, two_second_times=False, room=None):
        self.room = room
        self.stall_from = stall_from
        self.release = release
        self.backing = backing
        self.two_second_times = two_second_times
        self.opened_at = None
        with open(backing, "rb") as f:
            self.data = f.read()
        self.eio_from = eio_from
        self.short_at = short_at
        self.derived = None
        if old is not None:
            with open(old, "rb") as f:
                self.derived = f.read()

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == "/" + NAME and self.two_second_times:
            t = self.opened_at if self.opened_at is not None else time.time()
            step = int(t) - 1 - (int(t) - 1) % 2
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1,
                        st_size=os.stat(self.backing).st_size,
                        st_mtime=step, st_ctime=step)
        if path == "/" + NAME:
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1,
                        st_size=len(self.data), st_mtime=1700000000,
                        st_ctime=1700000000)
        if path == "/" + DERIVED and self.derived is not None:
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1,
                        st_size=len(self.derived), st_mtime=1700000000,
                        st_ctime=1700000000)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        names = [".", "..", NAME]
        if self.derived is not None:
            names.append(DERIVED)
        return names

    def open(self, path, flags):
        if path == "/" + DERIVED and self.derived is not None:
            return 0
        if path != "/" + NAME:
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        if self.two_second_times and self.opened_at is None:
            self.opened_at = time.time()
        return 0

    def create(self, path, mode, fi=None):
        raise FuseOSError(errno.ENOSPC)

    def write(self, path, data, offset, fh):
        if (self.room is None or path != "/" + DERIVED or self.derived is None
                or offset + len(data) > self.room):
            raise FuseOSError(errno.ENOSPC)
        d = self.derived.ljust(offset, b"\0")
        self.derived = d[:offset] + data + d[offset + len(data):]
        return len(data)

    def truncate(self, path, length, fh=None):
        if path != "/" + DERIVED or self.derived is None:
            raise FuseOSError(errno.EROFS)
        self.derived = self.derived[:length].ljust(length, b"\0")

    def read(self, path, size, offset, fh):
        if path == "/" + DERIVED:
            return self.derived[offset:offset + size]
        if self.two_second_times:
            with open(self.backing, "rb") as f:
                f.seek(offset)
                return f.read(size)
        end = offset + size
        if self.stall_from is not None and end > self.stall_from:
            if not os.path.exists(self.release + ".stalled"):
                open(self.release + ".stalled", "w").close()
            while not os.path.exists(self.release):
                time.sleep(0.02)
        if self.eio_from is not None and end > self.eio_from:
            raise FuseOSError(errno.EIO)
        if self.short_at is not None:
            end = min(end, self.short_at)
        return self.data[offset:end]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mountpoint")
    p.add_argument("backing")
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--eio-from", type=int)
    g.add_argument("--short-at", type=int)
    g.add_argument("--full")
    g.add_argument("--stall-from", type=int)
    g.add_argument("--two-second-times", action="store_true")
    p.add_argument("--release")
    p.add_argument("--room", type=int)
    a = p.parse_args()
    # Reads past the kernel's cache where the bytes may change.
    extra = dict(direct_io=True) if a.two_second_times else {}
    FUSE(OneFile(a.backing, a.eio_from, a.short_at, a.full, a.stall_from,
                 a.release, a.two_second_times, a.room), a.mountpoint,
         foreground=True, nothreads=True, ro=a.full is None, **extra)


if __name__ == "__main__":
    main()
