#!/usr/bin/python3
"""Packs a folder into a zip archive that depends only on the folder's
contents and on one time:

    zip_release.py PARENT NAME ARCHIVE EPOCH

packs PARENT/NAME (every file and folder under it, NAME/ at the top of the
archive) into ARCHIVE. The entries come in byte order of their names, each
folder before what it holds; every entry has the time EPOCH (seconds since
1970, UTC; the archive's form cannot hold a time before 1980, which is
taken instead) and the permissions of a release rather than of the files:
0755 for folders and for files their owner may run, 0644 for the others.
No owner, group or other time is written. Files are compressed with
deflate at level 9: the same bytes for the same input and the same zlib.
"""

import os
import stat
import sys
import time
import zipfile

# 1980-01-01 00:00:00 UTC: the earliest time an archive entry can carry.
ZIP_EPOCH = 315532800


def entries(parent, name):
    """(archive name, path, is folder) for NAME and everything under it."""
    found = [(name + "/", os.path.join(parent, name), True)]
    for folder, folders, files in os.walk(os.path.join(parent, name)):
        relative = os.path.relpath(folder, parent).replace(os.sep, "/")
        for child in folders:
            found.append((f"{relative}/{child}/", os.path.join(folder, child), True))
        for child in files:
            path = os.path.join(folder, child)
            if os.path.islink(path) or not os.path.isfile(path):
                sys.exit(f"zip_release: {path} is not a plain file")
            found.append((f"{relative}/{child}", path, False))
    return sorted(found, key=lambda entry: entry[0].encode("utf-8"))


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    parent, name, archive, epoch = sys.argv[1:]
    when = time.gmtime(max(int(epoch), ZIP_EPOCH))[:6]
    with zipfile.ZipFile(archive, "w") as packed:
        for entry_name, path, is_folder in entries(parent, name):
            info = zipfile.ZipInfo(entry_name, date_time=when)
            info.create_system = 3  # Unix: the permissions below are read back
            if is_folder:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                packed.writestr(info, b"")
                continue
            runnable = os.stat(path).st_mode & stat.S_IXUSR
            info.external_attr = (stat.S_IFREG | (0o755 if runnable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as file:
                packed.writestr(info, file.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main())
