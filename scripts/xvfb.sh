# Sourced (bash): a private X server for a script or a test, on a machine
# that others share.
#
#   xvfb_start DIR [XVFB_ARGS...]
#       starts Xvfb on the display that the server itself finds free
#       (-displayfd: it takes the first number nobody holds, so it never
#       lands on another user's server, and two starts never race for one),
#       accepting only clients with the cookie in DIR/xauth (made here); waits
#       at most 30 s until it accepts clients. Sets XVFB_PID (the server's own
#       PID), DISPLAY and XAUTHORITY. When it does not start: status 1, and
#       its log on stderr.
#   xvfb_stop
#       ends that server, by its PID, and waits for it; does nothing when
#       none is running. Every exit path of the caller must reach it:
#       trap '... xvfb_stop' EXIT (bash runs EXIT traps on INT, TERM and HUP
#       as well).
#
# XVFB_EXEC: how the server is started, "exec" (the default) or a function
# that ends in exec (exec_as_test_user from scripts/test-user.sh), so that
# XVFB_PID is the server and not a wrapper around it. DIR must then be
# writable by that user.

XVFB_PID=""

xvfb_start() {
  local dir=$1
  shift
  local auth=$dir/xauth cookie n=0
  mkdir -p "$dir"
  rm -f "$dir/display" "$auth"
  cookie=$(mcookie)
  # The server reads its cookies at start, whatever display they name;
  # clients look theirs up by display number (added below).
  (umask 077 && : >"$auth")
  xauth -q -f "$auth" add :0 . "$cookie"
  chown --reference="$dir" "$auth" 2>/dev/null || true
  (${XVFB_EXEC:-exec} Xvfb -displayfd 3 -auth "$auth" -nolisten tcp -noreset "$@" 3>"$dir/display" \
    >"$dir/xvfb.log" 2>&1) &
  XVFB_PID=$!
  until [ -s "$dir/display" ]; do
    if ! kill -0 "$XVFB_PID" 2>/dev/null || [ $n -ge 300 ]; then
      echo "Xvfb did not start (${n}00 ms):" >&2
      cat "$dir/xvfb.log" >&2
      xvfb_stop
      return 1
    fi
    sleep 0.1
    n=$((n + 1))
  done
  # The number is written once the server listens; the PID is then the
  # server's own (the wrappers before it have exec'd into it).
  if [ "$(readlink "/proc/$XVFB_PID/exe")" != "$(readlink -f "$(command -v Xvfb)")" ]; then
    echo "xvfb: process $XVFB_PID is $(readlink "/proc/$XVFB_PID/exe"), not the server" >&2
    xvfb_stop
    return 1
  fi
  DISPLAY=:$(head -n 1 "$dir/display")
  xauth -q -f "$auth" add "$DISPLAY" . "$cookie"
  chown --reference="$dir" "$auth" 2>/dev/null || true
  XAUTHORITY=$auth
  export DISPLAY XAUTHORITY
}

xvfb_stop() {
  [ -n "$XVFB_PID" ] || return 0
  local n=0
  kill "$XVFB_PID" 2>/dev/null || true
  while kill -0 "$XVFB_PID" 2>/dev/null && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
  kill -KILL "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}
