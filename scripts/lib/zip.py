"""A folder as a zip that every extractor reads the same way.

The tree goes under one top folder, in sorted order (so that the archive does not depend on
the order a file system lists its folders in), names in UTF-8 with the UTF-8 flag
(general-purpose bit 11) where they are not ASCII, Unix modes 0755 for folders and for files
with an execute bit and 0644 for the others, and every date the given time (UTC; at least
1980-01-01, the first date a zip can hold).
"""
import os
import shutil
import stat
import time
import zipfile

FIRST_DATE = 315532800


def entries(top, folder):
    """(path in the archive, path on disk, is a folder), folders before what they hold."""
    yield top + "/", folder, True
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            yield from entries(f"{top}/{name}", path)
        else:
            yield f"{top}/{name}", path, False


def write(out, top, folder, epoch, replaced=None):
    """Writes `folder` as `out` under `top`/, with the files `replaced` maps folder's top-level
    names to in their place; raises OSError (or ValueError for a file that is not a regular
    one)."""
    date = time.gmtime(max(epoch, FIRST_DATE))[:6]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, path, is_folder in entries(top, folder):
            path = (replaced or {}).get(name[len(top) + 1:], path)
            info = zipfile.ZipInfo(name, date_time=date)
            info.create_system = 3  # Unix: the high half of external_attr is the mode
            if is_folder:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
                continue
            if not os.path.isfile(path) or os.path.islink(path):
                raise ValueError(f"{name}: not a regular file")
            executable = os.stat(path).st_mode & 0o111
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            info.file_size = os.path.getsize(path)  # zip64 where it needs it
            with open(path, "rb") as data, archive.open(info, "w") as into:
                shutil.copyfileobj(data, into, 1 << 20)
