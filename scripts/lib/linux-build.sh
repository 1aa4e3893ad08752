#!/usr/bin/env bash
# Builds the published Linux program and its accessibility module in a Debian 11 system:
#   linux-build.sh ROOT URL DIR BUILD
# ROOT's files as they are go into a fresh Debian 11 system made by mmdebstrap from a cached
# base (minbase with git and the packages of scripts/setup release-linux); launcher (the
# starter), launcher.bin and launcher.lz4 (the program, stripped and packed) and
# liblauncher-atk.so, built there in release form with the address URL and stripped, come out
# into DIR, with the licence of the face the program embeds (OpenSans-LICENSE.txt) and the
# copyright notices of the libraries it holds (Libraries-LICENSE.txt). The module is ON, so
# that a missing package fails here rather than leaving it out. What the built program opens
# (catalogue.json, documents.txt) comes out into BUILD/linux, the system's log into BUILD.
#
# As root the system is a chroot (mmdebstrap --mode=root); as any other user it is made and
# entered in a user namespace (--mode=unshare), which needs a range of subordinate ids in
# /etc/subuid and /etc/subgid. Both build from the same base and give the same bytes. The base
# is a tarball kept in LAUNCHER_CHROOT_CACHE (root: /var/cache/launcher-chroots, others:
# ~/.cache/launcher-chroots), made once per package list (under a lock, so that runs at once
# make it once), with the downloaded packages beside it (apt-archives/bullseye-mmdebstrap). The system
# lives under /var/tmp while the build runs; mmdebstrap removes it, interrupted too.
set -uo pipefail
root=${1:?usage: linux-build.sh ROOT URL DIR BUILD}
url=${2:?no address given}
dir=${3:?no folder given}
build=${4:?no build folder given}
module=liblauncher-atk.so
license=OpenSans-LICENSE.txt
libraries=Libraries-LICENSE.txt
suite=bullseye
# shellcheck source=chroot.sh
. "$root/scripts/lib/chroot.sh"

say() { printf 'linux-build: %s\n' "$*" >&2; }

if [ "$(id -u)" -eq 0 ]; then
  mode=root
  cache=${LAUNCHER_CHROOT_CACHE:-/var/cache/launcher-chroots}
else
  mode=unshare
  cache=${LAUNCHER_CHROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/launcher-chroots}
fi
command -v mmdebstrap >/dev/null || {
  say "error: mmdebstrap is not installed (scripts/setup publish installs it)"
  exit 1
}
chroot_mirrors || exit 1
mapfile -t packages < <("$root/scripts/setup" --list release-linux)
include=$(printf '%s,' git ca-certificates "${packages[@]}")
include=${include%,}
# A user namespace cannot make device nodes: its base has none, and mmdebstrap binds the
# machine's into the system it enters.
name=$(chroot_base_name "$suite-mmdebstrap-$mode" "${packages[@]}")
base="$cache/$name.tar"
# Its own folder of downloads: chroot.sh's systems add to theirs whenever they end.
debs="$cache/apt-archives/$suite-mmdebstrap"
export TMPDIR=/var/tmp
mkdir -p "$debs" || exit 1

# mmdebstrap ARGS...: its output in the log, a failure named by its last error line.
mmdebstrap_run() {
  local log=$1
  shift
  if ! mmdebstrap --mode="$mode" "$@" >"$log" 2>&1; then
    say "error: $(grep -m 1 -E '\berror:|fatal:|CMake Error|^E: ' "$log" || tail -n 1 "$log") (log: $log)"
    return 1
  fi
}

# shellcheck disable=SC2016 # mmdebstrap's hooks get the system's root as $1
make_base() {
  [ -f "$base" ] && return 0
  local skip=()
  [ "$mode" = root ] || skip=(--skip=output/dev)
  say "making a Debian 11 base system from $CHROOT_MIRROR (once per package list)"
  rm -f "$base.new"
  mmdebstrap_run "$cache/$name.log" --variant=minbase "${skip[@]}" --include="$include" \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
    --setup-hook="sync-in '$debs' /var/cache/apt/archives" \
    --customize-hook="sync-out /var/cache/apt/archives '$debs'" \
    --format=tar "$suite" "$base.new" \
    "deb $CHROOT_MIRROR $suite main" "deb $CHROOT_MIRROR $suite-updates main" \
    ${CHROOT_SECURITY:+"deb $CHROOT_SECURITY $suite-security main"} || {
    rm -f "$base.new"
    return 1
  }
  mv -f "$base.new" "$base"
}
# shellcheck disable=SC2034 # the lock's folder, for chroot_locked
CHROOT_CACHE=$cache
# One lock for every base of this cache, since they share the downloads.
chroot_locked "$suite-mmdebstrap" make_base || {
  say "error: cannot make the Debian 11 base system"
  exit 1
}

# The sources as the build sees them (tracked and untracked files, not the ignored ones).
work=$(mktemp -d "$build/linux-build.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ -e "$root/.git" ]; then
  (cd "$root" && git ls-files -z -co --exclude-standard |
    tar --null --ignore-failed-read --owner=0 --group=0 --numeric-owner -T - -c \
      -f "$work/sources.tar") 2>/dev/null
else
  tar -C "$root" --exclude=./build --exclude=./.git --owner=0 --group=0 --numeric-owner -c \
    -f "$work/sources.tar" .
fi || {
  say "error: cannot read the sources in $root"
  exit 1
}

# The build, a script of its own inside the system; the address its argument, from a file.
cat >"$work/build.sh" <<EOF
#!/bin/bash
set -e
cd /root/launcher
git init -q && git add -A
git -c user.name=publish -c user.email=publish@localhost commit -q -m tree
scripts/setup release-linux
cmake -S . -B build/publish -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF \\
  -DLAUNCHER_SCREENSHOT=OFF -DLAUNCHER_DEMO=OFF -DLAUNCHER_ACCESSIBILITY=ON \\
  -DCONFERENCE_URL="\$(cat /root/url)"
cmake --build build/publish --target launcher launcher_start launcher-atk face_license \\
  libraries_license
mkdir -p /tmp/out
cp build/publish/launcher.bin build/publish/launcher.lz4 /tmp/out/
cp build/publish/launcher-start /tmp/out/launcher
strip --strip-unneeded -o /tmp/out/$module build/publish/$module
cp build/publish/fonts/$license build/publish/$libraries /tmp/out/
mkdir /tmp/out/catalogue
cp build/publish/catalogue.json build/publish/documents.txt /tmp/out/catalogue/
EOF
printf '%s' "$url" >"$work/url"
say "building in a fresh Debian 11 system ($mode)"
# shellcheck disable=SC2016 # mmdebstrap's hooks get the system's root as $1
mmdebstrap_run "$build/linux-system.log" --variant=custom --skip=update,setup,cleanup \
  --setup-hook="tar-in '$base' /" \
  --setup-hook='mkdir -p "$1/dev/pts" "$1/dev/shm" "$1/root/launcher"' \
  --customize-hook="tar-in '$work/sources.tar' /root/launcher" \
  --customize-hook="copy-in '$work/build.sh' '$work/url' /root" \
  --customize-hook='chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash /root/build.sh' \
  --customize-hook="sync-out /tmp/out '$work/out'" \
  "$suite" /dev/null || {
  say "error: the build in Debian 11 failed"
  exit 1
}
install -m 0755 "$work/out/launcher" "$dir/launcher" &&
  install -m 0755 "$work/out/launcher.bin" "$dir/launcher.bin" &&
  install -m 0644 "$work/out/launcher.lz4" "$dir/launcher.lz4" &&
  install -m 0644 "$work/out/$module" "$dir/$module" &&
  install -m 0644 "$work/out/$license" "$dir/$license" &&
  install -m 0644 "$work/out/$libraries" "$dir/$libraries" ||
  { say "cannot take the programs out"; exit 1; }
# What the built program opens, for publishing's checks.
rm -rf "$build/linux" && mkdir "$build/linux" &&
  cp "$work/out/catalogue/catalogue.json" "$work/out/catalogue/documents.txt" "$build/linux/" ||
  { say "cannot take the built catalogue out"; exit 1; }
