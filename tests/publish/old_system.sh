#!/usr/bin/env bash
# The published Linux program on the oldest system it is built for:
#   old_system.sh MEDIUM LIFECYCLE_TEST
# Makes a minimal Debian 11 (scripts/lib/chroot.sh) with only the program's run-time libraries
# and a font, copies the medium's tree (MEDIUM) into it, and runs the end-to-end test of the
# Exit button (LIFECYCLE_TEST, the harness's X server and window manager on this machine)
# against the program started there through its autorun. The program reaches the test's X
# server through its abstract socket: the chroot shares the network namespace. Needs root:
# skipped (77) otherwise.
set -uo pipefail
medium=${1:?usage: old_system.sh MEDIUM LIFECYCLE_TEST}
lifecycle_test=${2:?no lifecycle test given}
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "old_system.sh: not root: the Debian 11 system is a chroot"
  exit 77
fi
fail() {
  echo "old_system.sh: $*" >&2
  exit 1
}
[ -x "$medium/autorun" ] || fail "no medium at $medium"
# shellcheck source=../../scripts/lib/chroot.sh
. "$root/scripts/lib/chroot.sh"
work=$(mktemp -d)
trap 'chroot_cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

chroot_new bullseye || fail "cannot make the Debian 11 system"
runtime="libx11-6 libxft2 libxrender1 libfontconfig1 libpng16-16 fonts-open-sans"
chroot_run sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends $runtime" >"$work/apt.log" 2>&1 || {
  tail -n 5 "$work/apt.log" >&2
  fail "cannot install $runtime"
}
mkdir "$CHROOT_ROOT/medium" && cp -a "$medium/." "$CHROOT_ROOT/medium/" ||
  fail "cannot copy the medium in"

# The harness starts LAUNCHER and watches its pid: each step execs the next.
cat >"$work/launcher" <<EOF
#!/bin/sh
exec $(command -v chroot) '$CHROOT_ROOT' /medium/autorun
EOF
chmod 0755 "$work/launcher"
LAUNCHER="$work/launcher" "$lifecycle_test" \
  --gtest_filter='Roads/CloseRoadTest.ExitsWithZero/ExitButtonClick' | tee "$work/test.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || fail "the launcher did not start, paint and exit on Debian 11 (above)"
# A filter that no longer matches would pass with no test run.
grep -q '^\[  PASSED  \] 1 test\.$' "$work/test.log" || fail "the Exit-button test did not run"
