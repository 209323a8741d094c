# Sourced by the Windows scripts: a private wine prefix for running the
# Windows build, and the wineserver around a batch of wine runs.
#
#   wine_env PREFIX      sets WINEPREFIX and the quiet, self-contained settings
#   wine_prefix_init     makes the prefix once (64-bit, no Mono or Gecko asked
#                        for, the null graphics driver unless TORV_WINE_X11=1,
#                        Windows 10)
#   wine_server_start    one persistent wineserver and wine's helper processes,
#                        started before the runs: a wineserver or helper that a
#                        test started would hold the test's output pipe open
#                        (ctest then waits seconds per test, or for ever)
#   wine_server_stop     ends that wineserver (and with it the helpers)
#
# Every wine command goes through "$WINE_RUN" (empty, or a command that runs
# its arguments as the test user).

wine_env() {
  export WINEPREFIX=$1
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  # No installer dialogs for Mono and Gecko (nothing here needs them), no
  # menu entries or file associations on the host.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  WINE_RUN=${WINE_RUN:-}
}

wine_prefix_init() {
  # A server left by an interrupted run would keep its settings (and never
  # let a wait for its end return).
  $WINE_RUN wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: making the prefix $WINEPREFIX"
    $WINE_RUN wineboot --init </dev/null >/dev/null 2>&1
  fi
  local graphics=null
  [ "${TORV_WINE_X11:-0}" = 1 ] && graphics=x11
  $WINE_RUN wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f </dev/null >/dev/null 2>&1
  # Windows 10, the oldest system the program runs on (wine 8 says Windows 7
  # unless told otherwise, and the installer refuses that).
  $WINE_RUN wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >/dev/null 2>&1
  # The setting is read when the server and its desktop start; the
  # server writes the registry out when it ends by itself (no persistent
  # one runs now, so this wait ends).
  $WINE_RUN wineserver -w </dev/null >/dev/null 2>&1 || true
}

wine_server_start() {
  $WINE_RUN wineserver -p </dev/null >/dev/null 2>&1
  # The first run starts the helpers (services, explorer, winedevice).
  $WINE_RUN wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_server_stop() {
  $WINE_RUN wineserver -k </dev/null >/dev/null 2>&1 || true
}
