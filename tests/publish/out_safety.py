#!/usr/bin/env python3
"""What publishing does to --out and its build folder:

    out_safety.py DIR SOURCE_DIR

- An image in --out of the images' name that publishing did not make is refused before any
  build, with one line; with --force it is replaced, and the record of what publishing made
  is written beside the images.
- --out in the source tree, where the next run would count the images among the sources, is
  refused; in its ignored build folder it is not.
- Where the earlier ZIP cannot be replaced (immutable, chattr +i), the run fails with one line
  and the earlier ISO is not replaced either.
- Two runs at once with one build folder: the second says which run holds it and waits; each
  medium holds its own address (the second's with $( ), quotes and a semicolon, which reach
  the builds' files escaped).

It uses the build folder of the first publishing run (DIR/build-first). DEMO_COLLECTION and
PUBLISH_URL come from the environment. Skipped (77) when not root.
"""
import os
import shutil
import subprocess
import sys
import zipfile

import earlier
import runs

# With the characters the builds' files quote differently (CMake, ninja, the shell).
OTHER_URL = "https://second.example.org/2023/?a=$(b)&c='d';e"


def run(argv, env, log):
    with open(log, "w", encoding="utf-8") as err:
        status = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err, env=env, check=False).returncode
    with open(log, encoding="utf-8") as text:
        return status, text.read().splitlines()


def faults(lines):
    return [line for line in lines if line.startswith("publish: ") and "warning" not in line]


def readme_address(archive):
    with zipfile.ZipFile(archive) as images:
        return images.read("proceedings/README.txt").decode("utf-8-sig")


def main(argv):
    if os.geteuid() != 0:
        print("out_safety.py: not root: the publishing tests need root")
        return 77
    directory, source = argv[1:3]
    work = os.path.join(directory, "out-safety")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    build = os.path.join(directory, "build-first")
    env = dict(os.environ, LAUNCHER_PUBLISH_BUILD=build)
    url = os.environ["PUBLISH_URL"]
    collection = os.path.join(work, "collection")
    shutil.copytree(os.environ["DEMO_COLLECTION"], collection)

    def publish(out, *extra, address=url):
        return [os.path.join(source, "scripts", "publish"), "--collection", collection,
                "--url", address, "--out", out, *extra]

    failures = []

    def report(name, problems, lines):
        print(f"{'FAIL' if problems else 'ok'}: {name}: {lines[-1:]}")
        failures.extend(f"{name}: {p}" for p in problems)

    # Someone else's proceedings.zip: refused at once; replaced with --force.
    out = os.path.join(work, "foreign")
    os.makedirs(out)
    with open(os.path.join(out, "proceedings.zip"), "wb") as f:
        f.write(b"a colleague's archive")
    status, lines = run(publish(out), env, os.path.join(work, "foreign.log"))
    problems = [] if status == 1 else [f"exit status {status}, not 1"]
    if len(faults(lines)) != 1 or "was not made by publishing" not in lines[-1] or \
            "--force" not in lines[-1]:
        problems.append(f"not one line naming the file and --force: {lines}")
    if sorted(os.listdir(out)) != ["proceedings.zip"]:
        problems.append(f"--out holds {sorted(os.listdir(out))}")
    report("an image publishing did not make", problems, lines)
    status, lines = run(publish(out, "--force"), env, os.path.join(work, "force.log"))
    problems = [] if status == 0 else [f"exit status {status} with --force"]
    if status == 0:
        if sorted(os.listdir(out)) != [".proceedings.published", "proceedings.iso",
                                       "proceedings.zip"]:
            problems.append(f"--out holds {sorted(os.listdir(out))}")
        # The next run takes them for its own.
        status, lines = run(publish(out), env, os.path.join(work, "again.log"))
        if status != 0:
            problems.append(f"the next run over publishing's own images: status {status}: "
                            f"{lines[-1:]}")
    report("--force, then a run over its own images", problems, lines)

    # --out in the sources, and in their ignored build folder.
    inside = os.path.join(source, "docs", "images")
    status, lines = run(publish(inside), env, os.path.join(work, "sources.log"))
    problems = [] if status == 1 else [f"exit status {status}, not 1"]
    if len(faults(lines)) != 1 or "lies in the source tree" not in lines[-1]:
        problems.append(f"not one line saying so: {lines}")
    if os.path.exists(inside):
        problems.append(f"{inside} was made")
    report("--out in the source tree", problems, lines)

    # An earlier ZIP that cannot be replaced: neither image is.
    out = os.path.join(work, "immutable")
    os.makedirs(out)
    earlier.put(out)
    zip_path = os.path.join(out, "proceedings.zip")
    if subprocess.run(["chattr", "+i", zip_path], capture_output=True,
                      check=False).returncode != 0:
        print("skipped: an immutable earlier ZIP (this file system has no chattr +i)")
    else:
        try:
            status, lines = run(publish(out), env, os.path.join(work, "immutable.log"))
        finally:
            subprocess.run(["chattr", "-i", zip_path], check=False)
        problems = [] if status == 1 else [f"exit status {status}, not 1"]
        # After the builds' progress lines, the one fault.
        if "cannot be replaced" not in lines[-1] or "nothing was replaced" not in lines[-1] or \
                any("Traceback" in line for line in lines):
            problems.append(f"not one line saying so: {lines[-2:]}")
        problems += earlier.problems(out)
        report("an earlier ZIP that cannot be replaced", problems, lines)

    # Two runs at once with one build folder, each into its own --out with its own address.
    first_out, second_out = os.path.join(work, "first"), os.path.join(work, "second")
    first_log, second_log = os.path.join(work, "first.log"), os.path.join(work, "second.log")
    first = runs.start(publish(first_out), env, first_log)
    runs.wait_until(first, first_log, runs.building_windows)
    second_status, second_lines = run(publish(second_out, address=OTHER_URL), env, second_log)
    first_status, _ = runs.finish(first, first_log, 600)
    problems = []
    if (first_status, second_status) != (0, 0):
        problems.append(f"exit statuses {first_status} and {second_status}")
    if not any(line.startswith(f"publish: waiting for the run that builds in {build}: process "
                               f"{first.pid},") for line in second_lines):
        problems.append(f"the second run did not say whom it waits for: {second_lines[:6]}")
    if not problems:
        for out, address in ((first_out, url), (second_out, OTHER_URL)):
            text = readme_address(os.path.join(out, "proceedings.zip"))
            others = {url, OTHER_URL} - {address}
            if address not in text or any(o in text for o in others):
                problems.append(f"{out}/proceedings.zip's README.txt does not hold {address} "
                                "alone")
    report("two runs at once", problems, second_lines)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
