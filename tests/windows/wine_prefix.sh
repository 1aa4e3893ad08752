#!/usr/bin/env bash
# The private 64-bit Wine prefix the Windows tests share: `create DIR RECORDER FAMILY FONT...`
# makes it (no .NET or browser engine, no menu entries) with RECORDER as the program for .pdf
# files and https addresses and Windows' standard colours (standard_colors.reg); `remove DIR`
# ends its Wine session and deletes it. HOME, the XDG folders and WINEPREFIX come from the
# test's environment and lie inside DIR, so nothing reaches the user's own. Wine's shell reads
# the machine's classes only, not a user's under HKEY_CURRENT_USER.
#
# Its fonts are pinned, so that the machine's own change nothing: FONTCONFIG_FILE (from the
# test's environment: DIR/fonts.conf) names only DIR/fonts, which holds the FONT files, and
# "Segoe UI" and the dialog fonts are substituted by FAMILY, theirs.
set -euo pipefail
action=${1:?usage: wine_prefix.sh create DIR RECORDER FAMILY FONT... | remove DIR}
dir=${2:?no folder given}
wine=${WINE:-wine64}
wineserver=${WINESERVER:-wineserver}
: "${WINEPREFIX:?WINEPREFIX is not set}"
case $WINEPREFIX in "$dir"/*) ;; *) echo "wine_prefix.sh: WINEPREFIX is not inside $dir" >&2; exit 2 ;; esac
unset DISPLAY

case $action in
create)
  recorder=${3:?no recorder given}
  family=${4:?no font family given}
  shift 4
  [ $# -gt 0 ] || { echo "wine_prefix.sh: no font given" >&2; exit 2; }
  [ "${FONTCONFIG_FILE:-}" = "$dir/fonts.conf" ] || {
    echo "wine_prefix.sh: FONTCONFIG_FILE must be $dir/fonts.conf" >&2
    exit 2
  }
  [ -d "$WINEPREFIX" ] && "$wineserver" -k 2>/dev/null || true
  rm -rf "$dir"
  mkdir -p "$dir/fonts"
  cp "$@" "$dir/fonts/"
  cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$dir/fonts</dir>
  <cachedir>$dir/fontconfig-cache</cachedir>
</fontconfig>
EOF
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
  substitutes='HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for face in "Segoe UI" "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif" "Tahoma"; do
    add "$substitutes" /v "$face" /d "$family"
  done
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
