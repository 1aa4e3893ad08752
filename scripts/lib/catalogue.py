"""The contents as app/catalogue.tsv lists them, and as the built programs open them.

The build makes the program's catalogue from app/catalogue.tsv; its check of the description
(formcheck) clicks every tile of the built window and writes what the program opens into the
build folder: catalogue.json (the title and, in reading order, each tile's caption, kind and
target) and documents.txt (the documents, one path a line, under collection/).
"""
import codecs
import json
import os

from runner import Fault

FOLDER = "collection/"


def documents(root):
    """The documents app/catalogue.tsv names, in its order: file names in collection/. The file
    is read as lfmc --catalogue reads it for the build: UTF-8, a leading byte order mark and CRLF
    line ends allowed."""
    path = os.path.join(root, "app", "catalogue.tsv")
    try:
        with open(path, "rb") as data:
            raw = data.read()
    except OSError as error:
        raise Fault(f"app/catalogue.tsv: {error.strerror}") from error
    if raw.startswith(codecs.BOM_UTF8):
        raw = raw[len(codecs.BOM_UTF8):]
    try:
        lines = raw.decode("utf-8").split("\n")
    except UnicodeDecodeError as error:
        before = raw[:error.start].decode("utf-8")
        line = before.count("\n") + 1
        column = len(before) - before.rfind("\n")
        raise Fault(f"app/catalogue.tsv:{line}:{column}: not valid UTF-8 (saved as Windows-1251? "
                    "save it as UTF-8)") from None
    found = []
    for number, line in enumerate(lines, 1):
        line = line[:-1] if line.endswith("\r") else line
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 3:
            count = f"{len(fields)} field" + ("" if len(fields) == 1 else "s")
            hint = " (a tab at the end of the line?)" if len(fields) > 3 and not fields[-1] else ""
            raise Fault(f"app/catalogue.tsv:{number}: expected tile, caption and target "
                        f"separated by tabs, found {count}{hint}")
        target = fields[2]
        if target != "@CONFERENCE_URL@" and not target.startswith("https://"):
            found.append(target)
    return found


def built(folder):
    """What the program built in `folder` opens: (catalogue.json's entries, documents)."""
    try:
        with open(os.path.join(folder, "catalogue.json"), encoding="utf-8") as text:
            entries = json.load(text)["entries"]
        with open(os.path.join(folder, "documents.txt"), encoding="utf-8") as text:
            paths = text.read().splitlines()
    except (OSError, ValueError, KeyError) as error:
        raise Fault(f"{folder}: no catalogue of the built program ({error})") from error
    if any(not path.startswith(FOLDER) for path in paths):
        raise Fault(f"{folder}/documents.txt: a document outside {FOLDER}")
    return entries, [path[len(FOLDER):] for path in paths]


def check_programs(wanted, programs):
    """Every built program opens the documents the collection was checked for, and no other."""
    for name, opened in programs:
        if sorted(opened) != sorted(wanted):
            missing = [d for d in wanted if d not in opened]
            extra = [d for d in opened if d not in wanted]
            raise Fault(f"{name} opens other documents than app/catalogue.tsv names "
                        f"(not opened: {missing}; not named: {extra}): build it again")
