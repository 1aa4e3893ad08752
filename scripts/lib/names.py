"""Whether every name in a tree survives FAT32, exFAT, Joliet and Windows.

The files and folders must have none of <>:"/\\|?* or control characters, no trailing dot
or space, no reserved device name, at most 103 UTF-16 code units, and no two names in one
folder equal but for case.
"""
import os

from runner import shown

FORBIDDEN = set('<>:"/\\|?*')
RESERVED = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{n}" for d in ("COM", "LPT") for n in range(1, 10)}
MAX_UTF16 = 103


def fault(name):
    """What is wrong with one name, or None."""
    if name in ("", ".", ".."):
        return "is empty or a dot name"
    for c in name:
        if c in FORBIDDEN:
            return f"holds the character {c!r}"
        if ord(c) < 32 or ord(c) == 127:
            return f"holds the control character U+{ord(c):04X}"
    if name[-1] in ". ":
        return "ends in a dot or a space"
    stem = name.split(".", 1)[0].rstrip(" ").upper()
    if stem in RESERVED:
        return f"is the reserved device name {stem}"
    units = len(name.encode("utf-16-le")) // 2
    if units > MAX_UTF16:
        return f"is {units} UTF-16 code units long (at most {MAX_UTF16})"
    return None


def folded(name):
    """The name as Windows and FAT compare it: each character upper-cased on its own."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def check_folder(folder, names):
    seen = {}
    for name in sorted(names):
        problem = fault(name)
        if problem:
            return f"{shown(os.path.join(folder, name))}: the name {problem}"
        key = folded(name)
        if key in seen:
            return (f"{shown(os.path.join(folder, name))}: the name equals "
                    f"'{shown(seen[key])}' when case is ignored")
        seen[key] = name
    return None


def check_tree(top, display):
    """The first fault of the names under `top`, named under `display`, or None."""
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        names = dirs + files
        shown_folder = os.path.normpath(os.path.join(display, os.path.relpath(folder, top)))
        try:
            for n in names:
                n.encode("utf-8")
        except UnicodeError:
            return f"{shown(shown_folder)}: a name in it is not valid UTF-8"
        problem = check_folder(shown_folder, names)
        if problem:
            return problem
    return None
