#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Skips what is installed; uses sudo only when not already root.
#
#   scripts/setup.sh            everything (build, run, tests, package)
#   scripts/setup.sh --run      only what building and starting the tool needs
#   scripts/setup.sh --package  that and what making the Debian package needs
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
  gnuplot-nox
  xdotool
  # the package's test in a fresh root, and the release checks
  # (scripts/check-release.sh: lintian, hardening-check from devscripts,
  # the desktop entry's and AppStream's validators, man)
  debootstrap desktop-file-utils appstream lintian devscripts man-db
)
# dependencies from the binaries
PACKAGE_PACKAGES=(dpkg-dev)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  --run) ;;
  --package) PACKAGES+=("${PACKAGE_PACKAGES[@]}") ;;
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
