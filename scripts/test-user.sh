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
#   test_user_prepare DIR...   folders the tests write to (created and handed
#                              over to the test user when root)
#   as_test_user CMD...        runs CMD as the test user
#   test_user_is_root          true when the tests run as root

TORV_TEST_USER=${TORV_TEST_USER:-torvtest}
_torv_drop=0
_torv_run=""

test_user_is_root() { [ "$(id -u)" -eq 0 ] && [ "$_torv_drop" = 0 ]; }

_torv_test_user_setup() {
  [ "$(id -u)" -eq 0 ] || return 0
  [ "${TORV_TESTS_AS_ROOT:-0}" = 1 ] && { echo "tests: run as root (TORV_TESTS_AS_ROOT=1)"; return 0; }
  if ! id -u "$TORV_TEST_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      --comment "runs the torv tests unprivileged" "$TORV_TEST_USER"
    echo "tests: made the system user $TORV_TEST_USER"
  fi
  _torv_drop=1
  _torv_run=$(mktemp -d /tmp/torv-test-XXXXXX)
  mkdir -m 700 "$_torv_run/home" "$_torv_run/run" "$_torv_run/tmp"
  chown -R "$TORV_TEST_USER:" "$_torv_run"
  trap 'rm -rf "$_torv_run"' EXIT

  # The tree must be reachable: a checkout under /root (mode 0700) is not.
  # The test user is given passage (not a listing) through each folder above
  # it that keeps it out: by an ACL entry for it alone where the file system
  # takes one, else by the others' x bit.
  local root d parts=()
  root=$(pwd -P)
  d=$root
  while [ "$d" != / ]; do
    parts=("$d" "${parts[@]}")
    d=$(dirname "$d")
  done
  for d in "${parts[@]}"; do  # from the top down
    if ! setpriv --reuid="$TORV_TEST_USER" --regid="$TORV_TEST_USER" --init-groups test -x "$d" 2>/dev/null; then
      if command -v setfacl >/dev/null && setfacl -m "u:$TORV_TEST_USER:x" "$d" 2>/dev/null; then
        echo "tests: $TORV_TEST_USER may now pass through $d (ACL)"
      else
        chmod o+x "$d"
        echo "tests: others may now pass through $d (chmod o+x)"
      fi
    fi
  done
  if ! as_test_user test -r "$root/CMakeLists.txt" -a -x "$root/scripts"; then
    echo "tests: $TORV_TEST_USER cannot read the tree at $root; make it readable (chmod -R o+rX) or set TORV_TESTS_AS_ROOT=1" >&2
    exit 1
  fi
  echo "tests: test programs run as $TORV_TEST_USER (uid $(id -u "$TORV_TEST_USER")), HOME and XDG_RUNTIME_DIR under $_torv_run"
}

test_user_prepare() {
  local d
  for d in "$@"; do
    mkdir -p "$d"
    [ "$_torv_drop" = 1 ] && chown -R "$TORV_TEST_USER:" "$d"
  done
  return 0
}

as_test_user() {
  if [ "$_torv_drop" = 0 ]; then
    "$@"
    return
  fi
  # The environment is kept (PATH, locale, Qt and the scripts' settings) but
  # for what names root's own session and files.
  setpriv --reuid="$TORV_TEST_USER" --regid="$TORV_TEST_USER" --init-groups \
    env -u XAUTHORITY -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY -u SUDO_USER -u SUDO_UID \
    -u SUDO_GID -u MAIL \
    HOME="$_torv_run/home" XDG_RUNTIME_DIR="$_torv_run/run" TMPDIR="$_torv_run/tmp" \
    USER="$TORV_TEST_USER" LOGNAME="$TORV_TEST_USER" SHELL=/bin/sh "$@"
}

_torv_test_user_setup
