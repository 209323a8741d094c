# Sourced by scripts/test-windows.sh (its wine prefix, server and test user
# in place): the installer and the portable zip, checked under wine.
#  - the zip holds the program, its DLLs, the windows plugin, the licences;
#  - the installer runs silently (/S) and puts the program, the Start-menu
#    entry and the uninstall entry in place;
#  - the installed program, started on a display (Xvfb, wine's x11 driver)
#    with the simulator's pseudo-terminal as COM1, reads the module once
#    (its button pressed with xdotool) and the simulator answers;
#  - the uninstaller (/S) leaves nothing of the program behind.
# Every wait has a deadline. Ends with `return 1` on the first failure.

install_check() {
  local build=$1 work=$2
  local fail=0
  # The real window on the windows plugin, not the tests' offscreen one.
  unset WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
  say() { echo "install: $*"; }
  bad() { echo "install: FAILED: $*" >&2; fail=1; }

  TORV_WINDOWS_BUILD=$build TORV_NO_BUILD=1 bash scripts/package-windows.sh >/dev/null
  local setup zip
  setup=$(ls -t dist/torv-*-setup.exe | head -1)
  zip=$(ls -t dist/torv-*-windows-x64.zip | head -1)
  say "$(du -k "$setup" | cut -f1) kB $setup, $(du -k "$zip" | cut -f1) kB $zip"
  local listing
  listing=$(unzip -Z1 "$zip")
  for f in torv.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll libstdc++-6.dll \
    libgcc_s_seh-1.dll libwinpthread-1.dll LICENSES/LGPL-3.txt; do
    grep -q "/$f\$" <<<"$listing" || bad "the zip lacks $f"
  done

  # A display of our own, the real window on it.
  local disp=$(( 90 + RANDOM % 60 ))
  rm -rf "$work"
  mkdir -p "$work"
  test_user_prepare "$work"
  $WINE_RUN Xvfb ":$disp" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  local xvfb=$!
  export DISPLAY=":$disp"
  # The test user's runs drop the caller's display; this one is passed on.
  local run_saved=$WINE_RUN
  WINE_RUN="$WINE_RUN env DISPLAY=:$disp"
  wine_server_stop
  TORV_WINE_X11=1 wine_prefix_init
  wine_server_start

  # The simulator on its pseudo-terminal, run by the test user (who then
  # owns the terminal), as COM1 of the prefix (wine lists COM1 in SERIALCOMM).
  mkfifo "$work/sim.in"
  test_user_prepare "$work"
  $WINE_RUN sh -c 'exec "$0" --no-register --no-realtime --log "$1/sim.log" <"$1/sim.in" >"$1/sim.out" 2>&1' \
    "$PWD/build/tools/torv_sim" "$work" &
  local sim=$!
  exec 8>"$work/sim.in"
  local t=0
  until [ -s "$work/sim.out" ] || [ $t -ge 100 ]; do sleep 0.1; t=$((t + 1)); done
  local pts
  pts=$(head -1 "$work/sim.out")
  [ -c "$pts" ] || bad "no simulator port ($pts)"
  $WINE_RUN ln -sfn "$pts" "$WINEPREFIX/dosdevices/com1"

  local dir="$WINEPREFIX/drive_c/Program Files/TORV-I"
  local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ТОРВ-И (MODBUS-RTU)"
  local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\torv'
  $WINE_RUN timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || bad "the installer failed"
  [ -f "$dir/torv.exe" ] || bad "no $dir/torv.exe"
  [ -f "$dir/platforms/qwindows.dll" ] || bad "no windows plugin installed"
  [ -f "$dir/translations/qtbase_ru.qm" ] || bad "no Qt translations installed"
  [ -f "$menu/ТОРВ-И (MODBUS-RTU).lnk" ] || bad "no Start-menu entry"
  $WINE_RUN wine reg query "$key" /v UninstallString </dev/null >/dev/null 2>&1 || bad "no uninstall entry"
  say "installed: $(cd "$dir" && find . -type f | wc -l) files, $(du -sk "$dir" | cut -f1) kB"

  # The installed program reads the module once.
  (cd "$work" && $WINE_RUN wine "C:\\Program Files\\TORV-I\\torv.exe" </dev/null >"$work/torv.log" 2>&1) &
  local app=$!
  local wid=""
  t=0
  until [ -n "$wid" ] || [ $t -ge 60 ]; do
    wid=$(xdotool search --name 'MODBUS-RTU' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] || { sleep 0.5; t=$((t + 1)); }
  done
  if [ -z "$wid" ]; then
    bad "the installed program showed no window"
  else
    # ЗАПРОС ПАРАМЕТРОВ: 234 x 30 at (38, 290) in the client area.
    local replied=""
    t=0
    until [ -n "$replied" ] || [ $t -ge 20 ]; do
      xdotool mousemove --window "$wid" 155 305 click 1 2>/dev/null || true
      sleep 0.5
      replied=$(grep -m1 'result=reply' "$work/sim.log" 2>/dev/null || true)
      t=$((t + 1))
    done
    [ -n "$replied" ] || bad "the installed program read nothing from the simulator"
    sleep 0.5
    import -window root "$work/installed-window.png" 2>/dev/null || true
    say "read once: ${replied%% tx_first*}"
  fi
  $WINE_RUN wine taskkill /im torv.exe </dev/null >/dev/null 2>&1 || true
  t=0
  while kill -0 "$app" 2>/dev/null && [ $t -lt 50 ]; do sleep 0.2; t=$((t + 1)); done
  kill -0 "$app" 2>/dev/null && bad "the installed program did not end when asked to close"

  # Uninstall: the uninstaller copies itself away and returns at once; what
  # it removes is waited for.
  $WINE_RUN timeout 60 wine "C:\\Program Files\\TORV-I\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || bad "the uninstaller failed"
  t=0
  while [ -e "$dir" ] && [ $t -lt 100 ]; do sleep 0.2; t=$((t + 1)); done
  [ ! -e "$dir" ] || bad "left behind: $(cd "$dir" && find . | tr '\n' ' ')"
  [ ! -e "$menu" ] || bad "the Start-menu folder is left"
  ! $WINE_RUN wine reg query "$key" </dev/null >/dev/null 2>&1 || bad "the uninstall entry is left"
  ! $WINE_RUN wine reg query 'HKLM\Software\torv' </dev/null >/dev/null 2>&1 || bad "the program's key is left"

  exec 8>&-
  wait "$sim" 2>/dev/null || true
  wine_server_stop
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  unset DISPLAY
  WINE_RUN=$run_saved
  wine_prefix_init
  wine_server_start
  [ "$fail" = 0 ] && say "passed"
  return "$fail"
}
