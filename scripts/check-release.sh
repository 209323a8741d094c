#!/usr/bin/env bash
# The checks a distribution makes of a release, on the files as shipped:
#
#   scripts/check-release.sh deb FILE.deb
#     lintian -EvIL +pedantic: no tag at all (errors, warnings, infos,
#       pedantic, experimental) unless overridden in the package, and every
#       override there carries its reason on the comment line above it;
#     the programs' hardening (hardening-check: PIE, stack protector,
#       _FORTIFY_SOURCE, full RELRO, bind-now, stack clash protection; and
#       control-flow protection, see below);
#     desktop-file-validate, and appstreamcli validate --pedantic --no-net
#       with nothing to say; the entry, the component id and its launchable
#       agree;
#     the changelog's and the AppStream data's newest release are the
#       package's version;
#     the man pages: man renders them without a warning, they have NAME
#       (as lexgrog reads it), SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS,
#       ENVIRONMENT, FILES and SEE ALSO in that order, and they say what
#       the program's --help says: every usage form is in SYNOPSIS, every
#       option in OPTIONS;
#     the bash completion of torv is installed, loads in a plain bash and
#       offers every command of torv --help.
#
#     Then the same checks are shown to refuse what they are for, on
#     spoiled copies: the package without its copyright file, a program
#     built without hardening or without -fcf-protection, an upper-case
#     AppStream id, a changelog of another version, a man page without an
#     option of --help and one without a section, a package without its
#     bash completion.
#
#   scripts/check-release.sh windows DIR
#     every .exe, .com and .dll under DIR (the Windows bundle, whatever it
#     holds) carries ASLR (DYNAMIC_BASE and a relocation table), 64-bit
#     ASLR (HIGH_ENTROPY_VA) and NX_COMPAT (objdump -p); and the check
#     refuses a program linked without them.
#
# Prints one line per check and ends with status 1 at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "FAIL check-release: $*" >&2; exit 1; }
ok() { echo "ok   $*"; }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (bash scripts/setup.sh installs it)"
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/torv-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

check_lintian() {
  local deb=$1 out overrides status=0
  # Status 1 is lintian's "found tags" (read below), more is lintian failing.
  out=$(lintian -EvIL +pedantic --display-info --display-experimental --show-overrides "$deb" 2>&1) || status=$?
  [ "$status" -le 1 ] || { echo "$out" >&2; fail "lintian did not run (status $status)"; }
  # Root is warned about by lintian itself; that line is no finding.
  out=$(grep -v '^running with root privileges is not recommended!$' <<<"$out" || true)
  local tags
  tags=$(grep -E '^[EWIPX]: ' <<<"$out" || true)
  [ -z "$tags" ] || { echo "$out" >&2; fail "lintian on $(basename "$deb")"; }
  overrides=$(grep -E '^O: ' <<<"$out" || true)
  ok "lintian -EvIL +pedantic: no tags$( [ -z "$overrides" ] || printf ', %s overridden' "$(wc -l <<<"$overrides")")"
  [ -z "$overrides" ] || echo "$overrides" | sed 's/^/       /'
}

# An override without the comment above it that says why is refused.
check_overrides() {
  local root=$1 file prev line
  file=$root/usr/share/lintian/overrides/torv
  [ -f "$file" ] || return 0
  prev=
  while IFS= read -r line; do
    if [ -n "$line" ] && [ "${line#\#}" = "$line" ] && [ "${prev#\#}" = "$prev" ]; then
      fail "lintian override without a reason above it: $line"
    fi
    prev=$line
  done <"$file"
  ok "every lintian override has its reason"
}

# Control-flow protection: Debian 12's C start files (Scrt1.o, crti.o,
# crtn.o) carry no CET property, so the linker marks no program as IBT/SHSTK
# whatever its own code, and hardening-check then says "no" for every
# program on this system. What the flag does is checked in the code
# instead: -fcf-protection puts endbr64 at the entry of every function that
# may be called from elsewhere (a build without it has two, from the
# compiler's start file; ours have more than one per return instruction).
check_cet() {
  local bin=$1 counts endbr ret
  counts=$(objdump -d --no-show-raw-insn "$bin" | awk '$2 == "endbr64" {e++} $2 == "ret" {r++} END {print e + 0, r + 0}')
  read -r endbr ret <<<"$counts"
  [ "$ret" -gt 0 ] && [ "$endbr" -ge "$ret" ] ||
    fail "$(basename "$bin"): $endbr endbr64 for $ret returns: built without -fcf-protection?"
  echo "$endbr endbr64 / $ret ret"
}

check_hardening() {
  local root=$1 bin report cet found=0
  while IFS= read -r bin; do
    [ "$(head -c 4 "$bin" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    found=$((found + 1))
    report=$(hardening-check --nocfprotection "$bin" 2>&1) || { echo "$report" >&2; fail "hardening-check ${bin#"$root"}"; }
    cet=$(check_cet "$bin") || exit 1
    ok "hardening-check ${bin#"$root"}: $(sed -n 's/^ \([^:]*\): \(yes\|unknown\).*/\1 \2/p' <<<"$report" | paste -sd, - | sed 's/,/, /g'); cf-protection: $cet"
  done < <(find "$root/usr/bin" "$root/usr/lib" -type f 2>/dev/null | sort)
  [ "$found" -gt 0 ] || fail "no program in the package"
}

check_desktop_data() {
  local root=$1 version=$2 desktop metainfo id out
  desktop=$(find "$root/usr/share/applications" -name '*.desktop')
  metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml')
  [ "$(wc -w <<<"$desktop")" -eq 1 ] && [ "$(wc -w <<<"$metainfo")" -eq 1 ] ||
    fail "one desktop entry and one metainfo file expected: $desktop $metainfo"
  desktop-file-validate "$desktop" || fail "desktop-file-validate $(basename "$desktop")"
  ok "desktop-file-validate $(basename "$desktop")"
  out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || { echo "$out" >&2; fail "appstreamcli validate"; }
  # Infos and pedantic remarks pass the validator; here they count too.
  [ "$(grep -cE '^[EWIP]: ' <<<"$out")" -eq 0 ] || { echo "$out" >&2; fail "appstreamcli validate --pedantic has remarks"; }
  ok "appstreamcli validate --pedantic --no-net $(basename "$metainfo"): $(tail -n 1 <<<"$out")"
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
  [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file $(basename "$metainfo") for id $id"
  [ "$(basename "$desktop")" = "$id.desktop" ] || fail "desktop entry $(basename "$desktop") for id $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable is not $id.desktop"
  ok "id $id: desktop entry, metainfo and launchable agree"
  grep -q "<release version=\"$version\" " "$metainfo" || fail "no AppStream release $version"
  [ "$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)" = "<release version=\"$version\"" ] ||
    fail "the newest AppStream release is not $version"
  local changelog top
  changelog=$root/usr/share/doc/torv/changelog.gz
  [ -f "$changelog" ] || fail "no usr/share/doc/torv/changelog.gz"
  zcat "$changelog" >"$work/changelog"
  top=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$top" = "$version" ] || fail "the changelog's newest entry is $top, the package $version"
  ok "changelog and AppStream releases: newest $version"
}

# The text under one heading of a rendered page (headings are at column 0).
section() { awk -v h="$2" '/^[A-Z]/ {on = ($0 == h); next} on' "$1"; }
# Whether a section has a line that starts with TERM, alone or followed by
# the text's column (two spaces or more).
# A term stands alone on its line, or before its text after two blanks; one
# shorter than man's tag indent (7) before its text after one blank.
has_term() {
  section "$1" "$2" | sed 's/^ *//' | awk -v t="$3" '
    index($0, t) == 1 && (length($0) == length(t) || substr($0, length(t) + 1, 2) == "  " ||
                          (length(t) < 7 && substr($0, length(t) + 1, 1) == " ")) {found = 1}
    END {exit !found}'
}

check_man_pages() {
  local root=$1 page name rendered warnings headings expected help form options option
  local found=0
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    [ -f "$page" ] || continue
    found=$((found + 1))
    name=$(basename "$page" .1.gz)
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || { echo "$warnings" >&2; fail "man --warnings $name(1)"; }
    rendered=$work/$name.txt
    LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g' >"$rendered"
    # The standard sections in their order; sections of a page's own may
    # stand between them.
    headings=$(grep -xE 'NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|FILES|SEE ALSO' "$rendered" | paste -sd' ' -)
    expected="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT STATUS ENVIRONMENT FILES SEE ALSO"
    [ "$headings" = "$expected" ] || fail "$name(1) sections: '$headings', expected '$expected'"
    lexgrog "$page" | grep -q "\"$name - " || { lexgrog "$page" >&2; fail "lexgrog finds no NAME line in $name(1)"; }
    # What --help says, the page says.
    [ -x "$root/usr/bin/$name" ] || fail "no usr/bin/$name for $name(1)"
    help=$("$root/usr/bin/$name" --help) || fail "$name --help"
    while IFS= read -r form; do
      has_term "$rendered" SYNOPSIS "$name $form" || fail "$name(1) SYNOPSIS lacks '$name $form'"
    done < <(sed -n "s/^\(Usage: \|       \)$name //p" <<<"$help")
    options=$(awk '/^Options:$/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  -/ {sub(/^  /, ""); sub(/  .*/, ""); print}' <<<"$help")
    [ -n "$options" ] || fail "$name --help lists no options"
    while IFS= read -r option; do
      has_term "$rendered" OPTIONS "$option" || fail "$name(1) OPTIONS lacks '$option'"
    done <<<"$options"
    ok "man $name(1): no warnings, sections in order, $(grep -c . <<<"$options") options and every usage form as in --help"
  done
  [ "$found" -gt 0 ] || fail "no man pages in the package"
}

# The completion's own tests are the suite's (tests/cli/completion_test.py);
# this is that the package carries it and that it works as shipped.
check_completion() {
  local root=$1 file commands offered c
  file=$root/usr/share/bash-completion/completions/torv
  [ -f "$file" ] || fail "no bash completion usr/share/bash-completion/completions/torv"
  commands=$("$root/usr/bin/torv" --help | sed -n 's/^\(Usage: \|       \)torv \([a-z][-a-z]*\).*/\2/p')
  [ -n "$commands" ] || fail "torv --help names no command"
  offered=$(bash --norc -c 'source "$1" && complete -p torv >/dev/null && COMP_WORDS=(torv "") COMP_CWORD=1 && _torv &&
            printf "%s\n" "${COMPREPLY[@]}"' bash "$file") || fail "the bash completion does not load"
  for c in $commands; do
    grep -qx -- "$c" <<<"$offered" || fail "the bash completion does not offer '$c'"
  done
  ok "bash completion: loads, offers the $(wc -w <<<"$commands") commands of --help"
}

# Each check must refuse what it is there to refuse: a check that cannot
# fail proves nothing.
refuses() {
  local what=$1 expect=$2 err
  shift 2
  err=$work/refused.txt
  if ("$@") >/dev/null 2>"$err"; then
    fail "the check passed $what"
  fi
  grep -qF -- "$expect" "$err" || { cat "$err" >&2; fail "the check refused $what, but not for '$expect'"; }
  ok "refused: $what"
}

self_test() {
  local deb=$1 root=$2 version=$3 spoiled
  echo "== the checks refuse spoiled copies"
  spoiled=$work/spoiled
  mkdir -p "$spoiled"
  dpkg-deb -R "$deb" "$spoiled/pkg"
  rm "$spoiled/pkg/usr/share/doc/torv/copyright"
  dpkg-deb --root-owner-group -b "$spoiled/pkg" "$spoiled/torv.deb" >/dev/null
  refuses "a package without its copyright file" "no-copyright-file" check_lintian "$spoiled/torv.deb"

  mkdir -p "$spoiled/plain/usr/bin" "$spoiled/nocet/usr/bin"
  printf '#include <stdio.h>\n#include <unistd.h>\nint main(int c, char **v) { char b[64] = ""; if (read(0, b, (size_t)c) > 0) puts(b); return v[0][0]; }\n' >"$spoiled/t.c"
  cc -O2 -fno-stack-protector -U_FORTIFY_SOURCE -no-pie -Wl,-z,lazy "$spoiled/t.c" -o "$spoiled/plain/usr/bin/torv"
  refuses "a program built without hardening" "hardening-check /usr/bin/torv" check_hardening "$spoiled/plain"
  # One of our own programs (the man page generator), hardened in every
  # way but that one.
  c++ -std=c++17 -O2 -Isrc -Itools -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fcf-protection=none \
    -fPIE -pie -Wl,-z,relro -Wl,-z,now tools/manpage/main.cpp tools/manpage/man_page.cpp \
    tools/torv_sim/sim_manual.cpp src/app/manual_help.cpp src/app/torv_manual.cpp -o "$spoiled/nocet/usr/bin/torv"
  refuses "a program built without -fcf-protection" "built without -fcf-protection" check_hardening "$spoiled/nocet"

  cp -a "$root" "$spoiled/root"
  local metainfo desktop id
  metainfo=$(find "$spoiled/root/usr/share/metainfo" -name '*.metainfo.xml')
  desktop=$(find "$spoiled/root/usr/share/applications" -name '*.desktop')
  id=$(basename "$metainfo" .metainfo.xml)
  sed "s/$id/ru.torv.ServiceTool/g" "$metainfo" >"$spoiled/root/usr/share/metainfo/ru.torv.ServiceTool.metainfo.xml"
  mv "$desktop" "$spoiled/root/usr/share/applications/ru.torv.ServiceTool.desktop"
  rm "$metainfo"
  refuses "an upper-case AppStream id" "appstreamcli validate --pedantic has remarks" check_desktop_data "$spoiled/root" "$version"
  rm -rf "$spoiled/root"

  cp -a "$root" "$spoiled/root"
  zcat "$root/usr/share/doc/torv/changelog.gz" | sed "1s/($version)/(0.0.1)/" | gzip -9n >"$spoiled/root/usr/share/doc/torv/changelog.gz"
  refuses "a changelog of another version" "the changelog's newest entry is 0.0.1" check_desktop_data "$spoiled/root" "$version"
  rm -rf "$spoiled/root"

  local page=usr/share/man/man1/torv.1.gz
  cp -a "$root" "$spoiled/root"
  zcat "$root/$page" | awk '/^\.(TP|SH)/ {skip = 0} /^\.TP$/ {held = $0; next} held != "" {if ($0 ~ /^\\fB\\-\\-version/) skip = 1; else print held; held = ""} !skip {print}' |
    gzip -9n >"$spoiled/root/$page"
  refuses "a man page without an option of --help" "OPTIONS lacks '--version'" check_man_pages "$spoiled/root"
  zcat "$root/$page" | awk '/^\.SH ENVIRONMENT$/ {skip = 1; next} skip && /^\.SH / {skip = 0} !skip {print}' |
    gzip -9n >"$spoiled/root/$page"
  refuses "a man page without its ENVIRONMENT section" "sections:" check_man_pages "$spoiled/root"
  rm -rf "$spoiled/root"

  cp -a "$root" "$spoiled/root"
  rm "$spoiled/root/usr/share/bash-completion/completions/torv"
  refuses "a package without its bash completion" "no bash completion" check_completion "$spoiled/root"
  rm -rf "$spoiled"
}

check_deb() {
  local deb=$1 root version
  need lintian hardening-check desktop-file-validate appstreamcli dpkg-deb dpkg-parsechangelog man lexgrog objdump cc c++
  [ -f "$deb" ] || fail "no $deb"
  version=$(dpkg-deb --field "$deb" Version)
  root=$work/root
  dpkg-deb -x "$deb" "$root"
  echo "== release checks of $(basename "$deb")"
  check_lintian "$deb"
  check_overrides "$root"
  check_hardening "$root"
  check_desktop_data "$root" "$version"
  check_man_pages "$root"
  check_completion "$root"
  self_test "$deb" "$root" "$version"
}

check_pe_files() {
  local dir=$1 f flags reloc found=0 missing
  while IFS= read -r f; do
    found=$((found + 1))
    flags=$(x86_64-w64-mingw32-objdump -p "$f" | awk '/^DllCharacteristics/ {on = 1; next} on && /^[A-Za-z]/ {on = 0} on {print $1}' | paste -sd' ' -)
    reloc=$(x86_64-w64-mingw32-objdump -p "$f" | awk '/Base Relocation Directory/ {print $4}')
    missing=
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
      grep -qw "$flag" <<<"$flags" || missing="$missing $flag"
    done
    [ -n "$reloc" ] && [ "$((16#$reloc))" -gt 0 ] || missing="$missing relocations"
    [ -z "$missing" ] || fail "${f#"$dir"/} lacks:$missing (has: $flags)"
    ok "${f#"$dir"/}: $flags, $((16#$reloc)) bytes of relocations"
  done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.com' -o -iname '*.dll' \) | sort)
  [ "$found" -gt 0 ] || fail "no .exe, .com or .dll in $dir"
}

check_windows() {
  local dir=$1 spoiled
  need x86_64-w64-mingw32-objdump x86_64-w64-mingw32-gcc
  [ -d "$dir" ] || fail "no folder $dir"
  echo "== release checks of the Windows files in $dir"
  check_pe_files "$dir"
  # The check refuses a program linked without them.
  spoiled=$work/spoiled-windows
  mkdir -p "$spoiled"
  printf 'int main(void) { return 0; }\n' >"$spoiled/t.c"
  x86_64-w64-mingw32-gcc -O2 -Wl,--disable-dynamicbase -Wl,--disable-high-entropy-va -Wl,--disable-nxcompat \
    "$spoiled/t.c" -o "$spoiled/plain.exe"
  rm "$spoiled/t.c"
  refuses "a Windows program without ASLR, high-entropy addresses and NX" "plain.exe lacks: DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT" \
    check_pe_files "$spoiled"
}

case "${1:-}" in
  deb) [ $# -eq 2 ] || fail "usage: $0 deb FILE.deb"; check_deb "$(readlink -f "$2")" ;;
  windows) [ $# -eq 2 ] || fail "usage: $0 windows DIR"; check_windows "$(readlink -f "$2")" ;;
  *) echo "usage: $0 deb FILE.deb | windows DIR" >&2; exit 2 ;;
esac
echo "check-release: OK"
