#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Skips what is installed; uses sudo only when not already root.
#
#   scripts/setup.sh            everything (build, run, tests, package)
#   scripts/setup.sh --run      only what building and starting the tool needs
#   scripts/setup.sh --package  that and what making the Debian package needs
#   scripts/setup.sh --icons    only what scripts/render-icons.sh needs
#   scripts/setup.sh --list     prints everything's names, installs nothing
#   scripts/setup.sh --list-optional   the names the installs check lets pass
#
# Every program the scripts and tests run comes from these lists or from a
# minimal Debian 12 (the installs check of scripts/test.sh finds one that
# does not; scripts/check-installs.py).
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libgtest-dev
  fonts-liberation fonts-dejavu-core
  # Qt's own texts (message-box buttons) in the system's language
  qt6-translations-l10n
  xvfb xauth
)
TEST_PACKAGES=(
  libmodbus-dev mbpoll python3-pymodbus python3-serial python3-serial-asyncio socat
  clang libclang-rt-14-dev valgrind
  # the fuzzers' symbolizer (reports with files and lines) and the clang
  # build's archiver
  llvm-14
  gnuplot-nox
  xdotool
  # the package's test in a fresh root, and the release checks
  # (scripts/check-release.sh: lintian, hardening-check from devscripts,
  # the desktop entry's and AppStream's validators, man)
  debootstrap desktop-file-utils appstream lintian devscripts man-db
  # the Windows suites' runner, the installs check, the test user's checks
  python3
  # the fresh-root build copies the files git knows
  git
  # the compiler cache of scripts/test.sh's builds
  ccache
)
# Used where present, not needed: the installs check lets them pass. Each
# with what a machine without it does instead.
#   lld-14   CMake asks the linkers it finds for their version; the builds
#            link with GNU ld
#   gpgconf  apt-key (apt's signature check, as for the Qt source) ends gpg's
#            agent with it where it is there
OPTIONAL_PACKAGES=(lld-14 gpgconf)
# dependencies from the binaries (CPack's shlibdeps runs file(1) on each)
PACKAGE_PACKAGES=(dpkg-dev file)
# the icon's PNG sizes from its SVG (scripts/render-icons.sh; the PNGs are
# committed, so nothing else needs it)
ICON_PACKAGES=(librsvg2-bin)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  --run) ;;
  --package) PACKAGES+=("${PACKAGE_PACKAGES[@]}") ;;
  --icons) PACKAGES=("${ICON_PACKAGES[@]}") ;;
  --list) printf '%s\n' "${PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${ICON_PACKAGES[@]}"; exit 0 ;;
  --list-optional) printf '%s\n' "${OPTIONAL_PACKAGES[@]}"; exit 0 ;;
  *) PACKAGES+=("${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
esac

# One query for all: a second start spends no time here.
installed=$( (dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true) | awk '$1 == "ii" {print $2}')
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
