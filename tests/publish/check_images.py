#!/usr/bin/env python3
"""Checks the images of one publishing run (tests/publish/images.sh make):

    check_images.py DIR

DIR holds first/proceedings.iso and .zip (published for a CD), the input collection/,
keys/cert.pem and the Windows build in build-first/windows. The ISO's Joliet tree, its Rock
Ridge tree and the zip must hold the same files: the two programs, the Linux one's
accessibility module, the licence of its face (naming the face and holding the licence's
text), the collection byte for byte, autorun, README.txt (which names the licence's file) and
the web page (index.html, cover.png), under the same (Cyrillic) names, with the execute bits
and zip flags a user's system needs; the ISO alone holds autorun.inf, whose icon is a square one;
README.txt lists the contents and says what to do when nothing starts, and nothing of USB
sticks; the page shows in Chromium (tests/page/check_page.py); launcher.exe must be signed
with the certificate, run from swap with the checksum of the file as shipped, and describe
itself in its version resource; both programs must hold the address.
PUBLISH_URL, PUBLISH_PUBLISHER, PROJECT_VERSION and SOURCE_DATE_EPOCH give what was published.
Skipped (77) when not root, as the run that makes the images is.
"""
import json
import os
import re
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

NAME = "proceedings"
MODULE = "liblauncher-atk.so"
LICENSE = "OpenSans-LICENSE.txt"
LIBRARIES = "Libraries-LICENSE.txt"
TOP = {"launcher.exe", "launcher", "launcher.lz4", "launcher.bin", MODULE, LICENSE, LIBRARIES, "collection", "autorun",
       "README.txt", "index.html", "cover.png"}
ISO_ONLY = {"autorun.inf"}
EXECUTABLE = {"launcher", "launcher.bin", "autorun", "launcher.exe"}
ZIP_UTF8 = 0x800  # general-purpose bit 11: the name is UTF-8

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, check=False, **kwargs)


# --- the three trees, each as {relative path: bytes of a file, or None for a folder}


def read_tree(top):
    tree = {}
    for folder, dirs, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        for d in dirs:
            tree[os.path.normpath(os.path.join(rel, d))] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as data:
                tree[os.path.normpath(os.path.join(rel, f))] = data.read()
    return tree


def extract_iso(iso, into, joliet):
    argv = ["xorriso", "-abort_on", "FAILURE"]
    if joliet:
        argv += ["-read_fs", "norock"]  # names from the Joliet tree, as Windows reads them
    argv += ["-osirrox", "on", "-indev", iso, "-extract", "/", into]
    done = run(argv)
    if done.returncode != 0:
        sys.exit(f"xorriso cannot extract {iso}: {done.stderr.decode(errors='replace')}")
    return read_tree(into)


def modes_of(top):
    """Permission bits of every file and folder under `top`."""
    out = {}
    for folder, dirs, files in os.walk(top):
        for n in dirs + files:
            path = os.path.join(folder, n)
            out[os.path.relpath(path, top)] = os.lstat(path)
    return out


def zip_tree(path, epoch):
    tree = {}
    with zipfile.ZipFile(path) as archive:
        check(archive.testzip() is None, "the zip has an entry whose CRC does not match")
        infos = archive.infolist()
        names = [i.filename for i in infos]
        check(names[0] == NAME + "/", f"the zip's first entry is {names[0]!r}, not {NAME}/")
        check(all(n.startswith(NAME + "/") for n in names), f"entries outside {NAME}/: {names}")
        # Folders before what they hold, each folder's entries sorted: the order of the tree.
        keys = [n.rstrip("/").split("/") for n in names]
        check(keys == sorted(keys), f"the zip's entries are not in sorted order: {names}")
        for info in infos:
            name = info.filename
            rel = name[len(NAME) + 1:].rstrip("/")
            ascii_name = all(ord(c) < 128 for c in name)
            check(bool(info.flag_bits & ZIP_UTF8) == (not ascii_name),
                  f"zip {name!r}: UTF-8 flag {'set' if ascii_name else 'missing'}")
            check(info.create_system == 3, f"zip {name!r}: made on system {info.create_system}, "
                  "not Unix (3), so its mode is not read")
            check(info.date_time == time.gmtime(epoch - epoch % 2)[:6],  # zip: 2-second steps
                  f"zip {name!r}: dated {info.date_time}, not SOURCE_DATE_EPOCH")
            mode = info.external_attr >> 16
            if name.endswith("/"):
                want = stat.S_IFDIR | 0o755
            elif rel in EXECUTABLE:
                want = stat.S_IFREG | 0o755
            else:
                want = stat.S_IFREG | 0o644
            check(mode == want, f"zip {name!r}: mode {oct(mode)}, not {oct(want)}")
            if rel:
                tree[rel] = None if name.endswith("/") else archive.read(info)
    return tree


# --- launcher.exe's version resource


def version_blocks(data, offset=0):
    """One block of a VS_VERSIONINFO resource: (key, value bytes, wType, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length  # text: counted in UTF-16 units
    value = data[pos:min(pos + size, end)]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = version_blocks(data, pos)
        children.append(child)
        pos = (pos + struct.unpack_from("<H", data, pos)[0] + 3) & ~3
    return key, value, kind, children


def version_strings(resource):
    key, fixed, _, children = version_blocks(resource)
    check(key == "VS_VERSION_INFO", f"the version resource's key is {key!r}")
    strings = {}
    for block_key, _, _, tables in children:
        if block_key != "StringFileInfo":
            continue
        for _, _, _, entries in tables:
            for name, value, _, _ in entries:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return fixed, strings


def check_version(exe, publisher, version, title):
    done = run(["wrestool", "-x", "--raw", "--type=16", exe])
    if not check(done.returncode == 0 and done.stdout, "launcher.exe has no version resource"):
        return
    fixed, strings = version_strings(done.stdout)
    want = {
        "FileDescription": title,
        "ProductName": title,
        "CompanyName": publisher,
        "LegalCopyright": "© " + publisher,
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": "launcher.exe",
    }
    for key, value in want.items():
        check(strings.get(key) == value,
              f"launcher.exe's {key} is {strings.get(key)!r}, not {value!r}")
    signature, _, file_ms, file_ls = struct.unpack_from("<IIII", fixed)
    numbers = [int(n) for n in version.split(".")] + [0] * (4 - len(version.split(".")))
    check(signature == 0xFEEF04BD, "the version resource has no fixed file information")
    check([file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF] == numbers,
          f"launcher.exe's fixed file version is {file_ms >> 16}.{file_ms & 0xFFFF}."
          f"{file_ls >> 16}.{file_ls & 0xFFFF}, not {version}")


# --- launcher.exe's header


def check_header(exe):
    """Run from swap from removable and network drives, with the checksum of the signed file:
    strip clears the flags and publish sets them again; signing keeps them and sets the
    checksum anew."""
    done = run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "windows",
                                             "pe_checksum.py"), exe])
    if not check(done.returncode == 0 and len(done.stdout.split()) == 3,
                 f"launcher.exe's header: {done.stderr.decode(errors='replace').strip()}"):
        return
    characteristics, stored, computed = (int(n, 16) for n in done.stdout.split())
    check((characteristics & 0x0C00) == 0x0C00, f"launcher.exe's Characteristics "
          f"{characteristics:#06x} lack 0x0400 and 0x0800 (run from swap), which strip clears")
    check(stored == computed, f"launcher.exe's PE checksum {stored:08x} is not the file's "
          f"{computed:08x}")


def check_start_order(iso):
    """A start's files lie first, one after another in the order they are read, so that a
    drive reads each start in one run after the directories: autorun, the starter, the packed
    program, the program and the module on Linux, autorun.inf and launcher.exe on Windows."""
    listing = run(["xorriso", "-indev", iso, "-find", "/", "-type", "f", "-exec", "report_lba",
                   "--"]).stdout.decode(errors="replace")
    extents = {}
    for line in listing.splitlines():
        if line.startswith("File data lba:"):
            fields = [field.strip() for field in line.split(":", 1)[1].split(",", 4)]
            extents[fields[4].strip("'").lstrip("/")] = (int(fields[1]), int(fields[2]))
    first = min(start for start, _ in extents.values())
    for order in (("autorun", "launcher", "launcher.lz4", "launcher.bin", MODULE),
                  ("autorun.inf", "launcher.exe")):
        present = [name for name in order if name in extents]
        spans = [extents[name] for name in present]
        check(all(a[0] + a[1] == b[0] for a, b in zip(spans, spans[1:])),
              f"the ISO does not hold {', '.join(present)} one after another: {spans}")
    check(extents.get("autorun", (None,))[0] == first,
          f"autorun's data is not the ISO's first: {sorted(extents.items(), key=lambda e: e[1])[:3]}")


# --- the signature


def check_square_icon(exe, index, work):
    """The `index`-th icon group of `exe` (as Windows counts them, in resource order) holds
    square images only."""
    listing = run(["wrestool", "-l", "--type=14", exe]).stdout.decode()
    names = [line.split("--name=")[1].split(" ")[0].strip("'") for line in listing.splitlines()
             if "--name=" in line]
    if not check(len(names) > index, f"launcher.exe has no icon group {index}: {names}"):
        return
    ico = os.path.join(work, "icon.ico")
    with open(ico, "wb") as out:
        out.write(run(["wrestool", "-x", "--type=14", f"--name={names[index]}", exe]).stdout)
    sizes = [(int(line.split("--width=")[1].split()[0]), int(line.split("--height=")[1].split()[0]))
             for line in run(["icotool", "-l", ico]).stdout.decode().splitlines()
             if "--width=" in line]
    check(sizes and all(w == h for w, h in sizes),
          f"autorun.inf's icon {index} ({names[index]}) is not square: {sizes}")


def check_signature(exe, cert, work):
    done = run(["osslsigncode", "verify", "-CAfile", cert, "-in", exe])
    check(done.returncode == 0, "launcher.exe's signature does not verify against the test "
          f"certificate: {done.stdout.decode(errors='replace')[-600:]}")
    # And not against any other: the verification is worth something.
    other = os.path.join(work, "other.pem")
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                "/CN=Launcher test publisher", "-keyout", os.path.join(work, "other.key"),
                "-out", other])
    if check(made.returncode == 0, "openssl cannot make a second certificate"):
        done = run(["osslsigncode", "verify", "-CAfile", other, "-in", exe])
        check(done.returncode != 0, "launcher.exe's signature verifies against a stranger's "
              "certificate of the same name")


# ---


def main(argv):
    if os.geteuid() != 0:
        print("check_images.py: not root: the images are made as root")
        return 77
    if len(argv) != 2:
        print("usage: check_images.py DIR", file=sys.stderr)
        return 2
    top = argv[1]
    url = os.environ["PUBLISH_URL"].encode()
    publisher = os.environ["PUBLISH_PUBLISHER"]
    version = os.environ["PROJECT_VERSION"]
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    iso = os.path.join(top, "first", NAME + ".iso")
    # What the published programs show and open, as the publishing run's build wrote it.
    with open(os.path.join(top, "build-first", "windows", "catalogue.json"),
              encoding="utf-8") as built:
        content = json.load(built)
    title, entries = content["title"], content["entries"]
    collection = read_tree(os.path.join(top, "collection"))

    with tempfile.TemporaryDirectory(prefix="check-images-") as work:
        rock = os.path.join(work, "rock-ridge")
        trees = {
            "the ISO's Joliet tree": extract_iso(iso, os.path.join(work, "joliet"), joliet=True),
            "the ISO's Rock Ridge tree": extract_iso(iso, rock, joliet=False),
            "the zip": zip_tree(os.path.join(top, "first", NAME + ".zip"), epoch),
        }
        zipped = {name: None if name == "collection" else trees["the zip"].get(name)
                  for name in TOP}
        zipped.update({os.path.join("collection", n): d for n, d in collection.items()})
        for what, tree in trees.items():
            want = dict(zipped)
            if what != "the zip":
                # The ISO's README.txt is its medium's, the ZIP's the download's (below).
                want.update({name: tree.get(name) for name in ISO_ONLY | {"README.txt"}})
            missing = sorted(set(want) - set(tree))
            extra = sorted(set(tree) - set(want))
            check(not missing and not extra, f"{what}: missing {missing}, extra {extra}")
            for name, data in tree.items():
                if name not in want:
                    continue
                if want[name] is None or data is None:
                    check(want[name] is data, f"{what}: {name} is a "
                          f"{'folder' if data is None else 'file'}, not a "
                          f"{'folder' if want[name] is None else 'file'}")
                else:
                    check(data == want[name], f"{what}: {name} differs from the "
                          f"{'input collection' if name.startswith('collection') else 'zip'}")

        for name, st in modes_of(rock).items():
            executable = stat.S_IMODE(st.st_mode) & 0o111 == 0o111
            should = name in EXECUTABLE or stat.S_ISDIR(st.st_mode)
            check(executable == should, f"Rock Ridge: {name} has mode "
                  f"{oct(stat.S_IMODE(st.st_mode))}, {'not ' if should else ''}executable")
            check(int(st.st_mtime) == epoch, f"Rock Ridge: {name} is dated {int(st.st_mtime)}, "
                  f"not SOURCE_DATE_EPOCH {epoch}")

        files = trees["the ISO's Rock Ridge tree"]
        inf = files.get("autorun.inf", b"")
        check(inf.startswith(b"\xff\xfe"), "autorun.inf does not start with a UTF-16LE BOM")
        check(inf[2:].decode("utf-16-le", errors="replace") ==
              f"[autorun]\r\nopen=launcher.exe\r\nicon=launcher.exe,1\r\nlabel={title}\r\n"
              f"action=Открыть «{title}»\r\n",
              f"autorun.inf reads {inf[2:].decode('utf-16-le', errors='replace')!r}")
        license_text = files.get(LICENSE, b"").decode("utf-8", errors="replace")
        check("Open Sans" in license_text and "Apache License" in license_text
              and "TERMS AND CONDITIONS" in license_text,
              f"{LICENSE} does not hold the face's copyright notice and the licence's text")
        check("a subset" in license_text and "without their hinting" in license_text,
              f"{LICENSE} does not say the program holds a modified version (a subset, unhinted)")
        check(re.search(r"Portions of this software are copyright © \d{4} The FreeType "
                        r"Project\n\(www\.freetype\.org\)\. All rights reserved\.",
                        license_text) is not None,
              f"{LICENSE} lacks FreeType's credit line")
        check_square_icon(os.path.join(rock, "launcher.exe"), 1, work)
        readme = files.get("README.txt", b"")
        check(LICENSE.encode() in readme, f"README.txt does not name {LICENSE}")
        # The notices of the libraries the Linux program holds, from the Debian 11 build.
        notices = files.get(LIBRARIES, b"").decode("utf-8", errors="replace")
        for package in ("libxrender-dev",):
            check(f"==== {package} ====" in notices, f"{LIBRARIES} lacks {package}'s notice")
        check(LIBRARIES.encode() in readme, f"README.txt does not name {LIBRARIES}")
        check(readme.startswith(b"\xef\xbb\xbf" + title.encode() + b"\r\n"),
              "README.txt does not start with a UTF-8 BOM and the title on a CRLF line")
        check(b"\n" not in readme.replace(b"\r\n", b""), "README.txt has a line without CR")
        # Its contents: each tile's caption and what it opens, as the programs have them.
        for entry in entries:
            line = f"- {' '.join(entry['caption'].split(chr(13)))}: {entry['target']}"
            check(f"\r\n{line}\r\n".encode() in readme, f"README.txt does not list {line!r}")
        check(any(e["target"] == url.decode() for e in entries),
              f"no tile of the built program opens {url.decode()}")
        text = readme.decode("utf-8", errors="replace")
        for needed in ("index.html", "sh autorun"):
            check(needed in text, f"README.txt does not name {needed}")
        for unwanted in ("USB", "флеш", "FAT", "распакуйте", "extract"):
            check(unwanted not in text, f"README.txt of a CD speaks of {unwanted}")
        check(trees["the ISO's Joliet tree"].get("README.txt") == readme,
              "the ISO's Joliet and Rock Ridge trees hold other README.txt files")
        # The download's: extract it first; nothing of discs or sticks.
        zip_readme = trees["the zip"].get("README.txt") or b""
        zip_text = zip_readme.decode("utf-8", errors="replace")
        check(zip_readme.startswith(b"\xef\xbb\xbf" + title.encode() + b"\r\n") and
              b"\n" not in zip_readme.replace(b"\r\n", b""),
              "the zip's README.txt does not start with a UTF-8 BOM and the title, in CRLF lines")
        for needed in ("распакуйте архив целиком", "extract the whole archive", "launcher.exe",
                       "sh autorun", "index.html", LICENSE):
            check(needed in zip_text, f"the zip's README.txt does not say {needed!r}")
        for unwanted in ("USB", "флеш", "FAT", "вставлен диск", "disc is inserted"):
            check(unwanted not in zip_text, f"the zip's README.txt speaks of {unwanted}")
        page = run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "page",
                                                 "check_page.py"), rock,
                    os.path.join(top, "build-first", "windows", "catalogue.json")])
        check(page.returncode == 0, "the medium's page: " + page.stdout.decode() +
              page.stderr.decode())

        for program in ("launcher.exe", "launcher.bin"):
            check(url in files.get(program, b""), f"{program} does not hold {url.decode()}")
        for program in ("launcher", "launcher.bin"):
            check(files.get(program, b"").startswith(b"\x7fELF"), f"{program} is not an ELF program")
        unpacked = run(["lz4", "-dc", os.path.join(rock, "launcher.lz4")]).stdout
        check(unpacked == files.get("launcher.bin"), "launcher.lz4 does not unpack to launcher.bin")
        # ELF64, little-endian, ET_DYN: a shared object the program can load.
        check(files.get(MODULE, b"")[:6] == b"\x7fELF\x02\x01" and
              files.get(MODULE, b"")[16:18] == b"\x03\x00", f"{MODULE} is not an ELF shared object")
        check_signature(os.path.join(rock, "launcher.exe"), os.path.join(top, "keys", "cert.pem"),
                        work)
        check_version(os.path.join(rock, "launcher.exe"), publisher, version, title)
        check_header(os.path.join(rock, "launcher.exe"))
        check_start_order(iso)

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"check_images.py: the ISO's two trees and the zip hold the same {len(zipped)} "
              "entries, as published")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
