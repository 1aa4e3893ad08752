#!/usr/bin/env bash
# The chroot helper that publishing and the clean-system check share (scripts/lib/chroot.sh):
#   chroot_test.sh
# - cleanup: a copy with a system nested in it (its own mounts, a process whose root is the
#   nested one) and a process of its own leaves no process, no mount and no copy behind; run
#   where / has shared propagation, the copy's mounts show nowhere else (/dev/pts gets none);
# - two first runs at once make a base once (debootstrap, a stand-in that takes a second, runs
#   once, and the base holds no second copy inside).
# Needs root and the cached Debian 11 base: skipped (77) otherwise.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "the helper mounts and chroots"

if [ "${1:-}" != --in-namespace ]; then
  # A mount namespace of its own whose tree is shared, as on hosts that share /.
  exec unshare -m --propagation unchanged bash "$0" --in-namespace
fi
mount --make-rshared / || fail "cannot make / shared"
# shellcheck source=../../scripts/lib/chroot.sh
. "$root/scripts/lib/chroot.sh"
work=$(mktemp -d)
trap 'chroot_cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

# --- cleanup of a copy with a nested system

pts_mounts() { awk '$5 == "/dev/pts"' /proc/self/mountinfo | wc -l; }
pts_before=$(pts_mounts)
chroot_new bullseye || fail "cannot make the Debian 11 copy"
copy=$CHROOT_ROOT
[ "$(pts_mounts)" = "$pts_before" ] || fail "the copy's devpts shows on the machine's /dev/pts"
nested="$copy/var/tmp/nested"
mkdir -p "$nested"
mount --bind "$copy" "$nested" && mount -t proc proc "$nested/proc" &&
  mount -t tmpfs tmpfs "$nested/tmp" || fail "cannot mount the nested system"
setsid chroot "$nested" /bin/sleep 600 </dev/null >/dev/null 2>&1 &
inner=$!
setsid chroot "$copy" /bin/sleep 600 </dev/null >/dev/null 2>&1 &
outer=$!
for _ in $(seq 50); do
  [ "$(readlink /proc/$inner/root)" = "$nested" ] && [ "$(readlink /proc/$outer/root)" = "$copy" ] &&
    break
  sleep 0.1
done
chroot_cleanup || fail "chroot_cleanup failed"
for pid in $inner $outer; do
  ! kill -0 "$pid" 2>/dev/null || fail "process $pid still runs inside $copy"
done
! grep -q " $copy[/ ]" /proc/self/mountinfo || fail "mounts left under $copy"
[ ! -e "$copy" ] || fail "$copy left in place"
echo "ok: cleanup ended both processes, unmounted the nested system and removed the copy"

# --- two first runs make one base

mkdir -p "$work/bin" "$work/cache"
cat >"$work/bin/debootstrap" <<EOF
#!/bin/sh
# The stand-in: records the call, takes its time, leaves a minimal tree.
echo "\$@" >>"$work/calls"
sleep 1
target=\$4
mkdir -p "\$target/etc/apt" "\$target/var/cache/apt/archives" "\$target/var/lib/apt/lists"
EOF
chmod 0755 "$work/bin/debootstrap"
for i in 1 2; do
  (
    PATH="$work/bin:$PATH" LAUNCHER_CHROOT_CACHE="$work/cache"
    . "$root/scripts/lib/chroot.sh"
    chroot_base bullseye >"$work/out$i" 2>"$work/err$i"
  ) &
done
wait
[ "$(wc -l <"$work/calls")" = 1 ] || fail "debootstrap ran $(wc -l <"$work/calls") times"
for i in 1 2; do
  [ "$(cat "$work/out$i")" = "$work/cache/bullseye" ] ||
    fail "run $i: '$(cat "$work/out$i")' ($(cat "$work/err$i"))"
done
[ -f "$work/cache/bullseye/.complete" ] || fail "the base is not complete"
[ ! -e "$work/cache/bullseye/bullseye.new" ] && [ ! -e "$work/cache/bullseye.new" ] ||
  fail "a second copy of the base was made beside or inside it"
echo "ok: two first runs made the base once"
