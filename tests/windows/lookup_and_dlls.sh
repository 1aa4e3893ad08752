#!/usr/bin/env bash
# The Windows backend under Wine, asked through backend_probe.exe:
#   lookup_and_dlls.sh BACKEND_PROBE_EXE STUB_DLL
# - a document missing from the working directory is found beside the program and handed on by
#   its absolute path; one in the working directory stays the relative path it is;
# - uxtheme and oleacc come from the system folder, also with copies planted beside the program
#   that Wine is told to prefer (native first), and those copies are never loaded.
# (Wine's shell would search the program's folder itself, so the lookup is read here, not from
# what the shell opens.) WINE names the loader.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: lookup_and_dlls.sh BACKEND_PROBE_EXE STUB_DLL" >&2
  exit 2
fi
wine=${WINE:-wine64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

program=$work/program
doc='Цифровое обучение.pdf'
mkdir -p "$program/collection" "$work/elsewhere" "$work/own/collection"
cp "$1" "$program/backend_probe.exe"
printf '%%PDF-1.4\n' >"$program/collection/$doc"
printf '%%PDF-1.4\n' >"$work/own/collection/$doc"
cp "$2" "$program/uxtheme.dll"
cp "$2" "$program/oleacc.dll"

# probe FOLDER ARGS...: the probe's lines, started with FOLDER as working directory.
probe() {
  local folder=$1
  shift
  (cd "$folder" && LC_ALL=C.UTF-8 "$wine" "$program/backend_probe.exe" "$@" 2>"$work/stderr") |
    tr -d '\r'
}
relative="collection\\$doc"
beside="Z:${program//\//\\}\\$relative"

got=$(probe "$work/elsewhere" locate "$relative")
if [ "$got" = "$beside" ]; then
  ok "from another folder: $got"
else
  fail "from another folder: '$got', not '$beside' ($(cat "$work/stderr"))"
fi
got=$(probe "$work/own" locate "$relative")
if [ "$got" = "$relative" ]; then
  ok "from a folder with its own collection: $got"
else
  fail "from a folder with its own collection: '$got', not '$relative'"
fi

got=$(WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}uxtheme,oleacc=n,b" \
  probe "$work/elsewhere" dlls)
for dll in uxtheme oleacc; do
  line=$(printf '%s\n' "$got" | grep "^$dll ")
  if [[ ${line,,} == "$dll c:\\windows\\system32\\$dll.dll" ]]; then
    ok "$line"
  else
    fail "$dll: '$line', not the system folder's ($(cat "$work/stderr"))"
  fi
  [ ! -e "$program/$dll.dll.loaded" ] || fail "the $dll.dll planted beside the program was loaded"
done

[ "$failures" -eq 0 ] || exit 1
