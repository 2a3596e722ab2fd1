#!/usr/bin/env bash
# Signs Windows executables in place (Authenticode, osslsigncode) with the
# certificate that the environment names; without one it does nothing, and
# the build says once that its files are unsigned. A certificate named but
# missing or unreadable fails it, and signs nothing: unsigned files must never
# pass for signed ones. (The build names the one that it was configured with.)
#
#   scripts/sign.sh FILE...
#
#   FLASHMERE_SIGN_CERT       the certificate: PEM (with its chain, and FLASHMERE_SIGN_KEY)
#                             or PKCS#12 (.p12/.pfx, key included)
#   FLASHMERE_SIGN_KEY        the private key in PEM, for a PEM certificate
#   FLASHMERE_SIGN_PASSWORD   the password of the key or of the PKCS#12 file, if any
#   FLASHMERE_SIGN_TIMESTAMP  an RFC 3161 time-stamping server's URL, if any
#
# The key and its password stay out of the command line and the output.
set -euo pipefail

[ -n "${FLASHMERE_SIGN_CERT:-}" ] || exit 0

# readable VARIABLE FILE...: the file that VARIABLE names can be read; if not, no FILE is signed.
readable() {
    local named=${!1}
    [ -f "$named" ] && [ -r "$named" ] && return 0
    echo "sign.sh: $1 names $named, which is missing or unreadable: ${*:2} not signed" >&2
    exit 1
}

readable FLASHMERE_SIGN_CERT "$@"
if grep -q -- '-----BEGIN' "$FLASHMERE_SIGN_CERT"; then
    [ -n "${FLASHMERE_SIGN_KEY:-}" ] || { echo "sign.sh: FLASHMERE_SIGN_CERT is PEM: FLASHMERE_SIGN_KEY must name its key" >&2; exit 1; }
    readable FLASHMERE_SIGN_KEY "$@"
    identity=(-certs "$FLASHMERE_SIGN_CERT" -key "$FLASHMERE_SIGN_KEY")
else
    identity=(-pkcs12 "$FLASHMERE_SIGN_CERT")
fi
# A time-stamp keeps the signature valid after the certificate expires; without
# one the signing time is the sources' time, so that a signature made again is
# the same bytes.
if [ -n "${FLASHMERE_SIGN_TIMESTAMP:-}" ]; then
    when=(-ts "$FLASHMERE_SIGN_TIMESTAMP")
else
    when=(-time "${SOURCE_DATE_EPOCH:-$(date +%s)}")
fi

for file in "$@"; do
    signed="$file.signed"
    rm -f "$signed"
    # The password through a pipe: a command line shows to every user of the
    # machine. Debian's osslsigncode reads it from a file only, so the pipe is
    # named by its path.
    password=()
    [ -z "${FLASHMERE_SIGN_PASSWORD:-}" ] || password=(-readpass /dev/stdin)
    # osslsigncode reports on standard output: kept for a failure only.
    if ! output=$(printf '%s' "${FLASHMERE_SIGN_PASSWORD:-}" |
                  osslsigncode sign "${identity[@]}" "${password[@]}" -h sha256 "${when[@]}" \
                      -in "$file" -out "$signed" 2>&1); then
        echo "sign.sh: $file was not signed: $output" >&2
        rm -f "$signed"
        exit 1
    fi
    mv "$signed" "$file"
done
