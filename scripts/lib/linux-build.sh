#!/usr/bin/env bash
# Builds the published Linux program and its accessibility module in a Debian 11 system:
#   linux-build.sh ROOT URL DIR BUILD
# ROOT's files as they are go into a fresh copy of the cached Debian 11 build base (with the
# packages of scripts/setup release-linux installed); launcher (the starter), launcher.bin and
# launcher.lz4 (the program, stripped and packed) and liblauncher-atk.so, built in release form
# with the address URL and stripped, come out into DIR, with the licence of the
# face the program embeds (OpenSans-LICENSE.txt) and the copyright notices of the libraries it
# holds (Libraries-LICENSE.txt). The module is ON, so that a missing package
# fails here rather than leaving it out. The build folder is kept in BUILD/linux for the next
# run while the base and every source file (name, size, time) stay the same, and made anew
# otherwise, so that no older file can pass for a built one.
set -uo pipefail
root=${1:?usage: linux-build.sh ROOT URL DIR}
url=${2:?no address given}
dir=${3:?no folder given}
build=${4:?no build folder given}/linux
module=liblauncher-atk.so
license=OpenSans-LICENSE.txt
libraries=Libraries-LICENSE.txt
# shellcheck source=chroot.sh
. "$root/scripts/lib/chroot.sh"

mapfile -t packages < <("$root/scripts/setup" --list release-linux)
chroot_new bullseye "${packages[@]}" ||
  { echo "linux-build: cannot make the Debian 11 build system" >&2; exit 1; }
chroot_put_tree "$root" /root/launcher worktree ||
  { echo "linux-build: cannot copy the sources into the Debian 11 system" >&2; exit 1; }
key=$({
  chroot_base_name bullseye "${packages[@]}"
  cd "$CHROOT_ROOT/root/launcher" &&
    find . \( -path ./build -o -path ./.git \) -prune -o -type f -printf '%P %s %T@\n' | sort
} | sha256sum | cut -c1-64)
if [ "$(cat "$build/.sources" 2>/dev/null)" != "$key" ]; then
  rm -rf "$build" && mkdir -p "$build" && echo "$key" >"$build/.sources"
fi
chroot_mount bind "$build" /root/launcher/build/publish ||
  { echo "linux-build: cannot bind the build folder $build" >&2; exit 1; }
chroot_run bash -c 'cd /root/launcher && scripts/setup release-linux &&
  cmake -S . -B build/publish -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF \
    -DLAUNCHER_SCREENSHOT=OFF -DLAUNCHER_DEMO=OFF -DLAUNCHER_ACCESSIBILITY=ON \
    -DCONFERENCE_URL="$1" &&
  cmake --build build/publish --target launcher launcher_start launcher-atk face_license \
    libraries_license &&
  cp build/publish/launcher.bin build/publish/launcher.lz4 /tmp/ &&
  cp build/publish/launcher-start /tmp/launcher &&
  strip --strip-unneeded -o "/tmp/$2" "build/publish/$2" &&
  cp "build/publish/fonts/$3" "/tmp/$3" && cp "build/publish/$4" "/tmp/$4"' \
  sh "$url" "$module" "$license" "$libraries" || {
  echo "linux-build: error: the build in Debian 11 failed" >&2
  exit 1
}
install -m 0755 "$CHROOT_ROOT/tmp/launcher" "$dir/launcher" &&
  install -m 0755 "$CHROOT_ROOT/tmp/launcher.bin" "$dir/launcher.bin" &&
  install -m 0644 "$CHROOT_ROOT/tmp/launcher.lz4" "$dir/launcher.lz4" &&
  install -m 0644 "$CHROOT_ROOT/tmp/$module" "$dir/$module" &&
  install -m 0644 "$CHROOT_ROOT/tmp/$license" "$dir/$license" &&
  install -m 0644 "$CHROOT_ROOT/tmp/$libraries" "$dir/$libraries" ||
  { echo "linux-build: cannot take the programs out" >&2; exit 1; }
chroot_cleanup
