# Clean Debian systems to build and test in, for scripts to source.
#
#   chroot_new SUITE [PACKAGE...]
#                           a fresh copy of a minimal SUITE system (bookworm, bullseye, ...),
#                           with PACKAGEs installed where given, and /dev, /dev/pts, /dev/shm,
#                           /proc, /sys and a tmpfs /tmp mounted; sets CHROOT_ROOT and removes
#                           it all again at exit (its traps, unless the caller has an EXIT
#                           trap that calls chroot_cleanup)
#   chroot_put_tree REPO DIR [worktree]
#                           REPO's committed tree (git archive HEAD), or with worktree its
#                           files as they are (tracked and untracked, not the ignored build
#                           folders), at DIR inside it, made a one-commit repository; a plain
#                           tree (no .git) goes in as it is, without its build folder
#   chroot_run CMD...       CMD inside, as root with a clean environment (its stdin is
#                           /dev/null)
#   chroot_enter CMD...     the same, entered as a container is: in mount and process
#                           namespaces of its own whose root is the system's (pivot_root), so
#                           that what the kernel refuses in a chroot (user namespaces) works
#                           there; whatever CMD leaves running ends with it
#   chroot_remove_fonts     purges every installed font package inside, by force (fontconfig's
#                           configuration depends on one), and checks that no font file is left
#   chroot_cleanup          ends what still runs inside (systems nested in it included),
#                           unmounts everything below it, removes the copy
#
# Base systems are made with debootstrap --variant=minbase (plus git and ca-certificates)
# from the mirror this machine's apt sources name, and kept in LAUNCHER_CHROOT_CACHE
# (default /var/cache/launcher-chroots) so that a machine makes each once; a base with
# packages installed is kept beside it under a name made from the package list, and made anew
# when the list changes. Making a base holds a lock, so that runs at once wait for one
# another and make it once. Downloaded packages are kept there too (apt-archives/SUITE), for
# the next copies. With CHROOT_BIND_CACHE=1, chroot_new binds the cache into the copy at the
# default path. The copy is a mount of its own whose mounts propagate nowhere: nothing
# mounted in it shows in the machine's tree.

CHROOT_CACHE=${LAUNCHER_CHROOT_CACHE:-/var/cache/launcher-chroots}
CHROOT_ROOT=
CHROOT_DEBS=
CHROOT_MOUNTS=()
CHROOT_ENTERED=()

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

# Runs CMD... holding the lock of the base NAME, so that parallel first runs make it once.
chroot_locked() {
  local name=$1
  shift
  mkdir -p "$CHROOT_CACHE" || return 1
  (
    exec 9>"$CHROOT_CACHE/.$name.lock" || exit 1
    flock 9 || exit 1
    "$@"
  )
}

# The name of the base of SUITE with PACKAGEs: SUITE, or SUITE-HASH of the package list.
chroot_base_name() {
  local suite=$1
  shift
  if [ $# -eq 0 ]; then
    echo "$suite"
  else
    echo "$suite-$(printf '%s\n' "$@" | sort -u | sha256sum | cut -c1-12)"
  fi
}

# Prints the path of the cached base system of SUITE, with PACKAGEs installed where given,
# making it when missing or incomplete.
chroot_base() {
  local suite=$1 name
  name=$(chroot_base_name "$@")
  shift
  if [ ! -f "$CHROOT_CACHE/$name/.complete" ]; then
    chroot_locked "$name" chroot_make_base "$suite" "$name" "$@" >&2 || return 1
  fi
  echo "$CHROOT_CACHE/$name"
}

# Under the base's lock: makes $CHROOT_CACHE/NAME unless an earlier holder has.
chroot_make_base() {
  local suite=$1 name=$2 base="$CHROOT_CACHE/$2"
  shift 2
  [ -f "$base/.complete" ] && return 0
  # What a run stopped half-way left (never through a mount still there).
  if grep -q " $base[./]" /proc/self/mountinfo; then
    chroot_log "$base: an unfinished copy that still has mounts; not touched"
    return 1
  fi
  rm -rf --one-file-system "$base" "$base.new"
  if [ $# -gt 0 ]; then
    chroot_install_base "$suite" "$base" "$@"
    return
  fi
  chroot_mirrors || return 1
  command -v debootstrap >/dev/null || {
    chroot_log "debootstrap is not installed (scripts/setup fresh-check installs it)"
    return 1
  }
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
  mv -T "$base.new" "$base"
}

# A copy of SUITE's base with PACKAGEs installed, made in a system of its own (a subshell,
# whose traps unmount it) and moved into place once complete.
chroot_install_base() {
  local suite=$1 base=$2 plain
  shift 2
  plain=$(chroot_base "$suite") || return 1
  chroot_log "making a $suite system with $* (once per package list)"
  (
    CHROOT_ROOT= CHROOT_MOUNTS=()
    trap 'chroot_cleanup keep' EXIT
    trap 'exit 130' INT TERM HUP
    chroot_copy "$suite" "$plain" "$base.new" || exit 1
    chroot_run sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "$@" &&
      rm -rf /var/lib/apt/lists/*' sh "$@" >"$base.log" 2>&1 || {
      tail -n 5 "$base.log" >&2
      chroot_log "installing $* failed; log: $base.log"
      exit 1
    }
  ) || {
    grep -q " $base.new/" /proc/self/mountinfo || rm -rf --one-file-system "$base.new"
    return 1
  }
  # Its downloads are in apt-archives now.
  rm -f "$base.new"/var/cache/apt/archives/*.deb
  touch "$base.new/.complete"
  mv -T "$base.new" "$base"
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
  shift
  base=$(chroot_base "$suite" "$@") || return 1
  # The caller's own traps, where it has them, must call chroot_cleanup.
  [ -n "$(trap -p EXIT)" ] || trap chroot_cleanup EXIT
  [ -n "$(trap -p INT)" ] || trap 'chroot_log "interrupted"; exit 130' INT TERM HUP
  mkdir -p /var/tmp
  chroot_copy "$suite" "$base" "$(mktemp -d "/var/tmp/launcher-$suite.XXXXXX")"
}

# Copies BASE to ROOT (CHROOT_ROOT from then on) and mounts what a system needs in it.
chroot_copy() {
  local suite=$1 base=$2
  CHROOT_ROOT=$3
  mkdir -p "$CHROOT_ROOT" && cp -a "$base/." "$CHROOT_ROOT/" || return 1
  rm -f "$CHROOT_ROOT/.complete"
  cp -L /etc/resolv.conf "$CHROOT_ROOT/etc/resolv.conf"
  # Packages downloaded by earlier copies, linked in rather than shared, so that two runs
  # at once do not contend for apt's lock.
  CHROOT_DEBS="$CHROOT_CACHE/apt-archives/$suite"
  mkdir -p "$CHROOT_DEBS"
  cp -l "$CHROOT_DEBS"/*.deb "$CHROOT_ROOT/var/cache/apt/archives/" 2>/dev/null ||
    cp "$CHROOT_DEBS"/*.deb "$CHROOT_ROOT/var/cache/apt/archives/" 2>/dev/null || true
  # The copy a mount of its own, private: what is mounted below it propagates to no other
  # mount, and /dev's bind receives the machine's mounts but passes none back.
  chroot_mount bind "$CHROOT_ROOT" / &&
    mount --make-private "$CHROOT_ROOT" &&
    chroot_mount bind /dev /dev &&
    mount --make-rslave "$CHROOT_ROOT/dev" &&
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
  if ! git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
      [ ! -e "$repo/.git" ]; then
    tar -C "$repo" --exclude=./build --exclude=./.git -c . | tar -x -C "$dir"
  elif [ "$what" = worktree ]; then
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

# The system's /proc is mounted anew for its process namespace; the machine's tree is left
# behind at the pivot. If unshare ends, its child (the namespace's first process) and so every
# process inside are killed.
chroot_enter() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --propagation private --pid --fork --kill-child sh -c '
    cd "$1" && mkdir -p .host && pivot_root . .host && cd / && umount -l /.host &&
      rmdir /.host && mount -t proc proc /proc && shift && exec "$@"' sh "$CHROOT_ROOT" \
    /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-true}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" </dev/null &
  CHROOT_ENTERED+=($!)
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

# The processes whose root lies in ROOT, nested systems' included.
chroot_processes() {
  local root=$1 pid dir
  for pid in /proc/[0-9]*; do
    dir=$(readlink "$pid/root" 2>/dev/null) || continue
    case $dir in
      "$root" | "$root"/*) echo "${pid#/proc/}" ;;
    esac
  done
}

# The mount points at or below ROOT, deepest first.
chroot_mounts_below() {
  local root=$1
  awk -v r="$root" '{ p = $5; gsub(/\\040/, " ", p)
      if (p == r || index(p, r "/") == 1) print length(p) "\t" p }' /proc/self/mountinfo |
    sort -rn | cut -f 2-
}

# With "keep", the copy stays (a base being made).
chroot_cleanup() {
  local root=$CHROOT_ROOT pid pids i mount
  [ -n "$root" ] || return 0
  CHROOT_ROOT=
  # Entered systems end with their unshare.
  for pid in "${CHROOT_ENTERED[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  CHROOT_ENTERED=()
  # Whatever still runs with its root inside (an X server, a wineserver, a system made
  # inside this one) holds the mounts.
  for i in TERM KILL; do
    pids=$(chroot_processes "$root")
    [ -n "$pids" ] || break
    for pid in $pids; do kill "-$i" "$pid" 2>/dev/null; done
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      [ -n "$(chroot_processes "$root")" ] || break 2
      sleep 0.1
    done
  done
  while read -r mount; do
    [ -n "$mount" ] || continue
    umount "$mount" 2>/dev/null || umount -l "$mount"
  done < <(chroot_mounts_below "$root")
  CHROOT_MOUNTS=()
  cp -n -l "$root"/var/cache/apt/archives/*.deb "$CHROOT_DEBS/" 2>/dev/null ||
    cp -n "$root"/var/cache/apt/archives/*.deb "$CHROOT_DEBS/" 2>/dev/null || true
  # Never remove through a mount that is still there (/dev is the machine's own).
  if [ -n "$(chroot_mounts_below "$root")" ]; then
    chroot_log "$root still has mounts; left in place"
    return 1
  fi
  [ "${1:-}" = keep ] || rm -rf --one-file-system "$root"
}
