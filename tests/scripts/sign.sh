#!/usr/bin/env bash
# scripts/sign.sh with a certificate that is named but cannot be used: it
# fails, says which file and why, and leaves the program as it was, never
# unsigned under a build that looks signed. (tests/windows/signing.sh signs for
# real, under the Windows build.)
set -euo pipefail

fail() { echo "FAIL: sign: $*" >&2; exit 1; }

sign=$(cd "$(dirname "$0")/../.." && pwd)/scripts/sign.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Signing never starts, so neither the certificate nor the program need be real.
printf -- '-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n' >signer.pem
mkdir a-folder
printf 'MZ' >program.exe
cp program.exe original.exe

# Each row: the certificate, its key (- for none) and the file that the failure must name.
while read -r cert key named; do
    [ "$key" != - ] || key=""
    code=0
    FLASHMERE_SIGN_CERT=$PWD/$cert FLASHMERE_SIGN_KEY=${key:+$PWD/$key} "$sign" program.exe >out.txt 2>&1 || code=$?
    [ "$code" != 0 ] || fail "$cert, key ${key:--}: exit 0"
    grep -qF "$PWD/$named, which is missing or unreadable" out.txt || { cat out.txt; fail "$cert: no clear reason"; }
    cmp -s program.exe original.exe || fail "$cert: the program changed"
    [ ! -e program.exe.signed ] || fail "$cert: a half-signed file was left"
done <<'ROWS'
gone.p12 - gone.p12
a-folder - a-folder
signer.pem gone.key gone.key
ROWS
echo "PASS: sign"
