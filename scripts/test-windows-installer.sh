# Sourced by scripts/test-windows.sh after the install check (its wine
# prefix, server and test user in place): what the installer does beyond a
# plain install, under wine.
#  - signing: the package made with a throwaway self-signed certificate;
#    osslsigncode verifies the installer, torv.exe, torv.com and the
#    installed uninstaller, and refuses a file that is not signed;
#  - upgrade: an installer of a lower version with files of its own, then
#    this one: what only the old version had is gone, one uninstall entry
#    remains, with this version and the publisher;
#  - a running program: neither the installer nor the uninstaller touches
#    the installation while torv.exe runs (both end with a failure status);
#  - an old Windows (wine told to be Windows 7 for one file name): the
#    installer refuses and installs nothing.
# Every wait has a deadline. Returns 1 on the first failure.

installer_check() {
  local build=$1 work=$2
  local fail=0
  say() { echo "installer: $*"; }
  bad() { echo "installer: FAILED: $*" >&2; fail=1; failed_part=1; }
  # What a part showed, when it showed no failure.
  part() { [ "$failed_part" = 1 ] || say "$*"; failed_part=0; }
  local failed_part=0
  # A folder without spaces: an uninstaller run in place takes its folder
  # unquoted (_?=...), which a path with spaces passed through wine is not.
  local dir="$WINEPREFIX/drive_c/torvcheck" windir='C:\torvcheck'

  local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\torv'
  rm -rf "$work"
  mkdir -p "$work"
  test_user_prepare "$work"

  # -- signing ----------------------------------------------------------------
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=torv throwaway test certificate" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
  local pass
  pass=$(openssl rand -hex 12)
  openssl pkcs12 -export -in "$work/cert.pem" -inkey "$work/key.pem" -out "$work/cert.p12" \
    -passout "file:"<(printf '%s' "$pass") >/dev/null 2>&1
  TORV_SIGN_PKCS12="$work/cert.p12" TORV_SIGN_PASSWORD="$pass" TORV_WINDOWS_BUILD=$build TORV_NO_BUILD=1 \
    bash scripts/package-windows.sh >"$work/package.log" 2>&1 || { bad "packaging with a certificate"; cat "$work/package.log" >&2; return 1; }
  local setup version
  version=$(cat "$build/torv-version.txt")
  setup=dist/torv-$version-setup.exe
  verify() { osslsigncode verify -in "$1" -CAfile "$work/cert.pem" >/dev/null 2>&1; }
  verify "$setup" || bad "the installer's signature does not verify"
  mkdir -p "$work/zip"
  unzip -q -o "dist/torv-$version-windows-x64.zip" -d "$work/zip"
  for f in torv.exe torv.com; do
    verify "$work/zip/torv-$version/$f" || bad "$f's signature does not verify"
  done
  ! verify "$build/bin/torv.exe" || bad "an unsigned torv.exe passed the verification"
  part "signed: the installer, torv.exe, torv.com (osslsigncode verify)"

  # -- upgrade over a lower version with files of its own ------------------------
  # Made from the same script, from this version's files and two more.
  local old=$work/old/torv-0.9.0
  mkdir -p "$work/old"
  cp -r "$work/zip/torv-$version" "$old"
  echo "only in 0.9.0" > "$old/old-only.txt"
  mkdir -p "$old/old-docs"
  echo "only in 0.9.0" > "$old/old-docs/readme.txt"
  bash scripts/windows-file-lists.sh "$old" "$work/old/files.nsh" "$work/old/unfiles.nsh"
  makensis -V1 -INPUTCHARSET UTF8 -DVERSION=0.9.0 "-DOUTFILE=$work/old/torv-0.9.0-setup.exe" \
    "-DFILES=$work/old/files.nsh" "-DUNFILES=$work/old/unfiles.nsh" -DSIZE_KB=1 packaging/windows/torv.nsi \
    >"$work/old/makensis.log" 2>&1 || { bad "no installer of 0.9.0"; cat "$work/old/makensis.log" >&2; return 1; }
  test_user_prepare "$work"
  $WINE_RUN timeout 120 wine "$work/old/torv-0.9.0-setup.exe" /S "/D=$windir" </dev/null >/dev/null 2>&1 || bad "0.9.0 did not install"
  [ -f "$dir/old-only.txt" ] && [ -f "$dir/old-docs/readme.txt" ] || bad "0.9.0 did not install its own files"
  reg_value() { $WINE_RUN wine reg query "$key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v {$1 = ""; $2 = ""; sub(/^ +/, ""); print}'; }
  [ "$(reg_value DisplayVersion)" = 0.9.0 ] || bad "0.9.0's uninstall entry: $(reg_value DisplayVersion)"
  $WINE_RUN timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1 || bad "$version did not install over 0.9.0"
  # (into 0.9.0's folder: the folder already installed to is the default)
  [ ! -e "$dir/old-only.txt" ] || bad "0.9.0's old-only.txt is left"
  [ ! -e "$dir/old-docs" ] || bad "0.9.0's old-docs folder is left"
  for f in torv.exe torv.com platforms/qwindows.dll uninstall.exe; do [ -f "$dir/$f" ] || bad "no $f after the upgrade"; done
  [ "$(reg_value DisplayVersion)" = "$version" ] || bad "uninstall entry version $(reg_value DisplayVersion), not $version"
  [ "$(reg_value Publisher)" = "torv project" ] || bad "publisher '$(reg_value Publisher)'"
  verify "$dir/uninstall.exe" || bad "the installed uninstaller's signature does not verify"
  part "upgrade from 0.9.0: its own files gone, $version with its publisher in place"

  # -- a running program ------------------------------------------------------------
  # The program is up once it has said that the port asked for is not listed
  # (it says so after making its window; the windows plugin it ships with
  # works on wine's null display driver). It is ended by its process id.
  start_installed() {
    rm -f "$work/running.err" "$work/running.pid"
    # Its own process id, written before it becomes wine (the test user's
    # command runs in a subshell of its own).
    $WINE_RUN sh -c 'echo $$ >"$0"; exec env -u WINEQT_QPA_PLATFORM -u WINEQT_QPA_FONTDIR wine "$1" --port NOPORT' \
      "$work/running.pid" "$windir\\torv.exe" </dev/null >/dev/null 2>"$work/running.err" &
    starter=$!
    local t=0
    until grep -q "NOPORT" "$work/running.err" 2>/dev/null || [ $t -ge 150 ]; do sleep 0.2; t=$((t + 1)); done
    running=$(cat "$work/running.pid" 2>/dev/null || true)
    grep -q "NOPORT" "$work/running.err" 2>/dev/null && [ -n "$running" ]
  }
  stop_installed() {
    [ -n "$running" ] || return 0
    kill "$running" 2>/dev/null || true
    local t=0
    while kill -0 "$running" 2>/dev/null && [ $t -lt 50 ]; do sleep 0.2; t=$((t + 1)); done
    kill -9 "$running" 2>/dev/null || true
    t=0
    while kill -0 "$running" 2>/dev/null && [ $t -lt 50 ]; do sleep 0.2; t=$((t + 1)); done
    wait "$starter" 2>/dev/null || true
  }
  local running="" starter="" sum
  sum=$(sha256sum "$dir/torv.exe" | cut -d' ' -f1)
  if ! start_installed; then
    bad "the installed program did not come up: $(cat "$work/running.err" 2>/dev/null)"
    stop_installed
    return 1
  fi
  if $WINE_RUN timeout 120 wine "$setup" /S </dev/null >/dev/null 2>&1; then
    bad "the installer went ahead while torv.exe was running"
  fi
  # Run in place (_?=) the uninstaller waits and gives its own status.
  if $WINE_RUN timeout 120 wine "$windir\\uninstall.exe" /S "_?=$windir" </dev/null >/dev/null 2>&1; then
    bad "the uninstaller went ahead while torv.exe was running"
  fi
  stop_installed
  [ "$(sha256sum "$dir/torv.exe" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] || bad "torv.exe was changed while it ran"
  [ -f "$dir/Qt6Core.dll" ] && [ -n "$(reg_value DisplayVersion)" ] || bad "the installation was touched while it ran"
  part "with torv.exe running: installer and uninstaller refused, nothing changed"

  # -- uninstall, then an old Windows ------------------------------------------------
  $WINE_RUN timeout 120 wine "$windir\\uninstall.exe" /S "_?=$windir" </dev/null >/dev/null 2>&1 ||
    bad "the uninstaller failed"
  rm -f "$dir/uninstall.exe"  # run in place, it cannot remove itself
  rmdir "$dir" 2>/dev/null || true
  [ ! -e "$dir" ] || bad "left behind: $(cd "$dir" && find . | tr '\n' ' ')"
  local oldwin=$work/oldwin-setup.exe
  cp "$setup" "$oldwin"
  test_user_prepare "$work"
  $WINE_RUN wine reg add 'HKCU\Software\Wine\AppDefaults\oldwin-setup.exe' /v Version /d win7 /f </dev/null >/dev/null 2>&1
  local rc=0
  $WINE_RUN timeout 120 wine "$oldwin" /S "/D=$windir" </dev/null >/dev/null 2>&1 || rc=$?
  $WINE_RUN wine reg delete 'HKCU\Software\Wine\AppDefaults\oldwin-setup.exe' /f </dev/null >/dev/null 2>&1 || true
  [ "$rc" != 0 ] || bad "the installer went ahead on Windows 7"
  [ ! -e "$dir" ] || bad "the installer put files in place on Windows 7"
  ! $WINE_RUN wine reg query "$key" </dev/null >/dev/null 2>&1 || bad "the installer wrote its uninstall entry on Windows 7"
  part "on Windows 7 (as wine was told): refused with status $rc, nothing installed"
  [ "$fail" = 0 ] && say "passed"
  return "$fail"
}
