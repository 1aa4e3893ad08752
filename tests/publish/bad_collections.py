#!/usr/bin/env python3
"""scripts/publish with collections and addresses it must refuse:

    bad_collections.py SOURCE_DIR DEMO_COLLECTION

Each case spoils a copy of the demo collection or the address; scripts/publish must exit with
status 1 and one line "publish: ..." on stderr that names the file or value at fault, and leave
nothing in --out (where the images of an earlier run lie). All of them fail before anything is
built. Skipped (77) when not root: scripts/publish needs root before it checks anything.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

GOOD_URL = "https://veldora.example.net/2023/"


def remove(name):
    return lambda folder: os.remove(os.path.join(folder, name))


def truncate(name):
    def spoil(folder):
        path = os.path.join(folder, name)
        with open(path, "r+b") as pdf:
            pdf.truncate(os.path.getsize(path) // 2)
    return spoil


def add(*names, size=0):
    """Adds files (a path with / in a sub-folder); `size` bytes each, sparse."""
    def spoil(folder):
        for name in names:
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.truncate(size)
    return spoil


def keep(_):
    pass


# name, what is done to the collection, the address (None: the build's placeholder), other
# options, what the line must hold ({c}: the collection's folder)
CASES = [
    ("missing document", remove("Обложка.pdf"), GOOD_URL, [], ["{c}/Обложка.pdf: missing"]),
    ("truncated PDF", truncate("Цифровое обучение.pdf"), GOOD_URL, [],
     ["{c}/Цифровое обучение.pdf: not a sound PDF"]),
    ("forbidden name", add("Итоги: 2023.pdf"), GOOD_URL, [], ["{c}/Итоги: 2023.pdf: ", "':'"]),
    ("names equal but for case", add("Приложения/Программа.pdf", "Приложения/ПРОГРАММА.pdf"),
     GOOD_URL, [], ["{c}/Приложения/Программа.pdf: ", "'ПРОГРАММА.pdf'", "case"]),
    ("placeholder address", keep, None, [], ["--url: '{url}'", "placeholder"]),
    ("http address", keep, "http://veldora.example.net/2023/", [],
     ["--url: '{url}'", "https://"]),
    ("over the medium's size", add("Видео.mp4", size=800 * 1000 * 1000), GOOD_URL,
     ["--medium", "cd"], ["{c}: ", "do not fit a cd"]),
]


def placeholder(source):
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r'^set\(CONFERENCE_URL "([^"]*)"', cmake.read(), re.M)
    if not found:
        sys.exit("no CONFERENCE_URL default in CMakeLists.txt")
    return found.group(1)


def main(argv):
    if os.geteuid() != 0:
        print("bad_collections.py: not root: scripts/publish needs root")
        return 77
    if len(argv) != 3:
        print("usage: bad_collections.py SOURCE_DIR DEMO_COLLECTION", file=sys.stderr)
        return 2
    source, demo = argv[1:]
    failures = []
    with tempfile.TemporaryDirectory(prefix="bad-collections-") as work:
        for number, (name, spoil, url, options, wanted) in enumerate(CASES):
            collection = os.path.join(work, str(number), "collection")
            out = os.path.join(work, str(number), "out")
            shutil.copytree(demo, collection)
            spoil(collection)
            # Images of an earlier run, which must not pass for this one's.
            os.makedirs(out)
            for image in ("proceedings.iso", "proceedings.zip"):
                with open(os.path.join(out, image), "wb") as f:
                    f.write(b"earlier run")
            url = url or placeholder(source)
            wanted = [w.format(c=collection, url=url) for w in wanted]
            done = subprocess.run(
                [os.path.join(source, "scripts", "publish"), "--collection", collection,
                 "--url", url, "--out", out] + options,
                capture_output=True, text=True, timeout=120, check=False)
            lines = done.stderr.splitlines()
            problems = []
            if done.returncode != 1:
                problems.append(f"exit status {done.returncode}, not 1")
            if len(lines) != 1 or not lines[0].startswith("publish: "):
                problems.append(f"stderr is not one line 'publish: ...': {done.stderr!r}")
            elif any(w not in lines[0] for w in wanted):
                problems.append(f"the line {lines[0]!r} does not hold all of {wanted}")
            if os.listdir(out):
                problems.append(f"--out holds {sorted(os.listdir(out))}")
            print(f"{'FAIL' if problems else 'ok'}: {name}: {lines[-1] if lines else ''}")
            failures += [f"{name}: {p}" for p in problems]
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
