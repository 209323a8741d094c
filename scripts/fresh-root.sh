# Sourced (bash, as root): fresh Debian 12 roots, as a new machine has them,
# for the tests that must not see what this machine has installed.
#
#   fresh_root_make DIR   unpacks a minimal root (debootstrap --variant=minbase
#                         from the mirror of this machine's apt sources) into
#                         DIR/root, mounts /proc, /sys, /dev, /dev/pts and
#                         apt's download folder into it, points its apt at
#                         Debian's archive and runs apt-get update there.
#                         Sets FRESH_ROOT (the root), FRESH_ROOT_SECONDS (the
#                         time its unpacking took, or its debootstrap).
#   fresh_root_drop       unmounts and removes it (also on any exit: the
#                         caller's EXIT trap calls it).
#   in_root CMD...        runs CMD in the root, with a clean environment
#   apt_in_root ARGS...   apt-get -y ARGS... in the root
#
# Caches (shared by parallel runs; a second run downloads nothing): the
# debootstrap result as a tarball, remade when older than
# $TORV_ROOT_MAX_DAYS days (default 7), and the packages apt downloads, in
# $TORV_ROOT_CACHE, else $TORV_CACHE_DIR, else /var/cache/torv.
# TORV_DEBIAN_MIRROR and TORV_DEBIAN_SECURITY override the mirrors.

FRESH_ROOT=""
_fresh_work=""
_fresh_archives=""
_fresh_suite=bookworm

_fresh_sources() {
  { cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" {for (i = 2; i <= NF; i++) print $i}'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '$1 == "deb" {print $2}'
  } | grep -E '^https?://' | grep -E "$1" | head -n 1 || true
}

fresh_root_make() {
  local base=$1
  _fresh_work=$base
  local tool
  for tool in debootstrap chroot flock mountpoint; do
    command -v "$tool" >/dev/null || { echo "fresh root: $tool is missing (bash scripts/setup.sh installs it)" >&2; return 1; }
  done
  local cache=${TORV_ROOT_CACHE:-${TORV_CACHE_DIR:-/var/cache/torv}}
  local max_days=${TORV_ROOT_MAX_DAYS:-7}
  local tarball=$cache/debian-$_fresh_suite-minbase.tar.gz
  local archives=$cache/apt-archives-$_fresh_suite
  _fresh_archives=$archives
  local mirror security
  mirror=${TORV_DEBIAN_MIRROR:-$(_fresh_sources '/debian/?$')}
  mirror=${mirror:-http://deb.debian.org/debian}
  security=${TORV_DEBIAN_SECURITY:-$(_fresh_sources '/debian-security/?$')}
  security=${security:-http://deb.debian.org/debian-security}
  mkdir -p "$cache" "$archives/partial"

  local t0 tmp
  t0=$(date +%s)
  # The tarball: made by one run at a time, unpacked by any number.
  (
    flock 9
    if [ -f "$tarball" ] && [ -n "$(find "$tarball" -mtime "-$max_days" 2>/dev/null)" ]; then
      echo "fresh root: from the cached $tarball"
      exit 0
    fi
    echo "fresh root: debootstrap $_fresh_suite (minbase) from $mirror into $cache"
    tmp=$(mktemp -d "$cache/bootstrap.XXXXXX")
    if ! debootstrap --variant=minbase "$_fresh_suite" "$tmp/root" "$mirror" >"$tmp/log" 2>&1; then
      tail -20 "$tmp/log" >&2
      rm -rf "$tmp"
      exit 1
    fi
    rm -f "$tmp"/root/var/cache/apt/archives/*.deb
    tar -C "$tmp/root" -czf "$tmp/root.tar.gz" .
    mv "$tmp/root.tar.gz" "$tarball"
    rm -rf "$tmp"
  ) 9>"$cache/lock" || return 1

  mkdir -p "$base/root"
  FRESH_ROOT=$base/root
  tar -C "$FRESH_ROOT" -xzf "$tarball"
  FRESH_ROOT_SECONDS=$(( $(date +%s) - t0 ))
  mount -t proc proc "$FRESH_ROOT/proc"
  mount -t sysfs sysfs "$FRESH_ROOT/sys"
  mount --bind /dev "$FRESH_ROOT/dev"
  mount --bind /dev/pts "$FRESH_ROOT/dev/pts"
  mount --bind "$archives" "$FRESH_ROOT/var/cache/apt/archives"
  cp /etc/resolv.conf "$FRESH_ROOT/etc/resolv.conf"
  rm -f "$FRESH_ROOT"/etc/apt/sources.list.d/*
  cat >"$FRESH_ROOT/etc/apt/sources.list" <<EOF
deb $mirror $_fresh_suite main
deb $mirror $_fresh_suite-updates main
deb $security $_fresh_suite-security main
EOF
  apt_in_root update -qq >"$base/update.log" 2>&1 || { cat "$base/update.log" >&2; return 1; }
}

fresh_root_drop() {
  [ -n "$_fresh_work" ] || return 0
  local m
  if [ -n "$FRESH_ROOT" ]; then
    for m in var/cache/apt/archives dev/pts dev sys proc; do
      if mountpoint -q "$FRESH_ROOT/$m" 2>/dev/null; then umount -l "$FRESH_ROOT/$m"; fi
    done
  fi
  # Nothing may be left mounted below it before it is removed.
  if grep -qF " $_fresh_work/" /proc/self/mountinfo; then
    echo "fresh root: still mounted under $_fresh_work; left in place" >&2
  else
    rm -rf "$_fresh_work"
  fi
  FRESH_ROOT=""
  _fresh_work=""
}

in_root() { chroot "$FRESH_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
# apt's download folder is shared by the roots of parallel runs: one apt at a time.
apt_in_root() {
  flock "$_fresh_archives/lock.torv" chroot "$FRESH_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive apt-get -y -q -o Dpkg::Use-Pty=0 "$@"
}
