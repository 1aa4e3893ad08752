#!/usr/bin/env bash
# bench/cold's drive model counts what its figures say:
#   medium_fs_test.sh MEDIUM_FS
# Serves an image without cost (--model none) and reads it: every read reaches the server (a
# range read twice is counted twice), a read that starts neither where the previous one ended
# nor inside it (the drive's buffer) is a seek, opening `stats` takes the counts and starts
# them anew, and the file served is the image. Bad arguments end with one line and a non-zero status. Needs root (FUSE mounts):
# skipped (77) otherwise.
set -uo pipefail
medium_fs=${1:?usage: medium_fs_test.sh MEDIUM_FS}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/needs_root.sh
. "$root/tests/needs_root.sh" "the drive is a FUSE mount"
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    umount "$work/drive" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Bad arguments.
expect_refused() {
  local status=$1 pattern=$2
  shift 2
  local out
  out=$("$medium_fs" "$@" 2>&1) && fail "medium_fs $* succeeded"
  [ $? -eq "$status" ] || fail "medium_fs $*: status not $status: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "medium_fs $*: not one line: $out"
  [[ $out == *$pattern* ]] || fail "medium_fs $*: '$out' does not say '$pattern'"
}
mkdir "$work/drive"
head -c 1048576 /dev/urandom >"$work/image"
expect_refused 2 'unknown model "dvd"' --model dvd "$work/image" "$work/drive"
expect_refused 2 usage --model
expect_refused 2 usage "$work/image"
expect_refused 1 "cannot open $work/missing" "$work/missing" "$work/drive"
expect_refused 1 "is not a file" "$work" "$work/drive"

MEDIUM_FS_LOG="$work/log" "$medium_fs" --model none "$work/image" "$work/drive" \
  >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 500); do
  [ -e "$work/drive/stats" ] && break
  kill -0 "$server" 2>/dev/null || fail "medium_fs ended: $(cat "$work/server.out")"
  sleep 0.01
done
[ -e "$work/drive/stats" ] || fail "medium_fs mounted nothing within 5 s"

counts() { tr '\n' ' ' <"$work/drive/stats"; }
read_at() {  # the 64 KiB block at offset $1 x 64 KiB, in one read
  dd if="$work/drive/image" of=/dev/null bs=65536 skip="$1" count=1 status=none ||
    fail "cannot read the image's block $1"
}
[ "$(counts)" = "reads 0 seeks 0 bytes 0 " ] || fail "counts at the start: $(counts)"
read_at 0  # a seek: nothing was read before
read_at 1  # goes on where that one ended
read_at 1  # again: read again, from the drive's buffer
read_at 0  # before it: a seek
read_at 8  # a seek
[ "$(counts)" = "reads 5 seeks 3 bytes 327680 " ] || fail "counts after five reads: $(counts)"
[ "$(counts)" = "reads 0 seeks 0 bytes 0 " ] || fail "counts not taken: $(counts)"
read_at 9  # where the last one ended, counts taken or not
[ "$(counts)" = "reads 1 seeks 0 bytes 65536 " ] || fail "counts after a read on: $(counts)"
cmp -s "$work/image" "$work/drive/image" || fail "the file served is not the image"
grep -qx "0 65536 seek" "$work/log" && grep -qx "65536 65536" "$work/log" &&
  grep -qx "# stats" "$work/log" || fail "the log lacks the reads: $(head -c 300 "$work/log")"
umount "$work/drive" || fail "cannot unmount the drive"
wait "$server"
status=$?
server=
[ $status -eq 0 ] || fail "medium_fs ended with $status once unmounted: $(cat "$work/server.out")"
echo "medium_fs_test: passed"
