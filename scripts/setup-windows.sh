#!/usr/bin/env bash
# Sets up the Windows cross build: installs the cross tools (mingw-w64 with
# posix threads, wine, NSIS), then makes a Qt for x86_64-w64-mingw32 from
# Debian's own qt6-base source of the installed Qt version, trimmed to what
# the tool and its tests use (Core, Gui, Widgets, Test; the windows and the
# offscreen platform plugins; the Fusion style lives in Widgets).
#
# Qt is built shared: Qt is LGPL, and DLLs beside the program let users put
# in their own build of Qt. The installed Qt is cached outside the tree,
# keyed by the source version and the configure flags:
#   root:      /var/cache/torv/qt-mingw/<key>/
#   otherwise: ${XDG_CACHE_HOME:-~/.cache}/torv/qt-mingw/<key>/
# (TORV_QT_CACHE overrides the folder; else TORV_CACHE_DIR, the folder of
# every cache outside the tree, holds it as qt-mingw/). A second run finds it
# in seconds.
#
# Prints the Qt prefix on stdout (everything else goes to stderr).
# TORV_QT_JOBS sets the compile jobs for the Qt build (default: all cores).
#   scripts/setup-windows.sh --list   prints the cross tools' package names
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
log() { echo "setup-windows: $*" >&2; }

# -- cross tools ------------------------------------------------------------
PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 fonts-wine nsis zip
  dpkg-dev xz-utils perl
  qt6-base-dev qt6-base-dev-tools cmake ninja-build qt6-translations-l10n
  libgtest-dev
  xvfb xauth imagemagick xdotool unzip
  osslsigncode openssl
  python3
)
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  log "installing: ${missing[*]}"
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# -- which Qt ---------------------------------------------------------------
src_pkg=$(dpkg-query -W -f='${source:Package}' qt6-base-dev)
src_ver=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
upstream=${src_ver#*:}
upstream=${upstream%-*}

# What the tool does not use is left out: it shortens the build (CI builds
# this on two cores when nothing is cached) and the DLLs. FreeType stays
# (Qt's own copy): the offscreen plugin, which the tests use, draws with it.
# tabletevent: Debian's source drops the wintab headers it needs.
# opengl off needs dynamicgl off; harfbuzz off needs directwrite3 off.
QT_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_GENERATE_SBOM=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
  -DFEATURE_harfbuzz=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_fontconfig=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF
  -DFEATURE_imageformatplugin=OFF
  -DFEATURE_style_windowsvista=OFF
  -DFEATURE_sessionmanager=OFF
  -DFEATURE_testlib_selfcover=OFF -DFEATURE_itemmodeltester=OFF
)

toolchain=$repo/cmake/mingw-w64-x86_64.cmake
cc_ver=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo unknown)
key_text=$(printf '%s\n' "$src_pkg=$src_ver" "gcc=$cc_ver" "${QT_FLAGS[@]}"; cat "$toolchain")
key="${upstream}-$(printf '%s' "$key_text" | sha256sum | cut -c1-12)"

if [ -n "${TORV_QT_CACHE:-}" ]; then
  cache_root=$TORV_QT_CACHE
elif [ -n "${TORV_CACHE_DIR:-}" ]; then
  cache_root=$TORV_CACHE_DIR/qt-mingw
elif [ "$(id -u)" -eq 0 ]; then
  cache_root=/var/cache/torv/qt-mingw
else
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/torv/qt-mingw
fi
prefix=$cache_root/$key

cached() {
  if [ -f "$prefix/.complete" ]; then
    log "Qt $src_ver for mingw cached: $prefix"
    echo "$prefix"
    exit 0
  fi
}
cached
# One build per key at a time; a run that waited finds the other's result.
mkdir -p "$cache_root"
exec 9>"$cache_root/$key.lock"
flock 9
cached

# -- fetch the source through a private deb-src list -------------------------
# The deb-src entries are derived from the machine's apt sources (Debian's
# archive only) in a folder of our own; the machine's apt setup is untouched.
work=$(mktemp -d "$cache_root/work.XXXXXX")
chmod 755 "$work"  # apt downloads as _apt when run as root
cleanup() { [ -n "${TORV_QT_KEEP_WORK:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/src"
[ "$(id -u)" -ne 0 ] || ! id _apt >/dev/null 2>&1 || chown _apt "$work/src"
: > "$work/apt/sources.list"

# One-line entries: "deb [opts] uri suite comp..." -> deb-src.
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$f" >> "$work/apt/sources.list"
done
# deb822 stanzas: Types deb -> deb-src; disabled ones and other archives skipped.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  awk '
    function flush() {
      if (n && deb && debian && !off) { for (i = 1; i <= n; i++) print lines[i]; print "" }
      n = 0; deb = 0; debian = 0; off = 0
    }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) deb = 1; lines[++n] = "Types: deb-src"; next }
    /^URIs:/ { if ($0 ~ /debian/) debian = 1 }
    /^Enabled:[ \t]*[Nn][Oo]/ { off = 1 }
    { lines[++n] = $0 }
    END { flush() }
  ' "$f" > "$work/apt/sources.list.d/$(basename "$f")"
done
if ! grep -qs . "$work/apt/sources.list" "$work/apt/sources.list.d"/*; then
  log "no Debian archive among the apt sources; cannot fetch $src_pkg"
  exit 1
fi

APT_OPTS=(
  -o Dir::Etc::SourceList="$work/apt/sources.list"
  -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
  -o Dir::State::Lists="$work/apt/lists"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
)
log "fetching $src_pkg $src_ver"
apt-get "${APT_OPTS[@]}" update -qq >&2
(cd "$work/src" && apt-get "${APT_OPTS[@]}" source -qq "$src_pkg=$src_ver" >&2)
qtsrc=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$src_pkg-*" | head -1)
[ -n "$qtsrc" ] && [ -f "$qtsrc/CMakeLists.txt" ] || { log "source not unpacked"; exit 1; }

# -- build and install ------------------------------------------------------
jobs=${TORV_QT_JOBS:-$(nproc)}
log "configuring Qt for mingw ($key)"
rm -rf "$prefix"
cmake -S "$qtsrc" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH=/usr \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${QT_FLAGS[@]}" > "$work/configure.log" 2>&1 || { tail -60 "$work/configure.log" >&2; exit 1; }
log "building Qt with $jobs jobs ($(ninja -C "$work/build" -n 2>/dev/null | grep -c '^\[') steps)"
start=$(date +%s)
ninja -C "$work/build" -j "$jobs" > "$work/build.log" 2>&1 || { tail -60 "$work/build.log" >&2; exit 1; }
log "built in $(( $(date +%s) - start )) s"
ninja -C "$work/build" install > "$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }

# .complete last: an interrupted install is built again from nothing.
printf '%s\n' "$key_text" > "$prefix/.key"
touch "$prefix/.complete"
log "Qt for mingw installed: $prefix"
echo "$prefix"
