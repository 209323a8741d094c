#!/usr/bin/env bash
# The Windows program as installed (BUNDLE: the build's bundle/, made by
# its torv_bundle target): its imports (check_imports.sh with the tree's
# lists), and that the check finds what it is there for: with no DLL
# counted as Windows' own it names an unshipped one, and with a list naming
# a function the windows plugin imports it names that function.
#   bash tests/windows/check_bundle.sh BUNDLE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$1
[ -f "$stage/torv.exe" ] && [ -f "$stage/torv.com" ] || { echo "check_bundle: no program in $stage" >&2; exit 1; }
bash "$here/check_imports.sh" "$stage"

lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
: > "$lists/none"
printf 'user32.dll SetProcessDpiAwarenessContext\n' > "$lists/newer"
if out=$(bash "$here/check_imports.sh" "$stage" "$lists/none" "$here/newer-functions.txt" 2>&1); then
  echo "check_bundle: the check passed with no system DLL listed" >&2
  exit 1
fi
grep -q "torv.exe imports KERNEL32.dll: not shipped" <<<"$out" || { echo "check_bundle: unexpected: $out" >&2; exit 1; }
if out=$(bash "$here/check_imports.sh" "$stage" "$here/system-dlls.txt" "$lists/newer" 2>&1); then
  echo "check_bundle: the check passed with an imported function listed as newer" >&2
  exit 1
fi
grep -q "platforms/qwindows.dll imports USER32.dll SetProcessDpiAwarenessContext, newer" <<<"$out" ||
  { echo "check_bundle: unexpected: $out" >&2; exit 1; }
echo "check_bundle: the check finds an unshipped DLL and a newer function"
