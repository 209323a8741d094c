#!/usr/bin/env bash
# Writes the Windows installer and the portable zip from the Windows build:
#   dist/torv-<version>-setup.exe       (NSIS: per-machine, Start menu, uninstaller)
#   dist/torv-<version>-windows-x64.zip (the same files, to run from any folder)
# Builds first (scripts/build-windows.sh) unless TORV_NO_BUILD=1. Refuses a
# bundle that imports a DLL it does not ship or a function newer than the
# oldest Windows it runs on (tests/windows/check_imports.sh). With a
# certificate in the environment (TORV_SIGN_PKCS12, TORV_SIGN_PASSWORD,
# TORV_SIGN_TIMESTAMP: scripts/sign-windows.sh) torv.exe, torv.com, the
# uninstaller and the installer are signed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TORV_WINDOWS_BUILD:-build-windows}
[ "${TORV_NO_BUILD:-0}" = 1 ] || bash scripts/build-windows.sh "$build"
build=$(cd "$build" && pwd)
qt=$(bash scripts/setup-windows.sh)

version=$(cat "$build/torv-version.txt" 2>/dev/null || true)
[ -n "$version" ] || version=1.0.0
name=torv-$version
stage=$build/package/$name
rm -rf "$build/package"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
# The DLLs are copied as they are; their symbols are of no use to anyone
# running the program.
find "$stage" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
bash tests/windows/check_imports.sh "$stage"
for program in "$stage/torv.exe" "$stage/torv.com"; do bash scripts/sign-windows.sh "$program"; done

# Qt is LGPL: the DLLs beside torv.exe may be replaced by the user's own
# build of Qt 6.4 (same compiler family: mingw-w64, 64 bit). The licence
# texts and where the exact source is go with them.
mkdir -p "$stage/LICENSES"
cp /usr/share/common-licenses/LGPL-3 "$stage/LICENSES/LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/LICENSES/GPL-3.txt"
qt_src=$(dpkg-query -W -f='${source:Package} ${source:Version}' qt6-base-dev)
{
  echo "ТОРВ-И (MODBUS-RTU) $version for Windows (x64)"
  echo
  echo "Qt 6 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll)"
  echo "  Licence: GNU LGPL version 3 (LGPL-3.txt, which adds to GPL-3.txt)."
  echo "  Built from the Debian source package $qt_src"
  echo "  (https://snapshot.debian.org/package/${qt_src% *}/${qt_src#* }/), unmodified,"
  echo "  with mingw-w64 (posix threads) and these configure options:"
  sed -n 's/^-D/    -D/p' "$qt/.key"
  echo "  You may replace these DLLs with your own build of the same Qt version."
  echo "  translations\\qtbase_*.qm: Qt's translations of its own texts, from the Debian"
  echo "  package $(dpkg-query -W -f='${source:Package} ${source:Version}' qt6-translations-l10n), same licence."
  echo
  echo "GCC runtime (libstdc++-6.dll, libgcc_s_seh-1.dll): GPL version 3 with the"
  echo "  GCC Runtime Library Exception. winpthreads (libwinpthread-1.dll): MIT licence."
} | sed 's/$/\r/' > "$stage/LICENSES/README.txt"

# Every program file shipped keeps ASLR, high-entropy addresses and NX.
bash scripts/check-release.sh windows "$stage"

# The file lists of the installer and the uninstaller.
files=$build/package/files.nsh
unfiles=$build/package/unfiles.nsh
bash scripts/windows-file-lists.sh "$stage" "$files" "$unfiles"
size_kb=$(du -sk "$stage" | cut -f1)

icon=()
[ -f "$build/torv.ico" ] && icon=("-DICON=$build/torv.ico")
sign=()
[ -z "${TORV_SIGN_PKCS12:-}" ] || sign=("-DSIGN=bash \"$PWD/scripts/sign-windows.sh\" \"%1\"")
mkdir -p dist
makensis -V2 -INPUTCHARSET UTF8 "${icon[@]}" "${sign[@]}" \
  "-DVERSION=$version" "-DOUTFILE=$PWD/dist/$name-setup.exe" \
  "-DFILES=$files" "-DUNFILES=$unfiles" "-DSIZE_KB=$size_kb" \
  packaging/windows/torv.nsi
bash scripts/sign-windows.sh "dist/$name-setup.exe"
rm -f "dist/$name-windows-x64.zip"
dist=$PWD/dist
(cd "$build/package" && zip -q -r -9 "$dist/$name-windows-x64.zip" "$name")
ls -l "dist/$name-setup.exe" "dist/$name-windows-x64.zip"
