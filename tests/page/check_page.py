#!/usr/bin/env python3
"""The medium's web page as a browser shows it: headless Chromium opens index.html from file://
(no network, a fresh profile) and
- renders it: a screenshot that is not blank, with the tiles' colours and the cover's many;
- its six links, in the window's order, resolve to the five documents on the medium and to the
  site (catalogue.json: what the program's tiles open);
- the page says lang="ru", has the window's caption as title and alt text for the cover.

  check_page.py MEDIUM CATALOGUE.json          a folder with index.html, cover.png, collection/
  check_page.py --page DIR --collection DIR CATALOGUE.json
                                               the build's page/ and a collection, laid out as
                                               on a medium in a temporary folder
CHROMIUM names the browser (default chromium).
"""
import html.parser
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request
import zlib

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}", file=sys.stderr)


def ok(message):
    print(f"ok: {message}")


def chromium(profile, *args):
    command = [os.environ.get("CHROMIUM", "chromium"), "--headless", "--disable-gpu",
               "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
               f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    done = subprocess.run(command + list(args), capture_output=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"chromium failed ({done.returncode}): "
                         f"{done.stderr.decode(errors='replace')[-500:]}")
    return done.stdout.decode("utf-8")


def png_pixels(path):
    """(width, height, set of RGB colours, count of each) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace != 0:
        raise SystemExit(f"{path}: not an 8-bit RGB(A) PNG without interlacing")
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    counts = {}
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else
                                      up if pb <= pc else corner)) & 0xFF
        for x in range(0, stride, channels):
            rgb = tuple(line[x:x + 3])
            counts[rgb] = counts.get(rgb, 0) + 1
        previous = line
    return width, height, counts


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.lang, self.title, self.alt, self.links = None, "", [], []
        self._in = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.lang = attrs.get("lang")
        elif tag == "title":
            self._in = "title"
        elif tag == "img":
            self.alt.append(attrs.get("alt"))
        elif tag == "a":
            self.links.append(attrs.get("href"))

    def handle_endtag(self, tag):
        self._in = None

    def handle_data(self, data):
        if self._in == "title":
            self.title += data


def check(medium, catalogue):
    with open(catalogue, encoding="utf-8") as f:
        wanted = json.load(f)
    index = os.path.join(os.path.realpath(medium), "index.html")
    url = urllib.parse.urljoin("file:", urllib.request.pathname2url(index))
    profile = tempfile.mkdtemp(prefix="page-profile.")
    try:
        page = Page()
        page.feed(chromium(profile, "--dump-dom", url))
        shot = os.path.join(profile, "shot.png")
        chromium(profile, f"--screenshot={shot}", "--window-size=1024,768", url)
        width, height, counts = png_pixels(shot)
    finally:
        shutil.rmtree(profile, ignore_errors=True)

    (ok if page.lang == "ru" else fail)(f"lang {page.lang!r}")
    (ok if page.title == wanted["title"] else fail)(
        f"title {page.title!r}, the window's caption {wanted['title']!r}")
    (ok if page.alt and all(page.alt) else fail)(f"alt text of the pictures: {page.alt}")

    targets = []
    for href in page.links:
        resolved = urllib.parse.urljoin(url, href or "")
        if resolved.startswith("file:"):
            path = urllib.request.url2pathname(urllib.parse.urlparse(resolved).path)
            targets.append(("document", os.path.relpath(path, os.path.realpath(medium))))
            if not os.path.isfile(path):
                fail(f"{href} names no file on the medium ({path})")
        else:
            targets.append(("address", resolved))
    expected = [(e["kind"], e["target"]) for e in wanted["entries"]]
    (ok if targets == expected else fail)(f"links {targets}, the tiles open {expected}")

    # Not blank: the cover's many colours, and the tiles' faces in their colour.
    face = (0xFF, 0xFF, 0x80)
    colours = len(counts)
    (ok if colours > 1000 else fail)(f"{width}x{height} screenshot with {colours} colours")
    (ok if counts.get(face, 0) > 1000 else fail)(
        f"{counts.get(face, 0)} pixels of the tiles' colour {face}")


def main(argv):
    if len(argv) == 5 and argv[0] == "--page" and argv[2] == "--collection":
        medium = tempfile.mkdtemp(prefix="page-medium.")
        try:
            for name in os.listdir(argv[1]):
                shutil.copy(os.path.join(argv[1], name), medium)
            shutil.copytree(argv[3], os.path.join(medium, "collection"))
            check(medium, argv[4])
        finally:
            shutil.rmtree(medium, ignore_errors=True)
    elif len(argv) == 2:
        check(argv[0], argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
