#!/usr/bin/env bash
# Signing with a throwaway certificate, made here by a throwaway certificate
# authority: flashmere.exe, the installer and the uninstaller that it installs
# verify against that authority, with the certificate given as PEM with its
# key and as a password-protected PKCS#12 file; the unsigned build's files do
# not verify. Expects WINEPREFIX, PROGRAM (the unsigned flashmere.exe), SETUP,
# MAKE_SETUP and SIGN (scripts/sign.sh) in the environment.
set -euo pipefail

fail() { echo "FAIL: signing: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset SOURCE_DATE_EPOCH FLASHMERE_SIGN_TIMESTAMP

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throwaway test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Throwaway code signer" -keyout signer.key -out signer.csr 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile signer.ext \
    -out signer.pem 2>/dev/null
password=throwaway-$RANDOM
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout "pass:$password" -out signer.p12

# verify FILE: signed by the throwaway authority's signer.
verify() {
    osslsigncode verify -CAfile ca.pem -in "$1" >verify.txt 2>&1 \
        || fail "$1 does not verify: $(tail -n 5 verify.txt)"
    grep -q "Throwaway code signer" verify.txt || fail "$1 is not signed by the throwaway signer"
}

for file in "$PROGRAM" "$SETUP"; do
    ! osslsigncode verify -CAfile ca.pem -in "$file" >/dev/null 2>&1 || fail "the unsigned build's $file verifies"
done

# Each form of certificate: FORM CERT KEY PASSWORD.
while read -r form cert key pass; do
    [ "$key" != - ] || key=""
    [ "$pass" != - ] || pass=""
    dir=$PWD/$form
    mkdir "$dir"
    cp "$PROGRAM" "$dir/flashmere.exe"
    export FLASHMERE_SIGN_CERT=$PWD/$cert FLASHMERE_SIGN_KEY=${key:+$PWD/$key} FLASHMERE_SIGN_PASSWORD=$pass
    "$SIGN" "$dir/flashmere.exe" >"$dir/sign.txt" 2>&1 || { cat "$dir/sign.txt"; fail "$form: sign.sh failed"; }
    "$MAKE_SETUP" "$dir/flashmere.exe" "$dir/setup.exe" >"$dir/makensis.txt" 2>&1 \
        || { cat "$dir/makensis.txt"; fail "$form: makensis made no installer"; }
    ! grep -qF "$password" "$dir/sign.txt" "$dir/makensis.txt" || fail "$form: the password shows in the output"
    verify "$dir/flashmere.exe"
    verify "$dir/setup.exe"
    # The uninstaller is made inside the installer: install to see it.
    exit_code=0
    # Under Program Files, the only place it installs; /D= split at its space,
    # as NSIS takes it unquoted and Wine would quote it whole.
    timeout 300 wine "$dir/setup.exe" /S '/D=C:\Program' "Files\\signed-$form" || exit_code=$?
    [ "$exit_code" = 255 ] || fail "$form: the signed installer exited with $exit_code, not the updater's failure code"
    installed="$WINEPREFIX/drive_c/Program Files/signed-$form"
    cmp -s "$dir/flashmere.exe" "$installed/flashmere.exe" || fail "$form: the installer did not carry the signed program"
    verify "$installed/uninstall.exe"
    timeout 120 wine "$installed/uninstall.exe" /S
    echo "$form: flashmere.exe, setup.exe and uninstall.exe verify"
done <<ROWS
pem signer.pem signer.key -
pkcs12 signer.p12 - $password
ROWS
echo "PASS: signing"
