#!/usr/bin/env bash
# A new machine's first build: in a fresh Debian 12 root (scripts/fresh-root.sh,
# the package test's), a clean copy of the tree -- the files git tracks or
# would add, as they are now; no build folder -- then scripts/setup.sh
# --package, the build and the Debian package (scripts/package.sh), as a user
# without this machine's packages gets them. A package, header or program
# that the setup lists lack fails here as it would fail there.
# Then, for the installs check of scripts/test.sh (scripts/check-installs.py):
# the packages such a machine has after every setup script's list (the
# root's own and apt's resolution of the lists of scripts/setup.sh and
# scripts/setup-windows.sh, without recommended packages; nothing more is
# installed for it).
#
#   scripts/test-fresh-build.sh [--deb-out DIR] [--packages-out FILE]
#
# --deb-out: where the package made there is put (default dist/). Needs
# root. TORV_JOBS: compile jobs in the root (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
deb_out=dist
packages_out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --deb-out) deb_out=$2; shift 2 ;;
    --packages-out) packages_out=$2; shift 2 ;;
    *) echo "usage: $0 [--deb-out DIR] [--packages-out FILE]" >&2; exit 2 ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then exec sudo -E bash "$0" "$@"; fi
  echo "test-fresh-build: needs root (debootstrap, chroot)" >&2
  exit 1
fi
command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "test-fresh-build: needs the tree as a git checkout (its file list)" >&2; exit 1; }
fail() { echo "FAIL test-fresh-build: $*" >&2; exit 1; }

source scripts/fresh-root.sh
trap fresh_root_drop EXIT
t0=$(date +%s)
fresh_root_make "$(mktemp -d "${TMPDIR:-/tmp}/torv-fresh.XXXXXX")"
r=$FRESH_ROOT
work=$(dirname "$r")
t_root=$(date +%s)

src=/src/torv
mkdir -p "$r$src"
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -C "$r$src" -xf -
echo "test-fresh-build: $(find "$r$src" -type f | wc -l) files of the tree in a fresh root ($((t_root - t0)) s)"

# As a new user would: the setup script, then the package script, which
# builds what it needs (Release, no tests).
in_root_apt() { flock "$_fresh_archives/lock.torv" chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
count_packages() { in_root dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii'; }
before=$(count_packages)
in_root_apt bash -c "cd $src && bash scripts/setup.sh --package" >"$work/setup.log" 2>&1 ||
  { tail -40 "$work/setup.log" >&2; fail "scripts/setup.sh --package"; }
t_setup=$(date +%s)
echo "test-fresh-build: scripts/setup.sh --package installed $(( $(count_packages) - before )) packages in $((t_setup - t_root)) s"
in_root env ${TORV_JOBS:+TORV_JOBS=$TORV_JOBS} bash -c "cd $src && bash scripts/package.sh" >"$work/package.log" 2>&1 ||
  { tail -60 "$work/package.log" >&2; fail "scripts/package.sh"; }
t_build=$(date +%s)
debs=("$r$src"/dist/torv_*.deb)
[ -f "${debs[0]}" ] || fail "no dist/torv_*.deb in the root"
mkdir -p "$deb_out"
rm -f "$deb_out"/torv_*.deb
cp "${debs[0]}" "$deb_out/"
echo "test-fresh-build: built and packaged in $((t_build - t_setup)) s: $deb_out/$(basename "${debs[0]}")"

if [ -n "$packages_out" ]; then
  mapfile -t lists < <(bash scripts/setup.sh --list; bash scripts/setup-windows.sh --list)
  in_root apt-get install --simulate --no-install-recommends "${lists[@]}" >"$work/simulate.log" 2>&1 ||
    { tail -30 "$work/simulate.log" >&2; fail "apt cannot resolve the setup lists"; }
  { in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}'
    awk '$1 == "Inst" {print $2}' "$work/simulate.log"
  } | sort -u >"$packages_out"
  echo "test-fresh-build: a fresh machine has $(wc -l <"$packages_out") packages after the setup lists"
fi
echo "test-fresh-build: OK in $(( $(date +%s) - t0 )) s"
