#!/usr/bin/env bash
# The Windows program, tested under wine:
#  1. builds it with its unit and GUI tests (scripts/build-windows.sh; on a
#     machine without the cached Qt for mingw this first builds Qt);
#  2. runs those tests under wine (ctest, CMAKE_CROSSCOMPILING_EMULATOR=wine),
#     each with a time-out, on the offscreen plugin;
#  3. runs the end-to-end tests against the Linux simulator, its
#     pseudo-terminal mapped into the wine prefix as a COM port
#     (scripts/test-windows-e2e.sh);
#  4. builds the installer and the zip, installs silently, reads once with
#     the installed program, uninstalls and checks nothing is left
#     (scripts/test-windows-install.sh).
# Test programs run as the unprivileged test user when started by root
# (scripts/test-user.sh), in a wine prefix of their own.
#   bash scripts/test-windows.sh [--ci]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${TORV_WINDOWS_BUILD:-build-windows}")
start=$(date +%s)
bash scripts/build-windows.sh "$build"
echo "windows: built in $(( $(date +%s) - start )) s"
# The simulator the installed program talks to is the Linux one.
[ -x build/tools/torv_sim ] || bash scripts/build.sh build

WINE_RUN=
if [ -f scripts/test-user.sh ]; then
  source scripts/test-user.sh
  WINE_RUN=as_test_user
else
  test_user_prepare() { mkdir -p "$@"; }
fi
source scripts/wine-env.sh
wine_env "$build/wine"
# What the test user writes: the prefix, ctest's records, and the test
# lists, which are made under wine when ctest starts.
test_user_prepare "$WINEPREFIX" "$build/Testing" "$build/tests"
wine_prefix_init
wine_server_start

# The offscreen plugin on Windows takes its fonts from one folder (and has
# none without it): wine's own ("MS Sans Serif", "Courier", Tahoma) and
# the metric twins of the Windows core fonts. Wine hands QT_* variables to
# its programs only when given as WINEQT_*.
fonts=$build/test-fonts
rm -rf "$fonts"
mkdir -p "$fonts"
ln -s /usr/share/wine/fonts/*.ttf /usr/share/fonts/truetype/liberation/*.ttf "$fonts/"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="Z:$fonts"

# Every test with a time-out (a missing plugin or a message box left open
# would wait for ever); those on the real clock and timers on their own
# after the rest, so that the others' load does not hold them up.
status=0
realtime='^RealLoop\.'
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
$WINE_RUN ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 -E "$realtime" || status=$?
$WINE_RUN ctest --test-dir "$build" --output-on-failure -j 1 --timeout 120 -R "$realtime" || status=$?
if [ "$status" = 0 ]; then
  echo "== installer and zip under wine"
  source scripts/test-windows-install.sh
  install_check "$build" "$build/install-check" || status=1
fi
wine_server_stop
echo "windows: done in $(( $(date +%s) - start )) s"
exit "$status"
