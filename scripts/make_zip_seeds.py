#!/usr/bin/env python3
"""Writes the seed archives of the zip reader's fuzz target into fuzz/corpus/zip_reader: one of
each kind the reader meets (stored, deflated, zip64, data descriptors, a symbolic link, folders,
an empty archive), small enough that the fuzzer mutates them quickly."""

import io
import os
import stat
import sys
import zipfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "zip_reader")
FIXED = (2026, 1, 1, 0, 0, 0)


def info(name, mode=None):
    entry = zipfile.ZipInfo(name, FIXED)
    if mode is not None:
        entry.external_attr = mode << 16
        entry.create_system = 3
    return entry


def archive(path, fill, seekable=True):
    buffer = io.BytesIO()
    # A stream without seek makes the writer put sizes and CRCs in data descriptors.
    target = buffer if seekable else Unseekable(buffer)
    with zipfile.ZipFile(target, "w") as zip_file:
        fill(zip_file)
    with open(os.path.join(OUT, path), "wb") as out:
        out.write(buffer.getvalue())


class Unseekable(io.RawIOBase):
    def __init__(self, inner):
        self.inner = inner

    def writable(self):
        return True

    def write(self, data):
        return self.inner.write(data)

    def flush(self):
        pass


def stored(z):
    z.writestr(info("files.txt"), b"a|1\n", zipfile.ZIP_STORED)
    z.writestr(info("lua/"), b"")
    z.writestr(info("lua/main.lua"), b"print('hi')\n", zipfile.ZIP_STORED)


def deflated(z):
    z.writestr(info("update.manifest"), b"del|old.txt\nnew|a.txt\nmod|b.bin|0123\nnew|version.txt\n",
               zipfile.ZIP_DEFLATED)
    z.writestr(info("a.txt"), b"a" * 300, zipfile.ZIP_DEFLATED)
    z.writestr(info("version.txt"), b"1.0.1", zipfile.ZIP_DEFLATED)


def zip64(z):
    with z.open(info("big.bin"), "w", force_zip64=True) as entry:
        entry.write(b"zip64 " * 40)
    z.writestr(info("after.txt"), b"after", zipfile.ZIP_DEFLATED)


def descriptors(z):
    z.writestr(info("streamed.txt"), b"streamed " * 20, zipfile.ZIP_DEFLATED)
    z.writestr(info("second.txt"), b"second", zipfile.ZIP_STORED)


def symlink(z):
    z.writestr(info("link", stat.S_IFLNK | 0o777), b"../outside", zipfile.ZIP_STORED)
    z.writestr(info("link/through.txt"), b"through", zipfile.ZIP_STORED)


def empty(z):
    pass


def main():
    os.makedirs(OUT, exist_ok=True)
    archive("stored.zip", stored)
    archive("deflated.zip", deflated)
    archive("zip64.zip", zip64)
    archive("data-descriptors.zip", descriptors, seekable=False)
    archive("symlink.zip", symlink)
    archive("empty.zip", empty)
    return 0


if __name__ == "__main__":
    sys.exit(main())
