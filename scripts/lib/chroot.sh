# Clean Debian systems to build and test in, for scripts to source.
#
#   chroot_new SUITE        a fresh copy of a minimal SUITE system (bookworm, bullseye, ...),
#                           with /dev, /dev/pts, /dev/shm, /proc, /sys and a tmpfs /tmp
#                           mounted; sets CHROOT_ROOT and removes it all again at exit (its
#                           traps, unless the caller has an EXIT trap that calls
#                           chroot_cleanup)
#   chroot_put_tree REPO DIR [worktree]
#                           REPO's committed tree (git archive HEAD), or with worktree its
#                           files as they are (tracked and untracked, not the ignored build
#                           folders), at DIR inside it, made a one-commit repository
#   chroot_run CMD...       CMD inside, as root with a clean environment (its stdin is
#                           /dev/null)
#   chroot_remove_fonts     purges every installed font package inside, by force (fontconfig's
#                           configuration depends on one), and checks that no font file is left
#   chroot_cleanup          ends what still runs inside, unmounts, removes the copy
#
# Base systems are made with debootstrap --variant=minbase (plus git and ca-certificates)
# from the mirror this machine's apt sources name, and kept in LAUNCHER_CHROOT_CACHE
# (default /var/cache/launcher-chroots) so that a machine makes each once. Downloaded
# packages are kept there too (apt-archives/SUITE), for the next copies. With
# CHROOT_BIND_CACHE=1, chroot_new binds the cache into the copy at the default path.

CHROOT_CACHE=${LAUNCHER_CHROOT_CACHE:-/var/cache/launcher-chroots}
CHROOT_ROOT=
CHROOT_DEBS=
CHROOT_MOUNTS=()

chroot_log() { printf 'chroot: %s\n' "$*" >&2; }

# The first URI that this machine's apt sources give for SUITE (bookworm, bookworm-security).
chroot_source_uri() {
  local suite=$1 file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v s="$suite" '$1 == "deb" {
        line = $0; sub(/\[[^]]*\]/, "", line); split(line, f)
        if (f[3] == s) { print f[2]; exit }
      }' "$file"
  done | head -n 1 | grep . && return 0
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822: blank-line separated stanzas with Types, URIs, Suites (and maybe Enabled).
    awk -v s="$suite" 'BEGIN { RS = ""; FS = "\n" }
      {
        types = uris = suites = ""; enabled = "yes"
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = $i
          else if ($i ~ /^URIs:/) uris = $i
          else if ($i ~ /^Suites:/) suites = $i
          else if ($i ~ /^Enabled:/) enabled = tolower($i)
        }
        if (types !~ /[ \t]deb([ \t]|$)/ || enabled ~ /no/) next
        n = split(suites, w, /[ \t]+/)
        for (j = 2; j <= n; j++) if (w[j] == s) { split(uris, u, /[ \t]+/); print u[2]; exit }
      }' "$file"
  done | head -n 1 | grep .
}

# The Debian archive and its security archive, as this machine's apt sources name them.
chroot_mirrors() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  CHROOT_MIRROR=$(chroot_source_uri "$codename") || {
    chroot_log "no apt source for $codename in /etc/apt/sources.list{,.d}: cannot tell the mirror"
    return 1
  }
  CHROOT_SECURITY=$(chroot_source_uri "$codename-security") || CHROOT_SECURITY=
}

# Prints the path of the cached base system of SUITE, making it when missing or incomplete.
chroot_base() {
  local suite=$1 base="$CHROOT_CACHE/$1"
  if [ -f "$base/.complete" ]; then
    echo "$base"
    return 0
  fi
  chroot_mirrors || return 1
  command -v debootstrap >/dev/null || {
    chroot_log "debootstrap is not installed (scripts/setup fresh-check installs it)"
    return 1
  }
  mkdir -p "$CHROOT_CACHE"
  rm -rf --one-file-system "$base" "$base.new"
  chroot_log "making a minimal $suite system from $CHROOT_MIRROR (once per machine)"
  if ! debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$base.new" \
      "$CHROOT_MIRROR" >"$CHROOT_CACHE/$suite.log" 2>&1; then
    tail -n 5 "$CHROOT_CACHE/$suite.log" >&2
    chroot_log "debootstrap of $suite failed; log: $CHROOT_CACHE/$suite.log"
    rm -rf --one-file-system "$base.new"
    return 1
  fi
  {
    echo "deb $CHROOT_MIRROR $suite main"
    echo "deb $CHROOT_MIRROR $suite-updates main"
    [ -z "$CHROOT_SECURITY" ] || echo "deb $CHROOT_SECURITY $suite-security main"
  } >"$base.new/etc/apt/sources.list"
  rm -rf "$base.new/var/cache/apt/archives"/*.deb "$base.new/var/lib/apt/lists"/*
  touch "$base.new/.complete"
  mv "$base.new" "$base"
  echo "$base"
}

chroot_mount() {
  local fstype=$1 source=$2 target="$CHROOT_ROOT$3"
  shift 3
  mkdir -p "$target"
  if [ "$fstype" = bind ]; then
    mount --bind "$source" "$target" "$@"
  else
    mount -t "$fstype" "$source" "$target" "$@"
  fi || {
    chroot_log "cannot mount $target"
    return 1
  }
  CHROOT_MOUNTS+=("$target")
}

chroot_new() {
  local suite=$1 base
  base=$(chroot_base "$suite") || return 1
  # The caller's own traps, where it has them, must call chroot_cleanup.
  [ -n "$(trap -p EXIT)" ] || trap chroot_cleanup EXIT
  [ -n "$(trap -p INT)" ] || trap 'chroot_log "interrupted"; exit 130' INT TERM HUP
  mkdir -p /var/tmp
  CHROOT_ROOT=$(mktemp -d "/var/tmp/launcher-$suite.XXXXXX")
  cp -a "$base/." "$CHROOT_ROOT/"
  rm -f "$CHROOT_ROOT/.complete"
  cp -L /etc/resolv.conf "$CHROOT_ROOT/etc/resolv.conf"
  # Packages downloaded by earlier copies, linked in rather than shared, so that two runs
  # at once do not contend for apt's lock.
  CHROOT_DEBS="$CHROOT_CACHE/apt-archives/$suite"
  mkdir -p "$CHROOT_DEBS"
  cp -l "$CHROOT_DEBS"/*.deb "$CHROOT_ROOT/var/cache/apt/archives/" 2>/dev/null ||
    cp "$CHROOT_DEBS"/*.deb "$CHROOT_ROOT/var/cache/apt/archives/" 2>/dev/null || true
  chroot_mount bind /dev /dev &&
    chroot_mount devpts devpts /dev/pts -o newinstance,ptmxmode=0666 &&
    chroot_mount tmpfs tmpfs /dev/shm -o mode=1777 &&
    chroot_mount proc proc /proc &&
    chroot_mount sysfs sysfs /sys &&
    chroot_mount tmpfs tmpfs /tmp -o mode=1777 || return 1
  # With CHROOT_BIND_CACHE=1 the copy shares this cache, so that systems made inside it (the
  # publishing tests' Debian 11) are made once per machine, not once per copy.
  if [ "${CHROOT_BIND_CACHE:-}" = 1 ]; then
    chroot_mount bind "$CHROOT_CACHE" /var/cache/launcher-chroots || return 1
  fi
}

chroot_put_tree() {
  local repo=$1 dir="$CHROOT_ROOT$2" what=${3:-committed}
  mkdir -p "$dir"
  if [ "$what" = worktree ]; then
    (cd "$repo" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -c) | tar -x -C "$dir"
  else
    git -C "$repo" archive --format=tar HEAD | tar -x -C "$dir"
  fi || return 1
  chroot_run sh -c 'cd "$1" && git init -q && git add -A &&
    git -c user.name=fresh-check -c user.email=fresh-check@localhost commit -q -m tree' \
    sh "$2"
}

# In the background, so that a signal to this shell is handled at once (the traps of
# chroot_new) rather than when the command ends.
chroot_run() {
  chroot "$CHROOT_ROOT" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-true}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" &
  wait $!
}

chroot_remove_fonts() {
  local installed files
  installed=$(chroot_run dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 'fonts-*' 'ttf-*' \
    2>/dev/null | awk '$1 == "ii" { print $2 }' | tr '\n' ' ')
  if [ -n "$installed" ]; then
    # shellcheck disable=SC2086 # one word per package
    chroot_run dpkg --purge --force-depends $installed >/dev/null 2>&1 || {
      chroot_log "cannot remove $installed"
      return 1
    }
  fi
  files=$(chroot_run find / -xdev \( -name '*.ttf' -o -name '*.otf' -o -name '*.ttc' \
    -o -name '*.pf[ab]' -o -name '*.pcf*' \) -print | wc -l)
  [ "$files" -eq 0 ] || {
    chroot_log "font files are left after removing $installed"
    return 1
  }
}

chroot_cleanup() {
  local root=$CHROOT_ROOT pid i
  [ -n "$root" ] || return 0
  CHROOT_ROOT=
  # Whatever still runs with its root inside (an X server, a wineserver) holds the mounts.
  for i in 1 2; do
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] || continue
      kill "-$([ "$i" = 1 ] && echo TERM || echo KILL)" "${pid#/proc/}" 2>/dev/null
    done
    sleep 0.5
  done
  for ((i = ${#CHROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
    umount "${CHROOT_MOUNTS[i]}" 2>/dev/null || umount -l "${CHROOT_MOUNTS[i]}"
  done
  CHROOT_MOUNTS=()
  cp -n -l "$root"/var/cache/apt/archives/*.deb "$CHROOT_DEBS/" 2>/dev/null ||
    cp -n "$root"/var/cache/apt/archives/*.deb "$CHROOT_DEBS/" 2>/dev/null || true
  # Never remove through a mount that is still there (/dev is the machine's own).
  if grep -q " $root/" /proc/self/mountinfo; then
    chroot_log "$root still has mounts; left in place"
    return 1
  fi
  rm -rf --one-file-system "$root"
}
