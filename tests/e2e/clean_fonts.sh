#!/usr/bin/env bash
# The window is the same whatever fonts a system has:
#   clean_fonts.sh LAUNCHER SCREENSHOT
# Takes a screenshot of LAUNCHER on this machine (with its fonts), then in one minimal Debian 12
# (scripts/lib/chroot.sh) with only the program's run-time libraries, started there with no
# fonts at all, with only DejaVu and with only Liberation (the font packages swapped between
# runs); every picture must equal this machine's, and the program must print nothing. The
# screenshots run on the harness's X server and window manager on this machine (SCREENSHOT,
# e2e_screenshot), which the program in the chroot reaches through its abstract socket. Needs
# root: skipped (77) otherwise.
set -uo pipefail
launcher=${1:?usage: clean_fonts.sh LAUNCHER SCREENSHOT}
screenshot=${2:?no screenshot program given}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "the clean systems are chroots"
# shellcheck source=../../scripts/lib/chroot.sh
. "$root/scripts/lib/chroot.sh"
work=$(mktemp -d)
trap 'chroot_cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
mkdir "$work/cwd"

# shot NAME COMMAND...: the window of COMMAND (it execs the program) as $work/NAME.png; the
# program's standard error must stay empty.
shot() {
  local name=$1
  shift
  {
    echo '#!/bin/sh'
    printf 'exec %s 2>%q\n' "$*" "$work/$name.stderr"
  } >"$work/$name.sh"
  chmod 0755 "$work/$name.sh"
  LAUNCHER="$work/$name.sh" "$screenshot" "$work/cwd" "$work/$name.png" ||
    fail "$name: no screenshot (above)"
  [ ! -s "$work/$name.stderr" ] || fail "$name: the launcher printed: $(head -n 3 "$work/$name.stderr")"
}

shot host "$launcher"

# A base with them installed, cached by the chroot helper.
runtime="libx11-6 libxft2 libxrender1 libfontconfig1 libfreetype6 libpng16-16"
# shellcheck disable=SC2086
chroot_new bookworm $runtime || fail "cannot make the Debian 12 system with $runtime"
install() {
  chroot_run sh -c "DEBIAN_FRONTEND=noninteractive apt-get $*" >"$work/apt.log" 2>&1 || {
    tail -n 5 "$work/apt.log" >&2
    fail "apt-get $* failed"
  }
}
install "update -qq"  # the base keeps no package lists
cp "$launcher" "$CHROOT_ROOT/usr/local/bin/launcher" || fail "cannot copy the launcher in"
inside="$(command -v chroot) $CHROOT_ROOT /usr/local/bin/launcher"

for fonts in none fonts-dejavu-core fonts-liberation; do
  chroot_remove_fonts || fail "cannot remove the fonts"
  [ "$fonts" = none ] || install "install -y -qq --no-install-recommends $fonts"
  echo "Debian 12 with $fonts: font folders: $(chroot_run find /usr/share/fonts -mindepth 2 \
    -maxdepth 2 -type d -printf '%f ' 2>/dev/null)"
  shot "$fonts" "$inside"
  cmp -s "$work/host.png" "$work/$fonts.png" ||
    fail "with $fonts the window differs from this machine's"
done
echo "the same window here and in Debian 12 with no fonts, only DejaVu and only Liberation"
