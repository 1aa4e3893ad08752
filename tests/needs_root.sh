# For the test scripts that need root (chroots, scripts/publish), sourced with the reason:
#   . "$root/tests/needs_root.sh" "the clean systems are chroots"
# Skips the test (status 77) when not root, and defines fail: the script's name and the
# message on stderr, status 1.
test_name=$(basename "$0")
if [ "$(id -u)" -ne 0 ]; then
  echo "$test_name: not root: $1"
  exit 77
fi
fail() {
  echo "$test_name: $*" >&2
  exit 1
}
