# Sourced by scripts/test.sh: runs test programs as an unprivileged user,
# as the tool's users are, so that device permissions and the port's lock
# behave for the tests as they do for them (root passes checks that users
# fail).
#
# Started by root: the tests run as the system user $TORV_TEST_USER
# (default torvtest; created when missing: no login shell, no password, no
# home, no groups but its own, so no dialout and no sudo), with a private
# HOME, XDG_RUNTIME_DIR and TMPDIR (mode 0700, its own) under a folder that
# is removed at the end. Started by anyone else: the tests run as that user,
# unchanged. TORV_TESTS_AS_ROOT=1 keeps root (for looking into a failure
# that only root sees; not what users get).
#
# No mode or ACL outside the tree is changed. When a folder above the tree
# keeps the test user out (a clone in root's home), the test user works in
# a mount namespace of its own, in which that folder is an empty one that
# holds only the tree, at its own path (so the build's paths hold); the
# rest of the folder stays out of its sight. The namespace is kept by a
# process that ends with the shell that made it (and with test_user_cleanup).
#
#   test_user_prepare DIR...   folders the tests write to (created and handed
#                              over to the test user when root)
#   as_test_user CMD...        runs CMD as the test user
#   exec_as_test_user CMD...   execs into CMD as the test user (in a subshell
#                              run in the background: its PID is CMD's)
#   test_user_is_root          true when the tests run as root
#   test_user_cleanup          ends the namespace and removes the private
#                              folders (the EXIT trap set here calls it; a
#                              script that sets its own EXIT trap calls it
#                              from there)
# A script started from one that has this set up (scripts/test-windows.sh
# from scripts/test.sh) takes over its user, folders and namespace
# (TORV_TEST_RUN_DIR, TORV_TEST_NS_PID), and leaves them to it.

TORV_TEST_USER=${TORV_TEST_USER:-torvtest}
_torv_drop=0
_torv_run=""
_torv_ns=""
_torv_owner=0
_torv_as=()
_torv_vars=()

test_user_is_root() { [ "$(id -u)" -eq 0 ] && [ "$_torv_drop" = 0 ]; }

# The first folder from the top that the test user cannot pass, if any.
_torv_blocking_folder() {
  local d=$1 parts=()
  while [ "$d" != / ]; do
    parts=("$d" "${parts[@]}")
    d=$(dirname "$d")
  done
  for d in "${parts[@]}"; do
    if ! setpriv --reuid="$TORV_TEST_USER" --regid="$TORV_TEST_USER" --init-groups test -x "$d" 2>/dev/null; then
      echo "$d"
      return
    fi
  done
}

# The namespace: $blocking covered by an empty folder (tmpfs) in which the
# folders down to the tree are made and the tree itself is mounted again.
_torv_make_namespace() {
  local tree=$1 blocking=$2
  local stash=$_torv_run/tree ready=$_torv_run/ns.ready
  mkdir -p "$stash"
  unshare --mount --propagation private -- setpriv --pdeathsig KILL -- bash -c '
    set -e
    tree=$1 blocking=$2 stash=$3 ready=$4
    mount --bind "$tree" "$stash"
    mount -t tmpfs -o mode=0755,size=1m torv-test-path "$blocking"
    (umask 022 && mkdir -p "$tree")
    mount --move "$stash" "$tree"
    echo ok >"$ready"
    exec sleep infinity' torv-test-ns "$tree" "$blocking" "$stash" "$ready" </dev/null >"$_torv_run/ns.log" 2>&1 &
  _torv_ns=$!
  local n=0
  until [ -s "$ready" ]; do
    if ! kill -0 "$_torv_ns" 2>/dev/null || [ $n -ge 100 ]; then
      echo "tests: no mount namespace for $TORV_TEST_USER:" >&2
      cat "$_torv_run/ns.log" >&2
      return 1
    fi
    sleep 0.1
    n=$((n + 1))
  done
  echo "tests: $blocking keeps $TORV_TEST_USER out; it works in a mount namespace of its own (process $_torv_ns) that shows it the tree alone"
}

_torv_test_user_setup() {
  [ "$(id -u)" -eq 0 ] || return 0
  [ "${TORV_TESTS_AS_ROOT:-0}" = 1 ] && { echo "tests: run as root (TORV_TESTS_AS_ROOT=1)"; return 0; }
  if ! id -u "$TORV_TEST_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      --comment "runs the torv tests unprivileged" "$TORV_TEST_USER"
    echo "tests: made the system user $TORV_TEST_USER"
  fi
  _torv_drop=1
  local root
  root=$(pwd -P)
  if [ -n "${TORV_TEST_RUN_DIR:-}" ] && [ -d "$TORV_TEST_RUN_DIR/home" ] &&
     { [ -z "${TORV_TEST_NS_PID:-}" ] || [ -e "/proc/$TORV_TEST_NS_PID/ns/mnt" ]; }; then
    # Set up by the script that started this one.
    _torv_run=$TORV_TEST_RUN_DIR
    _torv_ns=${TORV_TEST_NS_PID:-}
  else
    _torv_owner=1
    _torv_run=$(mktemp -d /tmp/torv-test-XXXXXX)
    trap test_user_cleanup EXIT
    mkdir -m 700 "$_torv_run/home" "$_torv_run/run" "$_torv_run/tmp"
    chown -R "$TORV_TEST_USER:" "$_torv_run/home" "$_torv_run/run" "$_torv_run/tmp"
    chmod 711 "$_torv_run"
    local blocking
    blocking=$(_torv_blocking_folder "$root")
    if [ -n "$blocking" ]; then
      if [ "$blocking" = "$root" ]; then
        echo "tests: $TORV_TEST_USER may not enter the tree at $root; make it readable (chmod o+rx) or set TORV_TESTS_AS_ROOT=1" >&2
        exit 1
      fi
      _torv_make_namespace "$root" "$blocking" || exit 1
    fi
    export TORV_TEST_RUN_DIR=$_torv_run TORV_TEST_NS_PID=$_torv_ns
  fi
  _torv_as=()
  [ -z "$_torv_ns" ] || _torv_as=(nsenter --mount="/proc/$_torv_ns/ns/mnt" --)
  # The environment is kept (PATH, locale, Qt and the scripts' settings) but
  # for what names root's own session and files.
  _torv_as+=(setpriv --reuid="$TORV_TEST_USER" --regid="$TORV_TEST_USER" --init-groups
    env -u XAUTHORITY -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u SUDO_USER -u SUDO_UID
    -u SUDO_GID -u MAIL -u TORV_TEST_RUN_DIR -u TORV_TEST_NS_PID)
  _torv_vars=(HOME="$_torv_run/home" XDG_RUNTIME_DIR="$_torv_run/run" TMPDIR="$_torv_run/tmp"
    USER="$TORV_TEST_USER" LOGNAME="$TORV_TEST_USER" SHELL=/bin/sh)
  # Its own compiler cache (scripts/test.sh), beside root's and handed to
  # it; where it cannot write there, it compiles without one.
  if [ -n "${TORV_CCACHE_ROOT:-}" ]; then
    local cc_dir=$TORV_CCACHE_ROOT/$TORV_TEST_USER
    if [ "$_torv_owner" = 1 ]; then
      mkdir -p "$cc_dir"
      chown -R "$TORV_TEST_USER:" "$cc_dir"
    fi
    if setpriv --reuid="$TORV_TEST_USER" --regid="$TORV_TEST_USER" --init-groups test -w "$cc_dir" 2>/dev/null; then
      _torv_vars+=(CCACHE_DIR="$cc_dir")
    else
      _torv_vars+=(CCACHE_DISABLE=1)
    fi
  fi
  if ! as_test_user test -r "$root/CMakeLists.txt" -a -x "$root/scripts"; then
    echo "tests: $TORV_TEST_USER cannot read the tree at $root; make it readable (chmod -R o+rX) or set TORV_TESTS_AS_ROOT=1" >&2
    exit 1
  fi
  [ "$_torv_owner" = 0 ] ||
    echo "tests: test programs run as $TORV_TEST_USER (uid $(id -u "$TORV_TEST_USER")), HOME and XDG_RUNTIME_DIR under $_torv_run"
}

test_user_cleanup() {
  [ "$_torv_owner" = 1 ] || return 0
  if [ -n "$_torv_ns" ]; then
    kill "$_torv_ns" 2>/dev/null || true
    wait "$_torv_ns" 2>/dev/null || true
  fi
  [ -z "$_torv_run" ] || rm -rf "$_torv_run"
  _torv_owner=0
}

test_user_prepare() {
  local d
  for d in "$@"; do
    mkdir -p "$d"
    [ "$_torv_drop" = 1 ] && chown -R "$TORV_TEST_USER:" "$d"
  done
  return 0
}

# The working folder is passed on: entering the namespace starts at its root.
as_test_user() {
  if [ "$_torv_drop" = 0 ]; then
    "$@"
    return
  fi
  "${_torv_as[@]}" -C "$PWD" "${_torv_vars[@]}" "$@"
}

exec_as_test_user() {
  [ "$_torv_drop" = 0 ] && exec "$@"
  exec "${_torv_as[@]}" -C "$PWD" "${_torv_vars[@]}" "$@"
}

_torv_test_user_setup
