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
# Needs root (debootstrap, chroot, mounts) and Debian's archive. The root
# (scripts/fresh-root.sh) is made with debootstrap from the mirror of this
# machine's apt sources and kept as a tarball in $TORV_CACHE_DIR (default
# /var/cache/torv; TORV_ROOT_CACHE overrides it for the root alone), remade
# when older than $TORV_ROOT_MAX_DAYS days (default 7); the packages apt
# downloads into it are kept there too, so a second run downloads nothing.
# Every run unpacks a new root from the tarball and throws it away after.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then exec sudo -E bash "$0" "$@"; fi
  echo "test-package: needs root (debootstrap, chroot)" >&2
  exit 1
fi

command -v dpkg-deb >/dev/null || { echo "test-package: dpkg-deb is missing" >&2; exit 1; }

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

source scripts/fresh-root.sh
trap fresh_root_drop EXIT
t0=$(date +%s)
fresh_root_make "$(mktemp -d "${TMPDIR:-/tmp}/torv-root.XXXXXX")"
r=$FRESH_ROOT
work=$(dirname "$r")
t_root=$(date +%s)
cp "$deb" "$r/tmp/"
apt_get() { apt_in_root "$@"; }
fail() { echo "FAIL test-package: $*" >&2; exit 1; }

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
# Its own X server, on the display the server finds free (the root shares
# this machine's abstract X sockets), ended by its PID (scripts/xvfb.sh).
cp scripts/xvfb.sh "$r/tmp/xvfb.sh"
window=$(chroot "$r" setpriv --reuid=tester --regid=tester --init-groups \
  env -i PATH=/usr/bin:/bin HOME=/home/tester LANG=C.UTF-8 \
  bash -c 'source /tmp/xvfb.sh && trap xvfb_stop EXIT && xvfb_start /tmp/x -screen 0 1024x768x24 && /tmp/start-window.sh') \
  || { echo "$window" >&2; fail "the window from '$exec_line'"; }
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
