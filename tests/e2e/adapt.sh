#!/usr/bin/env bash
# A copy of the sources adapted as a publisher adapts them for another conference, then built:
#   adapt.sh SOURCE_DIR WORK_DIR [sources]
# In WORK_DIR/src, whatever the sources' content: the window's title changed, the second
# document of app/catalogue.tsv renamed (78 characters with «» and —) and its tile's caption
# changed to three lines there and in app/unit1.lfm, the third and fourth documents' tiles
# swapped in app/unit1.lfm (their Top values), the fifth document's tile dropped
# (Visible = False, its catalogue line deleted) where there is a fifth, another default
# address (CONFERENCE_URL in CMakeLists.txt), a cover of 300x500 pixels, and an icon of
# 320x320: orange on a transparent frame 40 pixels wide. WORK_DIR/adapted.json says what it
# did: the title, the tiles, the old and new names and caption, the hidden tile, the address.
# Built (not with `sources`) in WORK_DIR/src/build: release, the program and its demo collection
# alone, with its log in WORK_DIR/build.log. Prints nothing; a failed step exits non-zero naming
# it.
set -euo pipefail
source_dir=${1:?usage: adapt.sh SOURCE_DIR WORK_DIR [sources]}
work=${2:?no work folder given}
src="$work/src"
rm -rf "$src"
mkdir -p "$src"
# The sources as they are, without the build folders and the repository.
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -

python3 - "$src" "$work/adapted.json" <<'EOF'
import json
import re
import struct
import sys
import zlib

src, record = sys.argv[1:]
RENAMED = "Новое название «Велдора-2024» — том 2, материалы секции цифрового обучения.pdf"
CAPTION = "Новое|название|тома"
TITLE = "Велдора-2024: сборник трудов"
URL = "https://trudy-2024.example.org/veldora/"


def read(path):
    with open(f"{src}/{path}", encoding="utf-8-sig") as f:
        return f.read()


def write(path, text):
    with open(f"{src}/{path}", "w", encoding="utf-8") as f:
        f.write(text)


# The documents' lines of the catalogue: tile, caption, target.
lines = read("app/catalogue.tsv").split("\n")
rows = [(i, line.rstrip("\r").split("\t")) for i, line in enumerate(lines)
        if line.strip() and not line.startswith("#")]
documents = [(i, f) for i, f in rows
             if f[2] != "@CONFERENCE_URL@" and not f[2].startswith("https://")]
if len(documents) < 4:
    sys.exit("adapt.sh: app/catalogue.tsv names fewer than four documents")
(line, (tile, caption, old)), third, fourth = documents[1], documents[2][1], documents[3][1]
lines[line] = "\t".join([tile, CAPTION, RENAMED])
hidden, hidden_document = documents[4][1][0::2] if len(documents) > 4 else ("", "")
if hidden:
    del lines[documents[4][0]]
write("app/catalogue.tsv", "\n".join(lines))

lfm = read("app/unit1.lfm")
# The form's own caption: the first one, before any child object.
lfm, count = re.subn(r"\A(object \w+: \w+\n(?:(?! *object ).*\n)*? *Caption = ).*$",
                     lambda m: m.group(1) + "'" + TITLE + "'", lfm, count=1, flags=re.M)
if count != 1:
    sys.exit("adapt.sh: app/unit1.lfm has no window caption")
cmake = read("CMakeLists.txt")
cmake, count = re.subn(r'^(set\(CONFERENCE_URL ")[^"]*(")', lambda m: m.group(1) + URL + m.group(2),
                       cmake, count=1, flags=re.M)
if count != 1:
    sys.exit("adapt.sh: CMakeLists.txt sets no CONFERENCE_URL")
write("CMakeLists.txt", cmake)


def block(name):
    """The span of `object NAME: ...` up to its end at the same indentation."""
    found = re.search(rf"^( *)object {name}: \w+\n(.*?)^\1end\n", lfm, re.M | re.S)
    if not found:
        sys.exit(f"adapt.sh: app/unit1.lfm has no object {name}")
    return found.start(2), found.end(2)


start, end = block(tile)
inner = re.sub(r"^( *Caption = ).*$", lambda m: m.group(1) + "'" + CAPTION.replace("|", " ") + "'",
               lfm[start:end], count=1, flags=re.M)
lfm = lfm[:start] + inner + lfm[end:]
tops = {}
for name in (third[0], fourth[0]):
    start, end = block(name)
    found = re.search(r"^( *Top = )(\d+)$", lfm[start:end], re.M)
    if not found:
        sys.exit(f"adapt.sh: {name} has no Top in app/unit1.lfm")
    tops[name] = (start + found.start(2), start + found.end(2), found.group(2))
# Swapped from the later place on, so that the earlier one's offsets hold.
for name, other in sorted(((third[0], fourth[0]), (fourth[0], third[0])),
                          key=lambda pair: -tops[pair[0]][0]):
    at, stop, _ = tops[name]
    lfm = lfm[:at] + tops[other][2] + lfm[stop:]
if hidden:
    start, _ = block(hidden)
    lfm = lfm[:start] + re.match(r" *", lfm[start:]).group(0) + "Visible = False\n" + lfm[start:]
write("app/unit1.lfm", lfm)

with open(record, "w", encoding="utf-8") as f:
    json.dump({"title": TITLE, "url": URL, "tile": tile, "old": old, "renamed": RENAMED, "caption": CAPTION,
               "swapped": [third[0], fourth[0]], "hidden": hidden,
               "hidden_document": hidden_document}, f, ensure_ascii=False)


def write_png(path, side, height, kind, pixel):
    """A PNG of 8-bit samples (kind 2 RGB, 6 RGBA), pixel(x, y) giving each one's bytes."""
    def chunk(name, data):
        return (struct.pack(">I", len(data)) + name + data +
                struct.pack(">I", zlib.crc32(name + data) & 0xFFFFFFFF))

    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(side)) for y in range(height))
    with open(f"{src}/{path}", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", side, height, 8, kind, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


write_png("resources/cover.png", 300, 500, 2,
          lambda x, y: bytes([(x * 7) % 256, (y * 3) % 256, 160]))
FRAME = 40
write_png("resources/icon.png", 320, 320, 6,
          lambda x, y: bytes([230, 120, 20, 255] if FRAME <= x < 320 - FRAME and
                             FRAME <= y < 320 - FRAME else [0, 0, 0, 0]))
EOF

[ "${3:-}" != sources ] || exit 0
log="$work/build.log"
{
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF \
    -DLAUNCHER_SCREENSHOT=OFF -DLAUNCHER_BENCH=OFF -DLAUNCHER_ACCESSIBILITY=OFF &&
    cmake --build "$src/build"
} >"$log" 2>&1 || { echo "adapt.sh: the build failed; see $log" >&2; exit 1; }
