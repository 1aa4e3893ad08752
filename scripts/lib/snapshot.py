"""The collection sealed: a private copy made before any check, which every check and both
images use, and the collection compared with it at the end.

Each file is opened once without following a link, read whole and hashed as it is copied; a
folder is opened the same way and read through its descriptor, so that nothing swapped in
meanwhile is followed. The copy's files are 0644 and its folders 0755 whatever the
collection's modes (a reader gets r-- and r-x on the medium). A file with more hard links than
the collection holds has a name elsewhere (a private file, say) and is refused.
"""
import hashlib
import os
import stat

from runner import Fault, shown

CHUNK = 1 << 20
OPEN_DIR = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
OPEN_FILE = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC


class Snapshot:
    """The copy in `path`, and what it holds: files by their relative path (size, SHA-256)
    and folders."""

    def __init__(self, given, original, path):
        self.given = given
        self.original = original
        self.path = path
        self.files = {}
        self.folders = []

    def shown(self, relative):
        return shown(os.path.join(self.given, relative))


def what_is(mode):
    if stat.S_ISLNK(mode):
        return "a symbolic link"
    if stat.S_ISFIFO(mode):
        return "a named pipe (FIFO)"
    if stat.S_ISSOCK(mode):
        return "a socket"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    return "a special file"


def open_at(name, flags, dir_fd, where):
    """os.open, an unreadable name a fault that says so."""
    try:
        return os.open(name, flags, dir_fd=dir_fd)
    except PermissionError as error:
        raise Fault(f"{where}: cannot be read by this user ({error.strerror}): "
                    "give it read permission (chmod a+r, and a+x for a folder)") from error
    except OSError as error:
        raise Fault(f"{where}: cannot be opened ({error.strerror}); it may have changed "
                    "during publishing") from error


def copy_file(fd, target):
    """The open file's bytes into `target` (made new, 0644): (size, SHA-256)."""
    digest = hashlib.sha256()
    size = 0
    out = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                  0o644)
    try:
        while chunk := os.read(fd, CHUNK):
            digest.update(chunk)
            size += len(chunk)
            view = memoryview(chunk)
            while view:
                view = view[os.write(out, view):]
        os.fchmod(out, 0o644)
    finally:
        os.close(out)
    return size, digest.hexdigest()


def hash_file(fd):
    digest = hashlib.sha256()
    size = 0
    while chunk := os.read(fd, CHUNK):
        digest.update(chunk)
        size += len(chunk)
    return size, digest.hexdigest()


def entries(dir_fd):
    """The names in an open folder, sorted."""
    return sorted(entry.name for entry in os.scandir(dir_fd))


def take(given, original, into):
    """Copies the collection `original` (as the publisher gave it: `given`) into the new
    folder `into`/collection; returns the Snapshot."""
    snap = Snapshot(given, original, os.path.join(into, "collection"))
    links = {}  # (device, inode) -> [links it has, paths of them seen]

    def copy_folder(dir_fd, relative):
        target = os.path.join(snap.path, relative)
        os.mkdir(target, 0o755)
        os.chmod(target, 0o755)
        for name in entries(dir_fd):
            rel = os.path.join(relative, name)
            where = snap.shown(rel)
            mode = os.stat(name, dir_fd=dir_fd, follow_symlinks=False).st_mode
            if stat.S_ISDIR(mode):
                fd = open_at(name, OPEN_DIR, dir_fd, where)
                try:
                    snap.folders.append(rel)
                    copy_folder(fd, rel)
                finally:
                    os.close(fd)
            elif stat.S_ISREG(mode):
                fd = open_at(name, OPEN_FILE, dir_fd, where)
                try:
                    info = os.fstat(fd)
                    if not stat.S_ISREG(info.st_mode):
                        raise Fault(f"{where}: became {what_is(info.st_mode)} while it was "
                                    "read; only regular files and folders are published")
                    if info.st_nlink > 1:
                        links.setdefault((info.st_dev, info.st_ino), [info.st_nlink, []])[1] \
                            .append(rel)
                    snap.files[rel] = copy_file(fd, os.path.join(snap.path, rel))
                finally:
                    os.close(fd)
            else:
                raise Fault(f"{where}: {what_is(mode)}; only regular files and folders are "
                            "published")

    top = open_at(original, OPEN_DIR, None, shown(given))
    try:
        copy_folder(top, "")
    finally:
        os.close(top)
    for count, seen in links.values():
        if len(seen) < count:
            raise Fault(f"{snap.shown(seen[0])}: a hard link with {count - len(seen)} of its "
                        f"{count} names outside --collection (it may be a private file): "
                        "publish a copy of it instead (cp)")
    return snap


def changes(snap):
    """What differs between the collection now and the snapshot: lines, the first few."""
    now_files, now_folders = {}, []
    found = []

    def walk(dir_fd, relative):
        for name in entries(dir_fd):
            rel = os.path.join(relative, name)
            try:
                mode = os.stat(name, dir_fd=dir_fd, follow_symlinks=False).st_mode
                if stat.S_ISDIR(mode):
                    fd = os.open(name, OPEN_DIR, dir_fd=dir_fd)
                    try:
                        now_folders.append(rel)
                        walk(fd, rel)
                    finally:
                        os.close(fd)
                elif stat.S_ISREG(mode):
                    fd = os.open(name, OPEN_FILE, dir_fd=dir_fd)
                    try:
                        now_files[rel] = hash_file(fd) if stat.S_ISREG(os.fstat(fd).st_mode) \
                            else None
                    finally:
                        os.close(fd)
                else:
                    found.append(f"{snap.shown(rel)} is now {what_is(mode)}")
            except OSError as error:
                found.append(f"{snap.shown(rel)} cannot be read now ({error.strerror})")

    try:
        top = os.open(snap.original, OPEN_DIR)
    except OSError as error:
        return [f"{shown(snap.given)} cannot be read now ({error.strerror})"]
    try:
        walk(top, "")
    finally:
        os.close(top)
    for rel in sorted(set(snap.files) - set(now_files)):
        found.append(f"{snap.shown(rel)} was removed")
    for rel in sorted(set(now_files) - set(snap.files)):
        found.append(f"{snap.shown(rel)} was added")
    for rel in sorted(set(snap.files) & set(now_files)):
        if now_files[rel] != snap.files[rel]:
            found.append(f"{snap.shown(rel)} was changed")
    for rel in sorted(set(now_folders) - set(snap.folders)):
        found.append(f"{snap.shown(rel)}/ was added")
    for rel in sorted(set(snap.folders) - set(now_folders)):
        found.append(f"{snap.shown(rel)}/ was removed")
    return found


def verify(snap):
    """The collection as it was when sealed, or a fault that names what changed."""
    found = changes(snap)
    if found:
        more = f" (and {len(found) - 1} more changes)" if len(found) > 1 else ""
        raise Fault(f"--collection: {found[0]} during publishing{more}: the images were not "
                    "written; publish again once the collection stays as it is")
