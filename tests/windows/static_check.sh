#!/usr/bin/env bash
# Static checks of the cross-built Windows program:
#   static_check.sh LAUNCHER_EXE TFORM1_BIN RESOURCES_DIR ICON_DIR
# A 64-bit, terminal-server-aware GUI program, run from swap from removable and network drives
# and with a valid header checksum, that imports only KnownDLLs, with the window description
# (byte for byte the Linux build's TFORM1.bin), the program's and the window's icons (byte for
# byte the Linux build's, made from the same resources/icon.png), the close glyph and the
# manifest as resources. OBJDUMP, WRESTOOL and ICOTOOL may name the tools.
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: static_check.sh LAUNCHER_EXE TFORM1_BIN RESOURCES_DIR ICON_DIR" >&2
  exit 2
fi
exe=$1
stream=$2
resources=$3
icons=$4
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
wrestool=${WRESTOOL:-wrestool}
icotool=${ICOTOOL:-icotool}

for tool in "$objdump" "$wrestool" "$icotool" python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "static_check: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done
for file in "$exe" "$stream" "$resources/btn_close.png" "$resources/launcher.manifest" \
    "$icons/launcher.ico" "$icons/window.ico"; do
  if [ ! -f "$file" ]; then
    echo "static_check: no file $file" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

# --- the PE headers: 64-bit, GUI subsystem, imports

if ! "$objdump" -p "$exe" >"$work/headers" 2>"$work/objdump.err"; then
  fail "objdump cannot read $exe: $(head -1 "$work/objdump.err")"
fi
if grep -Eq '^Magic[[:space:]]+020b' "$work/headers"; then
  ok "64-bit (PE32+)"
else
  fail "not a 64-bit (PE32+) program"
fi
if grep -Eq '^Subsystem[[:space:]]+00000002' "$work/headers"; then
  ok "Windows GUI subsystem"
else
  fail "subsystem is not Windows GUI: $(grep -E '^Subsystem' "$work/headers")"
fi

# Terminal-server aware: Remote Desktop hosts apply no compatibility redirection to it.
characteristics=$(sed -n 's/^DllCharacteristics[[:space:]]*\([0-9a-fA-F]*\).*/\1/p' "$work/headers")
if [ -z "$characteristics" ]; then
  fail "no DllCharacteristics in the PE header"
elif (( 0x$characteristics & 0x8000 )); then
  ok "terminal-server aware (DllCharacteristics $characteristics)"
else
  fail "not terminal-server aware: DllCharacteristics $characteristics lacks 0x8000"
fi

# Run from swap from removable and network drives (0x0400, 0x0800): Windows reads the whole
# image at start, so the disc may leave the drive while the window is open. The checksum, set
# after them, is the one the file gives.
file_flags=$(sed -n 's/^Characteristics[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p' "$work/headers")
if [ -z "$file_flags" ]; then
  fail "no Characteristics in the PE file header"
elif (( (0x$file_flags & 0x0c00) == 0x0c00 )); then
  ok "runs from swap from removable and network drives (Characteristics 0x$file_flags)"
else
  fail "not run from swap: Characteristics 0x$file_flags lacks 0x0400 (removable) or 0x0800" \
    "(network)"
fi
stored=$(sed -n 's/^CheckSum[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' "$work/headers")
if ! computed=$(python3 "$(dirname "$0")/pe_checksum.py" "$exe" 2>&1); then
  fail "$computed"
elif [ -z "$stored" ]; then
  fail "no CheckSum in the PE optional header"
elif [ "$((0x$stored))" -eq 0 ]; then
  fail "the PE checksum is 0, not the file's ${computed##* }"
elif [ "$((0x$stored))" -ne "$((0x${computed##* }))" ]; then
  fail "the PE checksum $stored is not the file's ${computed##* }"
else
  ok "PE checksum $stored is the file's"
fi

# Only KnownDLLs, which Windows never takes from the program's folder.
mapfile -t allowed < <(sed -e '/^#/d' -e '/^$/d' "$(dirname "$0")/../../cmake/windows-dlls.txt")
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' "$work/headers")
if [ ${#dlls[@]} -eq 0 ]; then
  fail "no imported DLLs found"
fi
for dll in "${dlls[@]}"; do
  base=$(printf '%s' "${dll%.*}" | tr '[:upper:]' '[:lower:]')
  if [[ " ${allowed[*]} " == *" $base "* ]]; then
    ok "imports $dll"
  else
    fail "imports $dll, which is not among the KnownDLLs of cmake/windows-dlls.txt (load it from the system folder at run time)"
  fi
done

# --- resources

if ! "$wrestool" -l "$exe" >"$work/resources" 2>"$work/wrestool.err"; then
  fail "wrestool cannot list the resources: $(head -1 "$work/wrestool.err")"
fi
listed() { grep -Eq -- "^--type=$1 --name=$2 " "$work/resources"; }
# Data as stored (--raw); an icon group as the .ico file it was made from.
extract() {
  local raw=--raw
  [ "$1" = 14 ] && raw=
  "$wrestool" -x $raw --type="$1" --name="$2" "$exe" >"$3" 2>/dev/null && [ -s "$3" ]
}

# An RCDATA resource NAME holding exactly FILE (described as WHAT).
same_rcdata() {
  local name=$1 file=$2 what=$3
  if ! listed 10 "'$name'" || ! extract 10 "$name" "$work/$name.bin"; then
    fail "no RCDATA resource $name"
  elif cmp -s "$work/$name.bin" "$file"; then
    ok "$name (RCDATA) is $what"
  else
    fail "$name differs from $file"
  fi
}

same_rcdata TFORM1 "$stream" "the Linux build's stream"
same_rcdata BTN_CLOSE "$resources/btn_close.png" "btn_close.png"

# Two .ico files with the same images (directory entries and bitmaps), whatever follows them.
same_icons() {
  python3 - "$1" "$2" <<'PY'
import struct
import sys


def images(path):
    with open(path, "rb") as f:
        data = f.read()
    kind, count = struct.unpack_from("<HH", data, 2)
    out = []
    for i in range(count):
        entry = data[6 + 16 * i:6 + 16 * i + 16]
        size, offset = struct.unpack_from("<II", entry, 8)
        out.append((entry[:8], data[offset:offset + size]))
    return kind, out


sys.exit(0 if images(sys.argv[1]) == images(sys.argv[2]) else 1)
PY
}

# A group icon NAME holding exactly the images of FILE, 32-bit of the sizes SIZES ("16 32 ...").
# In any order: editors write an icon's sizes largest first or smallest first.
same_group_icon() {
  local name=$1 file=$2 want="" size sizes
  for size in $3; do want+="${size}x${size}x32 "; done
  if ! listed 14 "'$name'" || ! extract 14 "$name" "$work/$name.ico"; then
    fail "no group icon $name"
    return
  fi
  sizes=$("$icotool" -l "$work/$name.ico" 2>&1 |
    sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2x\3/p' |
    sort -n | tr '\n' ' ')
  if [ "$sizes" != "$want" ]; then
    fail "$name does not hold the 32-bit images $want: $sizes"
  elif ! same_icons "$work/$name.ico" "$file"; then
    fail "$name differs from $file"
  else
    ok "$name (group icon) is $(basename "$file"): $want"
  fi
}

same_group_icon MAINICON "$icons/launcher.ico" "16 24 32 48 256"
same_group_icon WINDOWICON "$icons/window.ico" "16 24 32 48"

if listed 24 1 && extract 24 1 "$work/manifest.xml"; then
  if python3 - "$work/manifest.xml" <<'EOF'; then
import sys
import xml.etree.ElementTree as ET

ns = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "c": "urn:schemas-microsoft-com:compatibility.v1",
    "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
    "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
}
problems = []
try:
    root = ET.parse(sys.argv[1]).getroot()
except ET.ParseError as error:
    print(f"the manifest is not XML: {error}")
    sys.exit(1)
levels = [e.get("level") for e in root.iter("{%s}requestedExecutionLevel" % ns["v3"])]
if levels != ["asInvoker"]:
    problems.append(f"execution level {levels}, not asInvoker")
controls = [
    e.get("version")
    for e in root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    if e.get("name") == "Microsoft.Windows.Common-Controls"
]
if controls != ["6.0.0.0"]:
    problems.append(f"Common-Controls versions {controls}, not 6.0.0.0")
wanted_os = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
os_ids = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
if os_ids != wanted_os:
    problems.append(f"supportedOS missing {sorted(wanted_os - os_ids)}, extra {sorted(os_ids - wanted_os)}")
settings = "v3:application/v3:windowsSettings/"
for path, wanted in ((settings + "ws05:dpiAware", "true"), (settings + "ws16:longPathAware", "false")):
    found = [(e.text or "").strip() for e in root.findall(path, ns)]
    if found != [wanted]:
        problems.append(f"{path.rsplit(':', 1)[1]} is {found}, not {wanted}")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
EOF
    ok "manifest (type 24, id 1): asInvoker, Common-Controls 6.0.0.0, five OS ids, DPI-aware"
  else
    fail "the manifest's settings are wrong (above)"
  fi
  if ! cmp -s "$work/manifest.xml" "$resources/launcher.manifest"; then
    fail "the manifest resource differs from launcher.manifest"
  fi
else
  fail "no manifest resource (type 24, id 1)"
fi

if [ "$failures" -ne 0 ]; then
  echo "static_check: $failures check(s) failed for $exe" >&2
  exit 1
fi
echo "static_check: all checks passed for $exe"
