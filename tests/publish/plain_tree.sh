#!/usr/bin/env bash
# Publishing from a plain source tree (a download without .git) and a Cyrillic --name:
#   plain_tree.sh DIR
# The committed tree (git archive HEAD, which keeps the commit's time on every file; where
# there is no git, the tree as it is) is unpacked in DIR/plain/src and published from there
# without SOURCE_DATE_EPOCH; then unpacked anew and published again. Both runs must give the
# same images (dated by the newest file, not by the clock), print no warning, and label the
# ISO with the name transliterated and the Joliet volume with the name cut at a word.
# DEMO_COLLECTION and PUBLISH_URL come from the environment. Needs root: skipped (77) otherwise.
set -uo pipefail
dir=${1:?usage: plain_tree.sh DIR}/plain
root=$(cd "$(dirname "$0")/../.." && pwd)
name="Велдора 2023 сборник трудов"
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "scripts/publish needs root (chroot)"

unpack() {
  rm -rf "${dir:?}/src"
  mkdir -p "$dir/src"
  if [ -e "$root/.git" ] && command -v git >/dev/null; then
    git -C "$root" archive --format=tar HEAD
  else
    tar -C "$root" --exclude=./build -c .
  fi | tar -x -C "$dir/src" || fail "cannot unpack the sources"
  [ ! -e "$dir/src/.git" ] || fail "the unpacked tree has a .git"
}

publish() {
  rm -rf "${dir:?}/$1"
  env -u SOURCE_DATE_EPOCH LAUNCHER_PUBLISH_BUILD="$dir/build" "$dir/src/scripts/publish" \
    --collection "${DEMO_COLLECTION:?}" --url "${PUBLISH_URL:?}" --out "$dir/$1" \
    --name "$name" 2>"$dir/$1.log" || fail "scripts/publish failed: $(tail -n 1 "$dir/$1.log")"
  ! grep -q warning "$dir/$1.log" || fail "a warning: $(grep warning "$dir/$1.log")"
}

mkdir -p "$dir"
unpack
publish first
unpack
publish again
for image in "$name.iso" "$name.zip"; do
  cmp "$dir/first/$image" "$dir/again/$image" ||
    fail "$image differs between two publishings of the same plain tree"
done
# The primary volume descriptor's label (ASCII) and the Joliet one's (UTF-16).
labels=$(python3 - "$dir/first/$name.iso" <<'EOF'
import sys
with open(sys.argv[1], "rb") as iso:
    iso.seek(16 * 2048)
    primary = iso.read(2048)
    iso.seek(17 * 2048)
    joliet = iso.read(2048)
print(primary[40:72].decode("ascii").rstrip(), joliet[40:72].decode("utf-16-be").rstrip(),
      sep="|")
EOF
)
[ "$labels" = "VELDORA_2023_SBORNIK_TRUDOV|Велдора 2023" ] || fail "the labels are '$labels'"
echo "plain_tree.sh: the same images twice from a plain tree; labels $labels"
