#!/usr/bin/env bash
# Publishing as an ordinary user gives the images a root run gives:
#   rootless.sh
# A user of its own (with subordinate ids, as Debian's useradd gives them once /etc/subuid
# exists) publishes the demo collection from a copy of the tree as it is, with a cache of its
# own, so that its Debian 11 system is made rootless (mmdebstrap --mode=unshare); root then
# publishes the same inputs with a fresh cache of its own (--mode=root). Both images must be
# the same byte for byte, and the user's run must leave nothing it cannot remove. Skipped (77)
# where the kernel gives users no user namespace (in a chroot it never does: scripts/fresh-check
# enters its system as a container). The user and the work folder are removed at the end. DEMO_COLLECTION, PUBLISH_URL
# and SOURCE_DATE_EPOCH come from the environment. Needs root to make the user: skipped (77)
# otherwise.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
user=launcher-publish
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "makes a user of its own"
: "${DEMO_COLLECTION:?}" "${PUBLISH_URL:?}" "${SOURCE_DATE_EPOCH:?}"

work=$(mktemp -d /var/tmp/launcher-rootless.XXXXXX) || fail "no work folder"
made_user=0
cleanup() {
  [ $made_user -eq 0 ] || userdel "$user" 2>/dev/null
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
chmod 0755 "$work"

if id "$user" >/dev/null 2>&1; then
  fail "a user $user is there already (an earlier run's?): userdel $user"
fi
for table in /etc/subuid /etc/subgid; do
  [ -e "$table" ] || touch "$table"
done
useradd --home-dir "$work/home" --create-home "$user" || fail "cannot make the user $user"
made_user=1
if ! grep -q "^$user:" /etc/subuid || ! grep -q "^$user:" /etc/subgid; then
  fail "useradd gave $user no subordinate ids"
fi

# The tree as it is (tracked and untracked files), and the collection, readable by the user.
mkdir "$work/src" "$work/out-user" "$work/out-root" "$work/build-user"
if [ -e "$root/.git" ] && command -v git >/dev/null; then
  (cd "$root" && git ls-files -z -co --exclude-standard | tar --null -T - -c)
else
  tar -C "$root" --exclude=./build -c .
fi | tar -x -C "$work/src" || fail "cannot copy the sources"
cp -R "$DEMO_COLLECTION" "$work/collection" || fail "no demo collection at $DEMO_COLLECTION"
# The packages earlier runs downloaded, so that neither system is made from the network alone.
debs=/var/cache/launcher-chroots/apt-archives/bullseye-mmdebstrap
for cache in "$work/home/.cache/launcher-chroots" "$work/cache-root"; do
  mkdir -p "$cache/apt-archives/bullseye-mmdebstrap"
  cp "$debs"/*.deb "$cache/apt-archives/bullseye-mmdebstrap/" 2>/dev/null || true
done
chown -R "$user:" "$work/src" "$work/collection" "$work/out-user" "$work/build-user" "$work/home"

publish() {
  local who=$1
  shift
  "$@" "$work/src/scripts/publish" --collection "$work/collection" --url "$PUBLISH_URL" \
    --out "$work/out-$who" --name proceedings 2>"$work/$who.log" ||
    fail "scripts/publish as $who failed: $(tail -n 1 "$work/$who.log")"
}

as_user=(runuser -u "$user" -- env -i HOME="$work/home" PATH=/usr/sbin:/usr/bin:/sbin:/bin
  LANG=C.UTF-8 SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" LAUNCHER_PUBLISH_BUILD="$work/build-user")
if ! "${as_user[@]}" unshare --user --map-root-user true 2>"$work/unshare.log"; then
  echo "rootless.sh: this system gives an ordinary user no user namespace" \
    "($(head -n 1 "$work/unshare.log")): skipped"
  exit 77
fi
publish user "${as_user[@]}"
publish root env LAUNCHER_CHROOT_CACHE="$work/cache-root" LAUNCHER_PUBLISH_BUILD="$work/build-root"

for image in proceedings.iso proceedings.zip; do
  cmp "$work/out-root/$image" "$work/out-user/$image" ||
    fail "$image differs between the user's run and root's"
done
# Nothing in the user's folders that the user cannot remove (a system left in its cache).
left=$(find "$work/home" "$work/build-user" "$work/out-user" ! -user "$user" -print | head -n 3)
[ -z "$left" ] || fail "the user's run left files not its own: $left"
echo "rootless.sh: the user's images and root's are the same"
