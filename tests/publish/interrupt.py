#!/usr/bin/env python3
"""Ctrl-C while scripts/publish builds:

    interrupt.py DIR SOURCE_DIR

Publishes the demo collection with the build folder of the first publishing run (DIR/build-first,
so warm) and interrupts it (SIGINT, as the terminal sends it to the foreground group) once the
Windows build has begun, and once a process runs inside the Debian 11 system. Each time it
must exit with 130 and "publish: interrupted" as its last line, leave --out as it was (a new
one not made, an old one with its earlier images) and, in the Debian 11 phase, no process,
mount or copy of that system. DEMO_COLLECTION and PUBLISH_URL come from the environment.
Skipped (77) when not root.
"""
import os
import signal
import subprocess
import sys

import earlier
import runs


def descendants(pid):
    """The processes below `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def chroot_of(pid):
    """The root of a process below `pid` that runs in another system, or None."""
    for child in descendants(pid):
        try:
            root = os.readlink(f"/proc/{child}/root")
        except OSError:
            continue
        if root != "/" and root.startswith("/var/tmp/mmdebstrap."):
            return root
    return None


def interrupt_when(argv, env, ready):
    """Starts publishing, waits until ready(process, stderr so far) gives a value, sends
    SIGINT to its group; returns (exit status, stderr lines, the value)."""
    log = os.path.join(env["WORK"], "stderr")
    # The terminal's Ctrl-C goes to the run's group.
    process = runs.start(argv, env, log)
    value = runs.wait_until(process, log, lambda text: ready(process, text))
    if value is not None:
        os.killpg(process.pid, signal.SIGINT)
    status, lines = runs.finish(process, log)
    return status, lines, value


def main(argv):
    if os.geteuid() != 0:
        print("interrupt.py: not root: scripts/publish needs root")
        return 77
    directory, source = argv[1:3]
    work = os.path.join(directory, "interrupt")
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(work)
    env = dict(os.environ, WORK=work, LAUNCHER_PUBLISH_BUILD=os.path.join(directory, "build-first"))
    publish = [os.path.join(source, "scripts", "publish"), "--collection",
               os.environ["DEMO_COLLECTION"], "--url", os.environ["PUBLISH_URL"]]
    failures = []

    # While the Windows program is built, into an --out not yet there.
    new_out = os.path.join(work, "new", "out")
    status, lines, value = interrupt_when(
        publish + ["--out", new_out], env,
        lambda _p, err: runs.building_windows(err))
    problems = []
    if value is None:
        problems.append("the Windows build never began")
    if os.path.exists(os.path.join(work, "new")):
        problems.append("--out, or a folder for it, was made")
    failures += check("the Windows build", status, lines, problems)

    # While a process runs in the Debian 11 system, into an --out with earlier images.
    old_out = os.path.join(work, "old")
    os.makedirs(old_out)
    earlier.put(old_out)
    status, lines, copy = interrupt_when(publish + ["--out", old_out], env,
                                         lambda process, _err: chroot_of(process.pid))
    problems = []
    if copy is None:
        problems.append("no process ever ran in the Debian 11 system")
    else:
        if os.path.exists(copy):
            problems.append(f"{copy} left in place")
        with open("/proc/self/mountinfo", encoding="utf-8") as mounts:
            if any(f" {copy}/" in line or f" {copy} " in line for line in mounts):
                problems.append(f"mounts left under {copy}")
    problems += earlier.problems(old_out)
    failures += check("the Debian 11 build", status, lines, problems)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def check(phase, status, lines, problems):
    if status != 130:
        problems.append(f"exit status {status}, not 130")
    if not lines or lines[-1] != "publish: interrupted":
        problems.append(f"the last line is {lines[-1:]!r}, not 'publish: interrupted'")
    print(f"{'FAIL' if problems else 'ok'}: Ctrl-C during {phase}: {lines[-1:]}")
    return [f"{phase}: {p}" for p in problems]


if __name__ == "__main__":
    sys.exit(main(sys.argv))
