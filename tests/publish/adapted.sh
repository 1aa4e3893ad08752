#!/usr/bin/env bash
# Publishing a copy adapted for another conference (tests/e2e/adapt.sh: a renamed document with
# a new caption in app/catalogue.tsv, two tiles swapped, a smaller cover):
#   adapted.sh DIR
# From the copy, the shipped demo collection (with the old name) is refused before anything is
# built; the same with the document renamed is published, and the medium holds the new name:
# in collection/, in README.txt's contents and in both programs, which hold the old one no
# more. DEMO_COLLECTION and PUBLISH_URL come from the environment. Needs root: skipped (77)
# otherwise.
set -uo pipefail
dir=${1:?usage: adapted.sh DIR}/adapted
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "scripts/publish needs root (chroot)"

rm -rf "$dir"
mkdir -p "$dir"
bash "$root/tests/e2e/adapt.sh" "$root" "$dir" sources || fail "cannot make the adapted copy"
# What adapt.sh renamed, whatever the conference.
field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$dir/adapted.json" "$1"; }
renamed=$(field renamed) && old=$(field old) && caption=$(field caption) &&
  hidden=$(field hidden_document) || fail "adapt.sh left no adapted.json"
publish() {
  LAUNCHER_PUBLISH_BUILD="$dir/build" "$dir/src/scripts/publish" --collection "$1" \
    --url "${PUBLISH_URL:?}" --out "$dir/out" --name adapted 2>"$dir/publish.log"
}

# The collection with the old name lacks the new one.
if publish "${DEMO_COLLECTION:?}"; then fail "published a collection without $renamed"; fi
grep -q -F "collection/$renamed: missing" "$dir/publish.log" ||
  fail "not refused for the missing $renamed: $(tail -n 1 "$dir/publish.log")"
[ ! -e "$dir/build" ] || fail "something was built before the collection was refused"

mkdir -p "$dir/renamed"
cp -R "$DEMO_COLLECTION" "$dir/renamed/collection" &&
  mv "$dir/renamed/collection/$old" "$dir/renamed/collection/$renamed" ||
  fail "cannot make the collection with the new name"
publish "$dir/renamed/collection" || fail "scripts/publish failed: $(tail -n 1 "$dir/publish.log")"
# A hidden tile's document, still in the collection, ships with a warning and is not listed.
[ -z "$hidden" ] || grep -q -F "collection/$hidden: not in app/catalogue.tsv" "$dir/publish.log" ||
  fail "no warning for $hidden, which the hidden tile no longer opens"
python3 - "$dir/out/adapted.zip" "$renamed" "$old" "$caption" "$hidden" <<'EOF' || exit 1
import sys
import zipfile

archive, renamed, old, caption, hidden = sys.argv[1:]
with zipfile.ZipFile(archive) as z:
    names = set(z.namelist())
    problems = []
    if f"adapted/collection/{renamed}" not in names:
        problems.append(f"no collection/{renamed}")
    readme = z.read("adapted/README.txt").decode("utf-8-sig")
    if f"- {caption.replace('|', ' ')}: collection/{renamed}\r\n" not in readme:
        problems.append(f"README.txt does not list {renamed}")
    if hidden and f"collection/{hidden}\r\n" in readme:
        problems.append(f"README.txt lists {hidden}, whose tile is hidden")
    for program in ("launcher.bin", "launcher.exe"):
        data = z.read(f"adapted/{program}")
        if renamed.encode() not in data:
            problems.append(f"{program} does not hold {renamed}")
        if old.encode() in data:
            problems.append(f"{program} still holds {old}")
if problems:
    sys.exit("adapted.sh: " + "; ".join(problems))
EOF
