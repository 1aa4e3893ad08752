#!/usr/bin/env bash
# The private 64-bit Wine prefix the Windows tests share: `create DIR RECORDER` makes it (no .NET
# or browser engine, no menu entries) with RECORDER as the program for .pdf files and https
# addresses and Windows' standard colours (standard_colors.reg); `remove DIR` ends its Wine
# session and deletes it. HOME, the XDG folders and WINEPREFIX come from the test's environment
# and lie inside DIR, so nothing reaches the user's own. Wine's shell reads the machine's
# classes only, not a user's under HKEY_CURRENT_USER.
set -euo pipefail
action=${1:?usage: wine_prefix.sh create DIR RECORDER | remove DIR}
dir=${2:?no folder given}
wine=${WINE:-wine64}
wineserver=${WINESERVER:-wineserver}
: "${WINEPREFIX:?WINEPREFIX is not set}"
case $WINEPREFIX in "$dir"/*) ;; *) echo "wine_prefix.sh: WINEPREFIX is not inside $dir" >&2; exit 2 ;; esac
unset DISPLAY

case $action in
create)
  recorder=${3:?no recorder given}
  [ -d "$WINEPREFIX" ] && "$wineserver" -k 2>/dev/null || true
  rm -rf "$dir"
  mkdir -p "$dir"
  "$wine" wineboot --init >"$dir/wineboot.log" 2>&1 || {
    echo "wine_prefix.sh: wineboot could not make the prefix; see $dir/wineboot.log" >&2
    exit 1
  }
  # A Unix path as a Windows program sees it: on drive Z:, which Wine maps to the root.
  windows_recorder="Z:$(realpath "$recorder" | tr / '\\')"
  classes='HKEY_CLASSES_ROOT'
  add() { "$wine" reg add "$@" /f >>"$dir/wineboot.log" 2>&1 || {
    echo "wine_prefix.sh: reg add $1 failed; see $dir/wineboot.log" >&2
    exit 1
  }; }
  add "$classes\\.pdf" /ve /d LauncherTest.Document
  add "$classes\\LauncherTest.Document\\shell\\open\\command" /ve /d "\"$windows_recorder\" pdf \"%1\""
  add "$classes\\https" /ve /d URL:https
  add "$classes\\https" /v "URL Protocol" /d ""
  add "$classes\\https\\shell\\open\\command" /ve /d "\"$windows_recorder\" web \"%1\""
  # Windows' standard colours in place of Wine's own, which the window's pixels would show.
  colors="Z:$(realpath "$(dirname "$0")/standard_colors.reg" | tr / '\\')"
  "$wine" reg import "$colors" >>"$dir/wineboot.log" 2>&1 || {
    echo "wine_prefix.sh: importing $colors failed; see $dir/wineboot.log" >&2
    exit 1
  }
  "$wineserver" -w
  ;;
remove)
  [ -d "$WINEPREFIX" ] && { "$wineserver" -k 2>/dev/null || true; }
  rm -rf "$dir"
  ;;
*)
  echo "wine_prefix.sh: unknown action $action" >&2
  exit 2
  ;;
esac
