"""The source tree publishing builds from, and the date its images carry.

SOURCE_DATE_EPOCH, when set, is the date. Otherwise, in a git checkout, the last commit's
time; when the work tree has changes that commit lacks, the newest file's time (with a
warning). In a plain tree (a source archive, no .git), the newest file's time: `git archive`
keeps the commit's time on every file, so two archives of one commit date their images alike.
"""
import datetime
import os
import subprocess

from runner import Fault, shown

# What a plain tree's dating leaves out: the build folders, a version control's own, and
# Python's caches.
LEFT_OUT = ("build", ".git")
CACHES = ("__pycache__",)


def git(root, *args):
    """git's output in `root`, or None where git or the repository is missing."""
    try:
        done = subprocess.run(["git", "-C", root, *args], capture_output=True, check=False)
    except OSError:
        return None
    return done.stdout.decode(errors="surrogateescape") if done.returncode == 0 else None


def is_checkout(root):
    return os.path.exists(os.path.join(root, ".git")) and \
        git(root, "rev-parse", "--is-inside-work-tree") is not None


def files(root):
    """The tree's files as the builds see them, relative to `root`."""
    if is_checkout(root):
        listed = git(root, "ls-files", "-z", "-co", "--exclude-standard")
        return [f for f in listed.split("\0") if f and os.path.lexists(os.path.join(root, f))]
    found = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in CACHES and (folder != root or d not in LEFT_OUT)]
        dirs.sort()
        found += [os.path.relpath(os.path.join(folder, n), root) for n in sorted(names)]
    return found


def in_sources(root, relative):
    """Whether the path `relative` (which may not exist yet) would be among the tree's
    files: not in an ignored folder of a checkout, not in a plain tree's build folders."""
    if is_checkout(root):
        done = subprocess.run(["git", "-C", root, "check-ignore", "-q", "--no-index", relative],
                              capture_output=True, check=False)
        return done.returncode == 1
    parts = relative.split(os.sep)
    return parts[0] not in LEFT_OUT and not any(p in CACHES for p in parts)


def newest(root):
    return max((int(os.lstat(os.path.join(root, f)).st_mtime) for f in files(root)), default=0)


def epoch(root, warn):
    """The images' date in seconds since 1970; `warn` gets a line where it is not the commit's."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given is not None:
        if not given.isdigit():
            raise Fault(f"SOURCE_DATE_EPOCH must be seconds since 1970, not '{shown(given)}'")
        return int(given)
    if not is_checkout(root):
        return newest(root)
    committed = git(root, "log", "-1", "--format=%ct")
    if not committed or not committed.strip().isdigit():
        raise Fault(f"{shown(root)}: a git checkout without a commit (set SOURCE_DATE_EPOCH)")
    if git(root, "status", "--porcelain") == "":
        return int(committed)
    when = newest(root)
    warn(f"warning: the sources have uncommitted changes: the images are dated by the newest "
         f"file, {datetime.datetime.fromtimestamp(when, datetime.timezone.utc):%Y-%m-%d %H:%M:%S}"
         f" UTC, not by the last commit")
    return when
