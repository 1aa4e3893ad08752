#!/usr/bin/env python3
"""The images written into an --out that runs full (a small tmpfs):

    out_full.py SOURCE_DIR

xorriso's run finds no room for the ISO; with room for the ISO the zip writer runs out. Each
must be one fault with the tool's reason ("exceeds free space", "No space left on device"),
and --out must hold the earlier images as they were and nothing else. Needs root (mount):
skipped (77) otherwise.
"""
import os
import subprocess
import sys
import tempfile

import earlier



def main(argv):
    if os.geteuid() != 0:
        print("out_full.py: not root: it mounts a tmpfs")
        return 77
    sys.dont_write_bytecode = True  # the sources stay as they are
    sys.path.insert(0, os.path.join(argv[1], "scripts", "lib"))
    import inputs  # pylint: disable=import-outside-toplevel
    import medium  # pylint: disable=import-outside-toplevel
    from runner import Fault  # pylint: disable=import-outside-toplevel

    failures = []
    # tmpfs size, what the line must hold
    rows = [("64k", "exceeds free space"), ("1m", "No space left on device")]
    with tempfile.TemporaryDirectory(prefix="out-full-") as work:
        stage = os.path.join(work, "tree")
        os.makedirs(stage)
        with open(os.path.join(stage, "Видео.bin"), "wb") as data:
            data.write(os.urandom(600 * 1024))  # does not compress
        for size, wanted in rows:
            out = os.path.join(work, f"out-{size}")
            os.makedirs(out)
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", out],
                           check=True)
            try:
                earlier.put(out)
                given = inputs.Inputs(collection="collection", url="https://a.example/",
                                      out=out)
                try:
                    medium.write_images(stage, given, 1700000000, out, lambda _: None)
                    line = ""
                except Fault as fault:
                    line = str(fault)
                kept = earlier.problems(out)
            finally:
                subprocess.run(["umount", out], check=True)
            problems = []
            if wanted not in line or "\n" in line:
                problems.append(f"the fault is {line!r}, not one line with {wanted!r}")
            problems += kept
            print(f"{'FAIL' if problems else 'ok'}: tmpfs of {size}: {line}")
            failures += [f"tmpfs of {size}: {p}" for p in problems]
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
