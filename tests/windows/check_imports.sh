#!/usr/bin/env bash
# What the shipped Windows program files import, checked against the tree's
# lists (tests/windows/):
#   every DLL imported is shipped (a file in the program's folder) or one of
#   Windows' own (system-dlls.txt);
#   no function imported from Windows' DLLs is newer than the oldest Windows
#   the program runs on (newer-functions.txt).
#   bash tests/windows/check_imports.sh FOLDER [SYSTEM_DLLS NEWER_FUNCTIONS]
# FOLDER holds the program as installed (torv.exe, its DLLs, platforms/).
# Reads the import tables with objdump -p. Exit status 0, or 1 with each
# finding on stderr.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
system_list=${2:-$here/system-dlls.txt}
newer_list=${3:-$here/newer-functions.txt}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

shipped=$(find "$dir" -maxdepth 1 -type f -iname '*.dll' -printf '%f\n')

files=()
while IFS= read -r f; do files+=("$f"); done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \) | sort)
[ ${#files[@]} -gt 0 ] || { echo "check_imports: no program files in $dir" >&2; exit 1; }

# Each file's imports as "file dll function" ("-" for the DLL itself; an
# import by ordinal has no name), then one pass over them with the lists.
for f in "${files[@]}"; do
  "$objdump" -p "$f" | awk -v file="${f#"$dir"/}" '
    /^\tDLL Name: / { dll = $3; print file, dll, "-"; next }
    dll != "" && /^\t[0-9a-f]+\t/ && NF >= 3 { print file, dll, $NF; next }
    /^$/ { dll = "" }
    END { print file, "-", "-" }'
done | awk -v system_list="$system_list" -v newer_list="$newer_list" -v shipped="$shipped" '
  function strip(line) { sub(/#.*/, "", line); return line }
  BEGIN {
    while ((getline line < system_list) > 0) { line = strip(line); if (split(line, w) >= 1) sysdll[tolower(w[1])] = 1 }
    while ((getline line < newer_list) > 0) { line = strip(line); if (split(line, w) == 2) newer[tolower(w[1] " " w[2])] = 1 }
    n = split(shipped, s, "\n"); for (i = 1; i <= n; i++) if (s[i] != "") ship[tolower(s[i])] = 1
  }
  $2 == "-" { if (!(($1) in seen)) { print $1 ": no import table found" > "/dev/stderr"; bad = 1 } files++; next }
  { seen[$1] = 1; dll = tolower($2) }
  $3 == "-" {
    dlls++
    if (!(dll in ship) && !(dll in sysdll)) { print $1 " imports " $2 ": not shipped and not one of Windows\x27 DLLs" > "/dev/stderr"; bad = 1 }
    next
  }
  {
    functions++
    if ((dll " " tolower($3)) in newer) { print $1 " imports " $2 " " $3 ", newer than the oldest Windows the program runs on" > "/dev/stderr"; bad = 1 }
  }
  END {
    printf "check_imports: %d files, %d DLL imports, %d functions looked at\n", files, dlls, functions
    exit bad
  }'
