#!/usr/bin/env bash
# A copy of the sources adapted as a publisher adapts them for another conference, then built:
#   adapt.sh SOURCE_DIR WORK_DIR [sources]
# In WORK_DIR/src: the second document renamed and its tile's caption changed in
# app/catalogue.tsv (and the stored caption in app/unit1.lfm), the third and fourth tiles
# swapped in app/unit1.lfm, and a cover of 300x500 pixels. Built (not with `sources`) in
# WORK_DIR/src/build: release, the program and its demo collection alone, with its log in
# WORK_DIR/build.log. Prints nothing; a failed step exits non-zero naming it.
set -euo pipefail
source_dir=${1:?usage: adapt.sh SOURCE_DIR WORK_DIR [sources]}
work=${2:?no work folder given}
src="$work/src"
rm -rf "$src"
mkdir -p "$src"
# The sources as they are, without the build folders and the repository.
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -

python3 - "$src" <<'EOF'
import struct
import sys
import zlib

src = sys.argv[1]


def edit(path, old, new):
    with open(f"{src}/{path}", encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        sys.exit(f"adapt.sh: {path} has no {old!r}")
    with open(f"{src}/{path}", "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


edit("app/catalogue.tsv", "Panel2\tЦифровое|обучение\tЦифровое обучение.pdf",
     "Panel2\tЦифровое|образование\tЦифровое образование 2024.pdf")
edit("app/unit1.lfm", "Caption = 'Цифровое обучение'", "Caption = 'Цифровое образование'")
edit("app/unit1.lfm", "    Top = 232\n", "    Top = @PANEL4@\n")
edit("app/unit1.lfm", "    Top = 328\n", "    Top = 232\n")
edit("app/unit1.lfm", "    Top = @PANEL4@\n", "    Top = 328\n")


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


width, height = 300, 500
rows = b"".join(b"\0" + b"".join(bytes([(x * 7) % 256, (y * 3) % 256, 160]) for x in range(width))
                for y in range(height))
png = (b"\x89PNG\r\n\x1a\n" +
       chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
with open(f"{src}/resources/cover.png", "wb") as f:
    f.write(png)
EOF

[ "${3:-}" != sources ] || exit 0
log="$work/build.log"
{
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF \
    -DLAUNCHER_SCREENSHOT=OFF -DLAUNCHER_BENCH=OFF -DLAUNCHER_ACCESSIBILITY=OFF &&
    cmake --build "$src/build"
} >"$log" 2>&1 || { echo "adapt.sh: the build failed; see $log" >&2; exit 1; }
