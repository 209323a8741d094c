#!/bin/sh
# Stands in for wine in the tests of run_gtest.py: the first
# $TORV_FAKE_FAILS launches (counted in the file $TORV_FAKE_COUNT) end at
# once, as a wine process that fails to start does, and the first
# $TORV_FAKE_HANGS ones hang before the program starts; later ones run the
# program. Every launch is counted, so a test sees how many there were.
n=$(( $(cat "$TORV_FAKE_COUNT" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$TORV_FAKE_COUNT"
if [ "$n" -le "${TORV_FAKE_FAILS:-0}" ]; then
  echo "launcher: start $n failed as asked" >&2
  exit 53
fi
[ "$n" -gt "${TORV_FAKE_HANGS:-0}" ] || exec sleep 3600
exec "$@"
