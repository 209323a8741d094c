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
build=${TORV_WINDOWS_BUILD:-build-windows}
start=$(date +%s)
bash scripts/build-windows.sh "$build"
echo "windows: built in $(( $(date +%s) - start )) s"

WINE_RUN=
if [ -f scripts/test-user.sh ]; then
  source scripts/test-user.sh
  WINE_RUN=as_test_user
fi
source scripts/wine-env.sh
wine_env "$PWD/$build/wine"
if declare -F test_user_prepare >/dev/null; then
  test_user_prepare "$WINEPREFIX" "$build/Testing"
else
  mkdir -p "$WINEPREFIX"
fi
wine_prefix_init
wine_server_start

# The offscreen plugin on Windows takes its fonts from one folder (and has
# none without it): wine's own ("MS Sans Serif", "Courier", Tahoma) and
# the metric twins of the Windows core fonts. Wine hands QT_* variables to
# its programs only when given as WINEQT_*.
fonts=$PWD/$build/test-fonts
rm -rf "$fonts"
mkdir -p "$fonts"
ln -s /usr/share/wine/fonts/*.ttf /usr/share/fonts/truetype/liberation/*.ttf "$fonts/"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="Z:$fonts"

status=0
$WINE_RUN ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 120 || status=$?
for part in test-windows-e2e.sh test-windows-install.sh; do
  [ "$status" = 0 ] || break
  if [ -f "scripts/$part" ]; then
    echo "== $part"
    bash "scripts/$part" || status=$?
  fi
done
wine_server_stop
echo "windows: done in $(( $(date +%s) - start )) s"
exit "$status"
