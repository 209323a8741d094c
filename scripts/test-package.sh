#!/usr/bin/env bash
# Installs the Debian package in a fresh Debian 12 root, as a new user's
# machine would get it, and checks it there:
#   apt-get install ./torv_*.deb pulls what it needs (no library missing,
#   and without the recommended packages);
#   torv --version and torv-sim --version print the package's version;
#   desktop-file-validate and appstreamcli validate pass on the installed files
#   (and, before all that, scripts/check-release.sh on the package);
#   the window starts, as an ordinary user under Xvfb, from the desktop
#   entry's Exec line;
#   apt-get remove leaves none of the package's files behind.
#
#   scripts/test-package.sh [DEB]        (default: the one in dist/)
#
# Needs root (debootstrap, chroot, mounts) and Debian's archive. The root is
# made with debootstrap from the mirror of this machine's apt sources and
# kept as a tarball in $TORV_ROOT_CACHE (default /var/cache/torv), remade
# when older than $TORV_ROOT_MAX_DAYS days (default 7); the packages apt
# downloads into it are kept there too, so a second run downloads nothing.
# Every run unpacks a new root from the tarball and throws it away after.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then exec sudo -E bash "$0" "$@"; fi
  echo "test-package: needs root (debootstrap, chroot)" >&2
  exit 1
fi

for tool in debootstrap chroot dpkg-deb flock; do
  command -v "$tool" >/dev/null || { echo "test-package: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done

deb=${1:-}
if [ -z "$deb" ]; then
  debs=(dist/torv_*.deb)
  [ -f "${debs[0]}" ] || { echo "test-package: no dist/torv_*.deb (run scripts/package.sh)" >&2; exit 1; }
  deb=${debs[0]}
fi
deb=$(readlink -f "$deb")
version=$(dpkg-deb --field "$deb" Version)
# What a distribution checks of a release (lintian, hardening, validators, man pages).
bash scripts/check-release.sh deb "$deb"

suite=bookworm
cache=${TORV_ROOT_CACHE:-/var/cache/torv}
max_days=${TORV_ROOT_MAX_DAYS:-7}
tarball=$cache/debian-$suite-minbase.tar.gz
archives=$cache/apt-archives-$suite
mkdir -p "$cache" "$archives/partial"
# One run at a time on this cache (the tarball and apt's download folder).
exec 9>"$cache/lock"
flock 9

# The mirrors this machine's apt uses (deb822 or one-line sources).
sources() {
  { cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" {for (i = 2; i <= NF; i++) print $i}'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '$1 == "deb" {print $2}'
  } | grep -E '^https?://' | grep -E "$1" | head -n 1 || true
}
mirror=${TORV_DEBIAN_MIRROR:-$(sources '/debian/?$')}
mirror=${mirror:-http://deb.debian.org/debian}
security=${TORV_DEBIAN_SECURITY:-$(sources '/debian-security/?$')}
security=${security:-http://deb.debian.org/debian-security}

t0=$(date +%s)
if [ -f "$tarball" ] && [ -n "$(find "$tarball" -mtime "-$max_days" 2>/dev/null)" ]; then
  echo "test-package: fresh root from the cached $tarball"
else
  echo "test-package: debootstrap $suite (minbase) from $mirror into the cache"
  tmp_root=$(mktemp -d "$cache/bootstrap.XXXXXX")
  if ! debootstrap --variant=minbase "$suite" "$tmp_root/root" "$mirror" >"$tmp_root/log" 2>&1; then
    tail -20 "$tmp_root/log" >&2
    rm -rf "$tmp_root"
    exit 1
  fi
  rm -f "$tmp_root"/root/var/cache/apt/archives/*.deb
  tar -C "$tmp_root/root" -czf "$tmp_root/root.tar.gz" .
  mv "$tmp_root/root.tar.gz" "$tarball"
  rm -rf "$tmp_root"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/torv-root.XXXXXX")
r=$work/root
cleanup() {
  for m in var/cache/apt/archives dev/pts dev sys proc; do
    mountpoint -q "$r/$m" 2>/dev/null && umount -l "$r/$m"
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$r"
tar -C "$r" -xzf "$tarball"
t_root=$(date +%s)

mount -t proc proc "$r/proc"
mount -t sysfs sysfs "$r/sys"
mount --bind /dev "$r/dev"
mount --bind /dev/pts "$r/dev/pts"
mount --bind "$archives" "$r/var/cache/apt/archives"
cp /etc/resolv.conf "$r/etc/resolv.conf"
rm -f "$r"/etc/apt/sources.list.d/*
cat >"$r/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
cp "$deb" "$r/tmp/"
in_root() { chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
apt_get() { in_root apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }
fail() { echo "FAIL test-package: $*" >&2; exit 1; }

apt_get update -qq >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; fail "apt-get update"; }
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/before.txt"

# Without the recommended packages: what Depends names must be enough.
echo "== apt-get install --no-install-recommends ./$(basename "$deb")"
apt_get install --no-install-recommends "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }
in_root dpkg-query -W -f '${Package}\n' | sort >"$work/after.txt"
pulled=$(comm -13 "$work/before.txt" "$work/after.txt" | grep -vx torv | wc -l)
echo "installed torv $version and $pulled packages it needs"
t_install=$(date +%s)

# Every library of the programs and of the X11 platform plugin is found.
for bin in /usr/bin/torv /usr/bin/torv-sim /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so; do
  [ -e "$r$bin" ] || fail "$bin is missing"
  missing=$(in_root ldd "$bin" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$bin: $missing"
done
# Qt's translations, for the message boxes' buttons in the system's language.
[ -f "$r/usr/share/qt6/translations/qtbase_ru.qm" ] || fail "Qt's translations (qtbase_ru.qm) are not installed"
out=$(in_root torv --version)
[ "$out" = "torv $version" ] || fail "torv --version printed '$out'"
out=$(in_root torv-sim --version)
[ "$out" = "torv-sim $version" ] || fail "torv-sim --version printed '$out'"
echo "ok   torv --version: $(in_root torv --version)"
status=0
in_root torv --no-such-option >/dev/null 2>&1 || status=$?
[ $status -eq 2 ] || fail "a bad option ended with status $status, not 2"

in_root dpkg-query -L torv | sort >"$work/files.txt"
desktop=$(grep -E '^/usr/share/applications/.*\.desktop$' "$work/files.txt")
metainfo=$(grep -E '^/usr/share/metainfo/.*\.xml$' "$work/files.txt")
[ -n "$desktop" ] && [ -n "$metainfo" ] || fail "no desktop entry or metainfo in the package"
for page in torv torv-sim; do
  in_root gzip -t "/usr/share/man/man1/$page.1.gz" || fail "man page $page.1.gz"
done

# The checkers come after the package, so they cannot stand in for
# anything the package itself should have pulled.
echo "== installing the checkers (desktop-file-utils appstream xvfb xauth x11-utils)"
apt_get install --no-install-recommends desktop-file-utils appstream xvfb xauth x11-utils \
  >"$work/checkers.log" 2>&1 || { cat "$work/checkers.log" >&2; fail "installing the checkers"; }
in_root desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
echo "ok   desktop-file-validate $desktop"
in_root appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
echo "ok   appstreamcli validate $metainfo"

# The window, started as the menu would start it, by an ordinary user.
exec_line=$(sed -n 's/^Exec=//p' "$r$desktop" | head -n 1 | sed -E 's/ ?%[fFuUdDnNickvm]//g')
[ -n "$exec_line" ] || fail "no Exec line in $desktop"
in_root useradd -m -s /bin/sh tester
cat >"$r/tmp/start-window.sh" <<EOF
#!/bin/sh
# Starts the Exec line, waits (at most 60 s) for its main window to be
# mapped, prints that window, closes the program.
$exec_line >/tmp/window.log 2>&1 &
pid=\$!
i=0
while [ \$i -lt 600 ]; do
  for id in \$(xwininfo -root -tree 2>/dev/null | awk '/MODBUS-RTU/ {print \$1}'); do
    info=\$(xwininfo -id \$id)
    if echo "\$info" | grep -q 'IsViewable' && echo "\$info" | grep -q 'Width: 434' && echo "\$info" | grep -q 'Height: 589'; then
      echo "\$info" | sed -nE 's/^xwininfo: Window id: //p; /Absolute upper-left|Width:|Height:|Map State/p'
      kill \$pid
      wait \$pid 2>/dev/null
      exit 0
    fi
  done
  kill -0 \$pid 2>/dev/null || { echo "the program ended:"; cat /tmp/window.log; exit 1; }
  sleep 0.1
  i=\$((i + 1))
done
echo "no window of 434 x 589 mapped after 60 s:"; xwininfo -root -tree; cat /tmp/window.log; kill \$pid; exit 1
EOF
chmod 755 "$r/tmp/start-window.sh"
window=$(chroot "$r" setpriv --reuid=tester --regid=tester --init-groups \
  env -i PATH=/usr/bin:/bin HOME=/home/tester LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1024x768x24" /tmp/start-window.sh) || { echo "$window" >&2; fail "the window from '$exec_line'"; }
echo "ok   window from 'Exec=$exec_line' as an ordinary user:"
echo "$window" | sed 's/^ */       /'

echo "== apt-get remove torv"
apt_get remove torv >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt-get remove"; }
state=$(in_root dpkg-query -W -f '${db:Status-Abbrev}' torv 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = "un " ] || fail "dpkg still knows torv after remove ($state)"
left=()
while read -r path; do
  [ -e "$r$path" ] || continue
  # A folder may stay when another package owns it too.
  [ -d "$r$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done <"$work/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
echo "ok   apt-get remove: none of its $(wc -l <"$work/files.txt") paths left"
t_end=$(date +%s)
echo "test-package: OK (root $((t_root - t0)) s, install $((t_install - t_root)) s, total $((t_end - t0)) s)"
