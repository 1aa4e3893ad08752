#!/usr/bin/env python3
"""Publishing works on a sealed copy of the collection:

    sealed.py DIR SOURCE_DIR

- While it builds (the run stopped with SIGSTOP once "building launcher.exe" is printed, the
  collection changed, the run continued): a document removed, one replaced by text, one
  replaced by a hard link to a private file, Thumbs.db added, a named pipe made. Each run must
  fail with one line that names the change, leave --out's earlier images as they were and
  print no traceback.
- A collection with the modes a careless copy leaves (folders 0644, a file 0600, a PDF with
  execute bits) and two names for one file inside it: published, every folder is r-x and every
  file r-- on the ISO's Rock Ridge tree and 0755 and 0644 in the ZIP, and the collection is
  left as it was.

It uses the build folder of the first publishing run (DIR/build-first), one run at a time.
DEMO_COLLECTION and PUBLISH_URL come from the environment. Skipped (77) when not root.
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import zipfile

import earlier
import runs


def documents(source):
    sys.path.insert(0, os.path.join(source, "scripts", "lib"))
    import catalogue  # noqa: E402
    return catalogue.documents(source)


def publish(argv, env, log, during=None):
    """Runs publishing; with `during`, stops it once the Windows build begins, calls it and
    lets the run go on. Returns (status, stderr lines)."""
    process = runs.start(argv, env, log)
    if during and runs.wait_until(process, log, runs.building_windows):
        os.killpg(process.pid, signal.SIGSTOP)
        try:
            during()
        finally:
            os.killpg(process.pid, signal.SIGCONT)
    return runs.finish(process, log, runs.PATIENCE * 4)


def fresh(collection, demo):
    shutil.rmtree(collection, ignore_errors=True)
    shutil.copytree(demo, collection)


def earlier_out(out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    earlier.put(out)


def during_run_rows(collection, work, document):
    path = os.path.join(collection, document)

    def replace_by_text():
        with open(path, "w", encoding="utf-8") as f:
            f.write("not a PDF any more\n")

    def replace_by_private_link():
        private = os.path.join(work, "secrets.txt")
        with open(private, "w", encoding="utf-8") as f:
            f.write("db_password=s3cret\n")
        os.chmod(private, 0o600)
        os.remove(path)
        os.link(private, path)

    def add_thumbs():
        with open(os.path.join(collection, "Thumbs.db"), "wb") as f:
            f.write(b"\0" * 64)

    return [
        ("a document removed", lambda: os.remove(path), f"{path} was removed"),
        ("a document replaced by text", replace_by_text, f"{path} was changed"),
        ("a document replaced by a hard link to a private file", replace_by_private_link,
         f"{path} was changed"),
        ("Thumbs.db added", add_thumbs, f"{collection}/Thumbs.db was added"),
        ("a named pipe made", lambda: os.mkfifo(os.path.join(collection, "Поток")),
         f"{collection}/Поток is now a named pipe"),
    ]


def listed_modes(iso):
    """{path: mode string} of the ISO's Rock Ridge tree (xorriso's long listing)."""
    done = subprocess.run(["xorriso", "-indev", iso, "-find", "/", "-exec", "lsdl"],
                          capture_output=True, check=True, text=True)
    modes = {}
    for line in done.stdout.splitlines():
        if line[:1] in "d-":
            modes[line.split("'", 1)[1].rsplit("'", 1)[0]] = line.split()[0]
    return modes


def main(argv):
    if os.geteuid() != 0:
        print("sealed.py: not root: the publishing tests need root")
        return 77
    directory, source = argv[1:3]
    work = os.path.join(directory, "sealed")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    demo = os.environ["DEMO_COLLECTION"]
    env = dict(os.environ, LAUNCHER_PUBLISH_BUILD=os.path.join(directory, "build-first"))
    collection, out = os.path.join(work, "collection"), os.path.join(work, "out")
    argv = [os.path.join(source, "scripts", "publish"), "--collection", collection, "--url",
            os.environ["PUBLISH_URL"], "--out", out]
    document = documents(source)[0]
    failures = []

    for name, change, wanted in during_run_rows(collection, work, document):
        fresh(collection, demo)
        earlier_out(out)
        status, lines = publish(argv, env, os.path.join(work, "stderr"), during=change)
        problems = earlier.problems(out)
        if status != 1:
            problems.append(f"exit status {status}, not 1")
        faults = [line for line in lines if line.startswith("publish: --collection: ")]
        if len(faults) != 1 or wanted not in faults[0] or "during publishing" not in faults[0]:
            problems.append(f"no one line naming '{wanted}': {lines[-2:]}")
        if any("Traceback" in line for line in lines):
            problems.append("a traceback")
        print(f"{'FAIL' if problems else 'ok'}: {name}: {lines[-1:]}")
        failures += [f"{name}: {p}" for p in problems]

    # Careless modes and two names for one file: published with the reader's modes.
    fresh(collection, demo)
    os.makedirs(os.path.join(collection, "Материалы"))
    shutil.copy(os.path.join(collection, document),
                os.path.join(collection, "Материалы", "Копия.pdf"))
    os.link(os.path.join(collection, "Материалы", "Копия.pdf"),
            os.path.join(collection, "Материалы", "Та же копия.pdf"))
    os.chmod(os.path.join(collection, document), 0o755)
    os.chmod(os.path.join(collection, "Материалы", "Копия.pdf"), 0o600)
    for folder in (os.path.join(collection, "Материалы"), collection):
        os.chmod(folder, 0o644)
    before = sorted((os.path.relpath(os.path.join(d, n), collection),
                     stat.filemode(os.lstat(os.path.join(d, n)).st_mode))
                    for d, dirs, files in os.walk(collection) for n in dirs + files)
    shutil.rmtree(out, ignore_errors=True)
    status, lines = publish(argv, env, os.path.join(work, "stderr"))
    problems = [] if status == 0 else [f"exit status {status}: {lines[-1:]}"]
    if status == 0:
        for path, mode in listed_modes(os.path.join(out, "proceedings.iso")).items():
            if not path.startswith("/collection"):
                continue
            wanted = "dr-xr-xr-x" if mode.startswith("d") else "-r--r--r--"
            if mode != wanted:
                problems.append(f"the ISO's {path} is {mode}, not {wanted}")
        with zipfile.ZipFile(os.path.join(out, "proceedings.zip")) as archive:
            for info in archive.infolist():
                if "/collection" not in info.filename:
                    continue
                mode = info.external_attr >> 16 & 0o777
                wanted = 0o755 if info.is_dir() else 0o644
                if mode != wanted:
                    problems.append(f"the ZIP's {info.filename} is {mode:o}, not {wanted:o}")
            names = archive.namelist()
            for copy in ("Копия.pdf", "Та же копия.pdf"):
                if not any(n.endswith(f"/collection/Материалы/{copy}") for n in names):
                    problems.append(f"the ZIP lacks Материалы/{copy}")
    # Root reads folders without their execute bits.
    after = sorted((os.path.relpath(os.path.join(d, n), collection),
                    stat.filemode(os.lstat(os.path.join(d, n)).st_mode))
                   for d, dirs, files in os.walk(collection) for n in dirs + files)
    if after != before:
        problems.append("publishing changed the collection's files or their modes")
    print(f"{'FAIL' if problems else 'ok'}: careless modes and two names for one file")
    failures += [f"careless modes: {p}" for p in problems]

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
