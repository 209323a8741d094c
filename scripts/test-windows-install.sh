# Sourced by scripts/test-windows.sh (its wine prefix, server, test user and
# scripts/xvfb.sh in place; WINE_EXEC: how to exec as the test user): the
# installer and the portable zip, checked under wine.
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

  # A display of our own (scripts/xvfb.sh: the number the server finds
  # free, its own cookie), its server run by the test user; the real window
  # on it. The caller's EXIT trap ends it too (xvfb_stop).
  rm -rf "$work"
  test_user_prepare "$work" "$work/x"
  XVFB_EXEC=$WINE_EXEC xvfb_start "$work/x" -screen 0 1024x768x24 || { bad "no X server"; return 1; }
  say "X server $DISPLAY (process $XVFB_PID)"
  # The test user's runs drop the caller's display; this one is passed on.
  local run_saved=$WINE_RUN
  WINE_RUN="$WINE_RUN env DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY"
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
  local wid="" end=$(( $(date +%s) + 60 ))
  until [ -n "$wid" ] || [ "$(date +%s)" -ge $end ]; do
    wid=$(xdotool search --name 'MODBUS-RTU' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] || sleep 0.5
  done
  if [ -z "$wid" ]; then
    bad "the installed program showed no window in 60 s ($(kill -0 "$app" 2>/dev/null && echo running || echo ended)); its output and the windows on $DISPLAY:"
    tail -n 20 "$work/torv.log" | sed 's/^/install:   /' >&2
    for w in $(xdotool search --name '' 2>/dev/null | head -20); do
      echo "install:   window $w: $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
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

  # Uninstall: the uninstaller copies itself away and returns at once, and
  # removes the files, then the Start-menu folder, then the keys; all of it
  # is waited for (at most 30 s), then what is left is reported.
  $WINE_RUN timeout 60 wine "C:\\Program Files\\TORV-I\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || bad "the uninstaller failed"
  left_after_uninstall() {
    [ ! -e "$dir" ] || echo "left behind: $(cd "$dir" 2>/dev/null && find . | tr '\n' ' ')"
    [ ! -e "$menu" ] || echo "the Start-menu folder is left"
    ! $WINE_RUN wine reg query "$key" </dev/null >/dev/null 2>&1 || echo "the uninstall entry is left"
    ! $WINE_RUN wine reg query 'HKLM\Software\torv' </dev/null >/dev/null 2>&1 || echo "the program's key is left"
  }
  local left end=$(( $(date +%s) + 30 ))
  until left=$(left_after_uninstall); [ -z "$left" ] || [ "$(date +%s)" -ge $end ]; do sleep 0.5; done
  if [ -n "$left" ]; then
    while read -r line; do bad "$line"; done <<<"$left"
  fi

  exec 8>&-
  wait "$sim" 2>/dev/null || true
  wine_server_stop
  xvfb_stop
  unset DISPLAY XAUTHORITY
  WINE_RUN=$run_saved
  wine_prefix_init
  wine_server_start
  [ "$fail" = 0 ] && say "passed"
  return "$fail"
}
