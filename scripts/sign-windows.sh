#!/usr/bin/env bash
# Signs a Windows program file in place (Authenticode, SHA-256) with the
# certificate the environment names; does nothing when it names none.
#   TORV_SIGN_PKCS12     the certificate with its key, a PKCS#12 file (.pfx, .p12)
#   TORV_SIGN_PASSWORD   its password (may be empty); osslsigncode reads it
#                        from a private file, never from its command line
#   TORV_SIGN_TIMESTAMP  optional: the URL of an RFC 3161 time-stamp server
#                        (without one the signature ends with the certificate)
#   bash scripts/sign-windows.sh FILE
set -euo pipefail
file=$1
[ -n "${TORV_SIGN_PKCS12:-}" ] || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 700 "$tmp"
printf '%s' "${TORV_SIGN_PASSWORD:-}" > "$tmp/pass"
args=(sign -pkcs12 "$TORV_SIGN_PKCS12" -readpass "$tmp/pass" -h sha256 -n "ТОРВ-И (MODBUS-RTU)")
[ -z "${TORV_SIGN_TIMESTAMP:-}" ] || args+=(-ts "$TORV_SIGN_TIMESTAMP")
osslsigncode "${args[@]}" -in "$file" -out "$tmp/signed" >/dev/null
# Written over, not moved: the file keeps its own name, owner and mode.
cat "$tmp/signed" > "$file"
echo "signed: $file"
