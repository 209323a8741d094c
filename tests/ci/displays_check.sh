#!/usr/bin/env bash
# Every X server that a script, test or tool of the tree starts takes the
# display its server finds free (Xvfb -displayfd, through scripts/xvfb.sh
# in the scripts): on a shared machine a chosen or guessed number may be
# another user's server. Fails on a file that starts one on a number of its
# own choosing (xvfb-run picks one by looking for lock files: the same race).
#   displays_check.sh TREE
set -euo pipefail
cd "$1"
found=$(grep -rnE --include='*.sh' --include='*.py' --include='*.cpp' --include='*.txt' --include='*.cmake' \
  'xvfb-run|Xvfb[^-]*[[:space:]]:[0-9$]|Xvfb"?,? *"?:[0-9$]' scripts tests tools cmake CMakeLists.txt 2>/dev/null |
  grep -v '^tests/ci/displays_check.sh:' || true)
if [ -n "$found" ]; then
  echo "X servers started on a display number of their own choosing (use scripts/xvfb.sh, or Xvfb -displayfd):"
  echo "$found"
  exit 1
fi
echo "every X server takes the display its server finds free"
