#!/usr/bin/env python3
"""Makes the programs' icon files from one square picture.

Usage: make-icons.py PICTURE.png OUTPUT_DIR
Writes into OUTPUT_DIR:
  launcher.ico  the program's icon (MAINICON, and the window description's Icon.Data):
                16, 24, 32, 48 pixels as 32-bit images, 256 as PNG
  window.ico    the window's title bar and task bar icons (WINDOWICON): 16, 24, 32 and 48
The picture is a PNG, square, at least 256 x 256 pixels; otherwise one line says what is
wrong and the status is 1. Pillow scales it, each pixel the average of the area it covers
(alpha-weighted), and icotool puts the sizes into the files; the same picture gives the same
bytes.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

PROGRAM_SIZES = (16, 24, 32, 48, 256)
WINDOW_SIZES = (16, 24, 32, 48)
STORED_AS_PNG = 256
SMALLEST = 256
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
WANTED = f"a square PNG of at least {SMALLEST} x {SMALLEST} pixels is wanted"
BOX = getattr(Image, "Resampling", Image).BOX


class Fault(Exception):
    pass


def read_picture(path):
    """The picture as RGBA, or Fault with what is wrong with the file."""
    try:
        with open(path, "rb") as f:
            head = f.read(len(PNG_SIGNATURE))
    except OSError as e:
        raise Fault(f"cannot read it: {e.strerror}") from e
    if head != PNG_SIGNATURE:
        raise Fault(f"not a PNG file ({WANTED})")
    try:
        with Image.open(path) as picture:
            picture.load()
            width, height = picture.size
            rgba = picture.convert("RGBA")
    except (OSError, SyntaxError, ValueError) as e:
        raise Fault(f"a damaged PNG file: {e}") from e
    if width != height:
        raise Fault(f"{width} x {height} pixels, not square ({WANTED})")
    if width < SMALLEST:
        raise Fault(f"{width} x {height} pixels, too small ({WANTED})")
    return rgba


def make_ico(icotool, picture, sizes, work, output):
    """OUTPUT from PICTURE scaled to each size: 32-bit images, the largest size as PNG."""
    images, raw = [], []
    for size in sizes:
        name = os.path.join(work, f"{size}.png")
        scaled = picture if picture.size == (size, size) else picture.resize((size, size), BOX)
        scaled.save(name, "PNG")
        (raw if size == STORED_AS_PNG else images).append(name)
    partial = output + ".part"
    command = [icotool, "--create", "--icon", "--bit-depth=32", f"--output={partial}", *images]
    command += [f"--raw={name}" for name in raw]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=False)
    if done.returncode != 0:
        raise Fault(f"icotool failed: {done.stdout.strip()}")
    os.replace(partial, output)


def main(argv):
    if len(argv) != 3 or argv[1].startswith("-"):
        sys.exit("usage: make-icons.py PICTURE.png OUTPUT_DIR")
    source, out = argv[1], argv[2]
    icotool = shutil.which("icotool")
    if icotool is None:
        sys.exit("make-icons: icotool not found (package icoutils; scripts/setup installs it)")
    try:
        picture = read_picture(source)
    except Fault as fault:
        sys.exit(f"make-icons: {source}: {fault}")
    os.makedirs(out, exist_ok=True)
    try:
        with tempfile.TemporaryDirectory(dir=out) as work:
            make_ico(icotool, picture, PROGRAM_SIZES, work, os.path.join(out, "launcher.ico"))
            make_ico(icotool, picture, WINDOW_SIZES, work, os.path.join(out, "window.ico"))
    except (Fault, OSError) as fault:
        sys.exit(f"make-icons: {out}: {fault}")


if __name__ == "__main__":
    main(sys.argv)
