#!/usr/bin/env bash
# The published Linux program on the oldest system it is built for:
#   old_system.sh MEDIUM LIFECYCLE_TEST SCREENSHOT
# Makes a minimal Debian 11 (scripts/lib/chroot.sh) with only the program's run-time libraries
# (libX11, and libpng for the pictures) and no fonts, copies the medium's tree (MEDIUM) into it, and runs the end-to-end test of the
# Exit button (LIFECYCLE_TEST, the harness's X server and window manager on this machine)
# against the program started there through its autorun. The program reaches the test's X
# server through its abstract socket: the chroot shares the network namespace. So it reaches
# a session bus of this machine's whose accessibility is on: the program loads its module,
# which cannot load without ATK, and must go on as before and print nothing. Then the window's
# screenshot there (SCREENSHOT, e2e_screenshot), with no fonts on the system, must equal the
# same program's on this machine. Without libpng (a system with libX11 alone), the program must
# end with one line that names the library it lacks. Needs root: skipped (77) otherwise.
set -uo pipefail
medium=${1:?usage: old_system.sh MEDIUM LIFECYCLE_TEST}
lifecycle_test=${2:?no lifecycle test given}
screenshot=${3:?no screenshot program given}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "the Debian 11 system is a chroot"
[ -x "$medium/autorun" ] || fail "no medium at $medium"
# shellcheck source=../../scripts/lib/chroot.sh
. "$root/scripts/lib/chroot.sh"
work=$(mktemp -d)
daemons=()
stop_daemons() {
  local pid
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  daemons=()
}
trap 'stop_daemons; chroot_cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

# A base with them installed, cached by the chroot helper.
runtime="libx11-6 libpng16-16"
# shellcheck disable=SC2086
chroot_new bullseye $runtime || fail "cannot make the Debian 11 system with $runtime"
chroot_remove_fonts || fail "cannot remove the fonts that came with $runtime"
mkdir "$CHROOT_ROOT/medium" && cp -a "$medium/." "$CHROOT_ROOT/medium/" ||
  fail "cannot copy the medium in"

# The session bus, with the accessibility bus's launcher on it and accessibility switched on.
bus="unix:abstract=launcher-old-system-${work##*.}"
mkdir -m 0700 "$work/runtime"
ask() {
  DBUS_SESSION_BUS_ADDRESS=$bus dbus-send --session --print-reply --dest="$1" "${@:2}" 2>&1
}
wait_for() {
  local tries=0
  until "$@" >/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 150 ] || return 1
    sleep 0.1
  done
}
owned() {
  ask org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus | grep -q 'boolean true'
}
env -i PATH=/usr/bin:/bin HOME="$work/runtime" XDG_RUNTIME_DIR="$work/runtime" \
  /usr/bin/dbus-daemon --session --nofork --address="$bus" >"$work/dbus.log" 2>&1 </dev/null &
daemons+=($!)
wait_for ask org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId ||
  fail "the session bus did not answer: $(tail -n 1 "$work/dbus.log")"
env -i PATH=/usr/bin:/bin HOME="$work/runtime" XDG_RUNTIME_DIR="$work/runtime" \
  DBUS_SESSION_BUS_ADDRESS="$bus" /usr/libexec/at-spi-bus-launcher >"$work/a11y.log" 2>&1 \
  </dev/null &
daemons=("$!" "${daemons[@]}")
wait_for owned || fail "the accessibility bus's launcher did not take its name"
ask org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set string:org.a11y.Status \
  string:IsEnabled variant:boolean:true >"$work/enable.log" ||
  fail "cannot switch accessibility on: $(tail -n 1 "$work/enable.log")"

# The harness starts LAUNCHER and watches its pid: each step execs the next. The program's
# own output goes to a file.
cat >"$work/launcher" <<EOF
#!/bin/sh
exec env DBUS_SESSION_BUS_ADDRESS='$bus' $(command -v chroot) '$CHROOT_ROOT' /medium/autorun \
  2>'$work/stderr'
EOF
chmod 0755 "$work/launcher"
LAUNCHER="$work/launcher" "$lifecycle_test" \
  --gtest_filter='Roads/CloseRoadTest.ExitsWithZero/ExitButtonClick' | tee "$work/test.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "the launcher did not start, paint and exit on Debian 11 (above)"
# A filter that no longer matches would pass with no test run.
grep -q '^\[  PASSED  \] 1 test\.$' "$work/test.log" || fail "the Exit-button test did not run"
[ ! -s "$work/stderr" ] || fail "the launcher printed: $(head -n 3 "$work/stderr")"

# The same window as on this machine, with its fonts.
mkdir "$work/cwd"
cat >"$work/here" <<EOF
#!/bin/sh
exec '$medium/autorun' 2>'$work/here.stderr'
EOF
chmod 0755 "$work/here"
LAUNCHER="$work/here" "$screenshot" "$work/cwd" "$work/here.png" ||
  fail "no screenshot of the window on this machine (above)"
LAUNCHER="$work/launcher" "$screenshot" "$work/cwd" "$work/there.png" ||
  fail "no screenshot of the window on Debian 11 (above)"
[ ! -s "$work/stderr" ] || fail "the launcher printed on Debian 11: $(head -n 3 "$work/stderr")"
[ ! -s "$work/here.stderr" ] || fail "the launcher printed: $(head -n 3 "$work/here.stderr")"
cmp -s "$work/here.png" "$work/there.png" ||
  fail "the window on Debian 11 with no fonts differs from this machine's"

# libX11 alone: one line that names what is missing, and a failure status.
rm -f "$CHROOT_ROOT"/usr/lib/x86_64-linux-gnu/libpng16.so* ||
  fail "cannot remove libpng from the Debian 11 system"
cat >"$work/bare" <<EOF
#!/bin/sh
$(command -v chroot) '$CHROOT_ROOT' /medium/autorun 2>'$work/bare.stderr'
echo \$? >'$work/bare.status'
EOF
chmod 0755 "$work/bare"
LAUNCHER="$work/bare" "$screenshot" "$work/cwd" "$work/bare.png" >/dev/null 2>&1
[ "$(cat "$work/bare.status" 2>/dev/null)" = 1 ] ||
  fail "without libpng the launcher ended with '$(cat "$work/bare.status" 2>/dev/null)', not 1"
[ "$(wc -l <"$work/bare.stderr")" -eq 1 ] && grep -q '^launcher: .*libpng16\.so\.16' "$work/bare.stderr" ||
  fail "without libpng the launcher printed: $(head -n 3 "$work/bare.stderr")"
