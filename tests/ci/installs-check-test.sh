#!/usr/bin/env bash
# As root: the installs check of scripts/test.sh sees what it must and fails
# when it must. The record (scripts/record-execs.py) holds a program run in
# its mount namespace and not one run outside it; the check
# (scripts/check-installs.py) fails on a program whose package a fresh
# machine lacks, naming it, and passes once the package is on the list.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
  echo "installs-check-test: skipped (needs root and mount namespaces)"
  exit 0
fi
fail=0
bad() { echo "FAIL installs-check-test: $*" >&2; fail=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
py=/usr/bin/python3

# Inside: the recorder, then file(1). Outside, meanwhile: tac(1).
unshare --mount --propagation private -- bash -c '
  "$1" "$2/scripts/record-execs.py" "$3/execs.txt" "$3/ready" 2>"$3/recorder.log" &
  rec=$!
  for _ in $(seq 100); do [ -s "$3/ready" ] && break; sleep 0.1; done
  : >"$3/inside"
  for _ in $(seq 100); do [ -e "$3/outside" ] && break; sleep 0.1; done
  /usr/bin/file /usr/bin/file >/dev/null
  kill $rec
  wait $rec || true' sh "$py" "$here" "$tmp" &
inner=$!
for _ in $(seq 100); do [ -e "$tmp/inside" ] && break; sleep 0.1; done
/usr/bin/tac /dev/null
: >"$tmp/outside"
wait "$inner"
cut -f1 "$tmp/execs.txt" >"$tmp/paths"
grep -qx /usr/bin/file "$tmp/paths" || bad "file(1), run in the recorder's namespace, is not in the record"
! grep -qx /usr/bin/tac "$tmp/paths" || bad "tac(1), run outside the recorder's namespace, is in the record"

dpkg-query -W -f '${Package}\n' | grep -vx file >"$tmp/without-file"
out=$($py "$here/scripts/check-installs.py" --fresh "$tmp/without-file" --record "$tmp/execs.txt" --tree "$here" 2>&1) &&
  bad "the check passed with file(1) missing from a fresh machine: $out"
grep -q "FAIL installs: package file is not installed" <<<"$out" && grep -q "/usr/bin/file, started by bash" <<<"$out" ||
  bad "the check's failure does not name the package and the program: $out"
echo file >>"$tmp/without-file"
$py "$here/scripts/check-installs.py" --fresh "$tmp/without-file" --record "$tmp/execs.txt" --tree "$here" >/dev/null ||
  bad "the check failed with every package in place"
[ "$fail" = 0 ] && echo "installs-check-test: OK (the record sees its own namespace only; the check names a missing package)"
exit "$fail"
