#!/usr/bin/env bash
# The Windows program, tested under wine:
#  1. builds it with its unit and GUI tests (scripts/build-windows.sh; on a
#     machine without the cached Qt for mingw this first builds Qt);
#  2. runs those tests under wine on the offscreen plugin, each binary as one
#     ctest entry and one wine process (tests/wine/run_gtest.py: a launch that
#     never reaches its first test is started again, at most twice; each
#     case's result is printed from GoogleTest's XML), with a time limit;
#  3. runs the Win32 serial port against the Linux simulator, its
#     pseudo-terminal mapped into the wine prefix as COM5
#     (tests/wine/serial_port_wine_test.cpp), then the window's end-to-end
#     tests against it (tests/integration, started by the tests themselves);
#  4. builds the installer and the zip, installs silently, reads once with
#     the installed program, uninstalls and checks nothing is left
#     (scripts/test-windows-install.sh);
#  5. signs the package with a throwaway certificate and verifies it, and
#     checks the upgrade over a lower version, the refusal while the program
#     runs and on an old Windows (scripts/test-windows-installer.sh).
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

source scripts/test-user.sh
WINE_RUN=as_test_user
WINE_EXEC=exec_as_test_user
source scripts/wine-env.sh
source scripts/xvfb.sh
wine_env "$build/wine"
# Whatever way this ends: the X server of the installer check, the
# wineserver, the test user's folders.
trap 'xvfb_stop; wine_server_stop; test_user_cleanup' EXIT
# What the test user writes: the prefix, ctest's records, the runner's
# per-binary results.
results=$build/wine-results
rm -rf "$results"
test_user_prepare "$WINEPREFIX" "$build/Testing" "$build/tests" "$results"
wine_prefix_init
wine_server_start
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# The offscreen plugin on Windows takes its fonts from one folder (and has
# none without it): wine's own ("MS Sans Serif", "Courier", Tahoma) and
# the metric twins of the Windows core fonts. Wine hands QT_* variables to
# its programs only when given as WINEQT_*.
fonts=$build/test-fonts
rm -rf "$fonts"
mkdir -p "$fonts"
ln -s /usr/share/wine/fonts/*.ttf /usr/share/fonts/truetype/liberation/*.ttf "$fonts/"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="Z:$fonts"

# Every binary with a time limit (a missing plugin or a message box left
# open would wait for ever); the one on the real clock and timers on its
# own after the rest, so that the others' load does not hold it up.
status=0
realtime='^WineSuite\.realtime$'
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
$WINE_RUN ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 -E "$realtime" || status=$?
$WINE_RUN ctest --test-dir "$build" --output-on-failure -j 1 --timeout 120 -R "$realtime" || status=$?
for f in "$results"/*.txt; do
  [ -f "$f" ] || continue
  echo "== $(basename "$f" .txt) under wine, case by case"
  cat "$f"
done
# The Win32 serial port against the simulator: its pseudo-terminal is COM5
# of the prefix; the tests send it commands through a FIFO held open here
# (so that the simulator's input does not end between them).
if [ "$status" = 0 ]; then
  echo "== serial port under wine against the simulator"
  sw=$build/wine-serial
  rm -rf "$sw"
  test_user_prepare "$sw"
  $WINE_RUN mkfifo "$sw/sim.in"
  $WINE_RUN sh -c 'exec "$0" --no-register --no-realtime --log "$1/sim.log" <"$1/sim.in" >"$1/sim.out" 2>"$1/sim.err"' \
    "$PWD/build/tools/torv_sim" "$sw" &
  sim=$!
  exec 7>"$sw/sim.in"
  for _ in $(seq 100); do [ -s "$sw/sim.out" ] && break; sleep 0.1; done
  $WINE_RUN ln -sfn "$(head -1 "$sw/sim.out")" "$WINEPREFIX/dosdevices/com5"
  # A COM name that leads to a plain file: no serial device.
  $WINE_RUN touch "$sw/not-serial"
  $WINE_RUN ln -sfn "$sw/not-serial" "$WINEPREFIX/dosdevices/com198"
  # The command line's read through the console companion, first, while
  # the simulator is as it starts.
  $WINE_RUN bash tests/wine/cli_read.sh "$build" COM5 "$sw/sim.in" || status=$?
  TORV_SIM_COM=COM5 TORV_SIM_IN="Z:$sw/sim.in" TORV_SIM_OUT="Z:$sw/sim.out" TORV_NOT_SERIAL_COM=COM198 \
    $WINE_RUN "$py" tests/wine/run_gtest.py --timeout 120 --results "$results" --name serial \
    "$build/bin/torv_wine_serial_tests.exe" || status=$?
  exec 7>&-
  wait "$sim" 2>/dev/null || true
  $WINE_RUN rm -f "$WINEPREFIX/dosdevices/com198" "$WINEPREFIX/dosdevices/com5"
fi
# The window end to end (tests/integration: single reads, polling, search,
# the module's commands, line faults, the port pulled), the same tests as
# on Linux: each starts the Linux simulator itself through wine, its
# pseudo-terminal a COM port of the prefix, listed in SERIALCOMM
# (tests/support/win32/sim_process.cpp); the test that plays the module byte
# by byte gets its line from a python3 relay (tests/support/win32/
# raw_module.cpp). Linux only: the 27 s search of an empty line (nothing in
# it is Windows' own, and the cached run stays short); 14400 baud is tested
# on Linux only too (under wine it reaches the pseudo-terminal as 38400).
if [ "$status" = 0 ]; then
  echo "== the window end to end under wine against the simulator"
  e2e_start=$(date +%s)
  linux_only='*LongFullSearch*'
  TORV_SIM_UNIX="$PWD/build/tools/torv_sim" \
    $WINE_RUN "$py" tests/wine/run_gtest.py --timeout 300 --results "$results" --name e2e \
    "$build/bin/torv_wine_e2e_tests.exe" --gtest_filter="-$linux_only" || status=$?
  echo "windows: end-to-end tests in $(( $(date +%s) - e2e_start )) s"
fi

if [ "$status" = 0 ]; then
  echo "== installer and zip under wine"
  source scripts/test-windows-install.sh
  install_check "$build" "$build/install-check" || status=1
fi
# The installer beyond a plain install: signing, the upgrade over a lower
# version, a running program, an old Windows (scripts/test-windows-installer.sh).
if [ "$status" = 0 ]; then
  echo "== installer: signing, upgrade, running program, old Windows"
  source scripts/test-windows-installer.sh
  installer_check "$build" "$build/installer-check" || status=1
fi
wine_server_stop
echo "windows: done in $(( $(date +%s) - start )) s"
exit "$status"
