#!/usr/bin/env bash
# As root: the test user reaches a tree that lies in a private folder
# without any folder above it being opened. A clone under a 0700 home with a
# 0644 file beside it, as in root's home: the test user (scripts/test-user.sh)
# reads the tree and writes to it, neither reads the file nor sees it listed,
# and afterwards every folder above the tree has the mode, owner
# and ACLs it had, and the namespace that showed the tree is gone.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "test-user-isolation: skipped (needs root, which makes the test user)"
  exit 0
fi
fail=0
bad() { echo "FAIL test-user-isolation: $*" >&2; fail=1; }

base=$(mktemp -d /tmp/torv-private-XXXXXX)
trap 'rm -rf "$base"' EXIT
chmod 755 "$base"
home=$base/home
tree=$home/src/torv
mkdir -m 700 "$home" && mkdir -p "$tree/scripts" && chmod 700 "$home/src"
echo "root's own" >"$home/notes.txt"
chmod 644 "$home/notes.txt"
cp "$here/scripts/test-user.sh" "$tree/scripts/"
echo "project(x)" >"$tree/CMakeLists.txt"
modes() { /usr/bin/python3 "$here/tests/ci/parent_modes.py" "$1"; }
before=$(modes "$tree")

# A set-up of its own, not the one of a test.sh that runs this.
out=$(cd "$tree" && env -u TORV_TEST_RUN_DIR -u TORV_TEST_NS_PID bash -c '
  source scripts/test-user.sh
  as_test_user cat CMakeLists.txt >/dev/null && echo "tree: read"
  test_user_prepare out
  as_test_user touch out/written && echo "tree: written"
  as_test_user cat "$1/notes.txt" >/dev/null 2>&1 && echo "notes: READ" || echo "notes: refused"
  as_test_user ls -A "$1" 2>/dev/null | grep -qx notes.txt && echo "home: LISTED" || echo "home: unseen"
  echo "namespace: $TORV_TEST_NS_PID"' sh "$home" 2>&1) || bad "the test user's set-up failed"
echo "$out" | sed 's/^/  /'
for want in "tree: read" "tree: written" "notes: refused" "home: unseen"; do
  grep -qxF "$want" <<<"$out" || bad "expected '$want'"
done
[ "$(stat -c %U "$tree/out/written")" = "${TORV_TEST_USER:-torvtest}" ] || bad "the file written in the tree is not the test user's"
ns=$(sed -n 's/^namespace: //p' <<<"$out")
[ -n "$ns" ] || bad "no mount namespace was used for a tree in a private folder"
[ -z "$ns" ] || ! kill -0 "$ns" 2>/dev/null || bad "the namespace's process $ns is still running"
after=$(modes "$tree")
if [ "$before" != "$after" ]; then
  bad "folders above the tree changed:"
  diff <(echo "$before") <(echo "$after") >&2 || true
fi
# The listing sees a change when there is one (else the comparison above
# could not fail).
chmod o+x "$home"
[ "$(modes "$tree")" != "$before" ] || bad "the mode listing does not show a changed mode"
[ "$fail" = 0 ] && echo "test-user-isolation: OK (modes and ACLs above the tree unchanged)"
exit "$fail"
