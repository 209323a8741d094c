#!/usr/bin/env bash
# The installer's and the uninstaller's file lists (NSIS includes) for the
# files under STAGE, as packaging/windows/torv.nsi takes them:
#   FILES    SetOutPath and File lines, folder by folder
#   UNFILES  a Delete line for each file, then an RMDir line for each
#            folder below the top one, deepest first (each goes only when
#            empty)
#   bash scripts/windows-file-lists.sh STAGE FILES UNFILES
set -euo pipefail
stage=$(cd "$1" && pwd)
files=$2
unfiles=$3
: > "$files"
: > "$unfiles"
while IFS= read -r dir; do
  rel=${dir#.}
  rel=${rel#/}
  win=${rel//\//\\}
  echo "SetOutPath \"\$INSTDIR${win:+\\$win}\"" >> "$files"
  while IFS= read -r f; do
    echo "File \"$stage/${rel:+$rel/}$f\"" >> "$files"
    echo "Delete \"\$INSTDIR\\${win:+$win\\}$f\"" >> "$unfiles"
  done < <(cd "$stage/$rel" && find . -maxdepth 1 -type f -printf '%f\n' | sort)
done < <(cd "$stage" && find . -type d | sort)
echo "SetOutPath \"\$INSTDIR\"" >> "$files"
while IFS= read -r dir; do
  rel=${dir#./}
  echo "RMDir \"\$INSTDIR\\${rel//\//\\}\"" >> "$unfiles"
done < <(cd "$stage" && find . -mindepth 1 -type d | sort -r)
