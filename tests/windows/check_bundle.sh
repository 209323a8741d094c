#!/usr/bin/env bash
# The Windows program as installed from BUILD (cmake --install into a
# folder of its own): its imports (check_imports.sh with the tree's lists),
# and that the check finds what it is there for: with no DLL counted as
# Windows' own it names an unshipped one, and with a list naming a function
# the windows plugin imports it names that function.
#   bash tests/windows/check_bundle.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
bash "$here/check_imports.sh" "$stage"

: > "$stage.none"
printf 'user32.dll SetProcessDpiAwarenessContext\n' > "$stage.newer"
trap 'rm -rf "$stage" "$stage.none" "$stage.newer"' EXIT
if out=$(bash "$here/check_imports.sh" "$stage" "$stage.none" "$here/newer-functions.txt" 2>&1); then
  echo "check_bundle: the check passed with no system DLL listed" >&2
  exit 1
fi
grep -q "torv.exe imports KERNEL32.dll: not shipped" <<<"$out" || { echo "check_bundle: unexpected: $out" >&2; exit 1; }
if out=$(bash "$here/check_imports.sh" "$stage" "$here/system-dlls.txt" "$stage.newer" 2>&1); then
  echo "check_bundle: the check passed with an imported function listed as newer" >&2
  exit 1
fi
grep -q "platforms/qwindows.dll imports USER32.dll SetProcessDpiAwarenessContext, newer" <<<"$out" ||
  { echo "check_bundle: unexpected: $out" >&2; exit 1; }
echo "check_bundle: the check finds an unshipped DLL and a newer function"
