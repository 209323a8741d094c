#!/usr/bin/env bash
# Builds the Debian package dist/torv_<version>_<arch>.deb (the tool, the
# simulator as torv-sim, the menu entry, the icons, the AppStream data and
# the man pages) and prints its control data and file list.
#
#   scripts/package.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-package (Release, no tests); scripts/test.sh
# passes build/, which it has just built. Dependencies come from the
# binaries (dpkg-shlibdeps). The package has no maintainer scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
bash scripts/setup.sh --package
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
# cpack installs everything the build installs; build all of it first.
ninja -C "$dir" ${TORV_JOBS:+-j "$TORV_JOBS"} >/dev/null
for page in torv torv-sim; do
  [ -f "$dir/man/$page.1.gz" ] || { echo "package: $dir/man/$page.1.gz is missing (no man page generator in this build?)" >&2; exit 1; }
done
rm -rf "$dir/cpack"
(cd "$dir" && cpack -G DEB >cpack.log 2>&1) || { cat "$dir/cpack.log" >&2; exit 1; }
debs=("$dir"/cpack/torv_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package: cpack made no single torv_*.deb" >&2; exit 1; }
mkdir -p dist
rm -f dist/torv_*.deb
cp "${debs[0]}" dist/
deb=dist/$(basename "${debs[0]}")

# No maintainer scripts: nothing of ours runs as root on install or removal.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Ev '^\./$|^\./(control|md5sums)$' || true)
if [ -n "$scripts" ]; then
  echo "package: unexpected control files: $scripts" >&2
  exit 1
fi
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{print $6}'
echo "package: $deb"
