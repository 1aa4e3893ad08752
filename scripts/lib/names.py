"""Whether every name in a tree survives FAT32, exFAT, Joliet and Windows unchanged.

The files and folders must have none of <>:"/\\|?*; or control characters, no character
outside the Basic Multilingual Plane (Joliet holds UCS-2), no bidirectional or zero-width
control, no trailing dot or space, no reserved device name (COM¹ among them), be in Unicode's
composed form (NFC: a decomposed twin shows alike and is another name), at most 103 UTF-16
code units (xorriso's -joliet-long), no two names in one folder equal but for case, and each
path at most 240 characters once under D:\\ (the disc) or the ZIP's top folder.
"""
import os
import unicodedata

from runner import shown

FORBIDDEN = set('<>:"/\\|?*;')
RESERVED = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{n}" for d in ("COM", "LPT")
                                           for n in [*"123456789", "¹", "²", "³"]}
MAX_UTF16 = 103
MAX_PATH = 240
# Bidirectional and zero-width controls: they make a name show as another.
INVISIBLE = {0x061C, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2060, 0xFEFF} | \
    set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))


def fault(name):
    """What is wrong with one name, or None."""
    if name in ("", ".", ".."):
        return "is empty or a dot name"
    for c in name:
        if c in FORBIDDEN:
            return f"holds the character {c!r}"
        if ord(c) < 32 or 127 <= ord(c) < 160:
            return f"holds the control character U+{ord(c):04X}"
        if ord(c) in INVISIBLE:
            return f"holds the invisible control character U+{ord(c):04X}"
        if ord(c) > 0xFFFF:
            return (f"holds the character {c} (U+{ord(c):X}), which Joliet (what Windows reads "
                    "on a disc) cannot hold")
    if unicodedata.normalize("NFC", name) != name:
        return ("is not in Unicode's composed form (NFC): save it composed (a decomposed name "
                "shows alike and is another)")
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


def too_long(relative, top_folder):
    """Where the path `relative` in collection/ is too long once under D:\\ or in the ZIP's
    top folder `top_folder`, the fault; else None."""
    for prefix in ("D:\\", top_folder + "\\"):
        whole = prefix + "collection\\" + relative.replace("/", "\\")
        if len(whole) > MAX_PATH:
            return (f"is {len(whole)} characters long under {prefix} (at most {MAX_PATH}, so "
                    "that Windows opens it): shorten the name or its folders")
    return None


def check_tree(top, display, top_folder="proceedings"):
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
        for name in sorted(names):
            relative = os.path.relpath(os.path.join(folder, name), top)
            problem = too_long(relative, top_folder)
            if problem:
                return f"{shown(os.path.join(shown_folder, name))}: the path {problem}"
    return None


def check_catalogue(path):
    """The first fault of the document names app/catalogue.tsv gives its tiles, as
    PATH:LINE: ..., or None: the rules the collection's names follow, at build time."""
    with open(path, encoding="utf-8-sig", errors="replace") as text:
        lines = text.read().split("\n")
    for number, line in enumerate(lines, 1):
        fields = line.rstrip("\r").split("\t")
        if line.startswith("#") or len(fields) != 3:
            continue  # lfmc --catalogue names what is wrong with the line itself
        target = fields[2]
        if target == "@CONFERENCE_URL@" or target.startswith("https://"):
            continue
        problem = fault(target)
        if problem:
            return f"{path}:{number}: the document name '{shown(target)}' {problem}"
        problem = too_long(target, "proceedings")
        if problem:
            return f"{path}:{number}: the document name '{shown(target)}': the path {problem}"
    return None


if __name__ == "__main__":
    import sys
    if len(sys.argv) != 3 or sys.argv[1] != "--catalogue":
        sys.exit("usage: names.py --catalogue app/catalogue.tsv")
    found = check_catalogue(sys.argv[2])
    if found:
        sys.exit(f"catalogue: {found}")
