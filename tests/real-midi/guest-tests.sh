#!/usr/bin/env bash
# guest.sh itself: the command's output, exit code and files come back, and a
# guest that outlives its time limit is stopped with a message and exit 125.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

output=$(GREETING=hello "$here/guest.sh" sh -c 'echo "$GREETING from $(uname -r) in $PWD"; echo written >file; exit 7' 2>&1)
code=$?
echo "$output"
[ "$code" = 7 ] || fail "exit code $code, expected 7"
grep -qx "hello from .* in $work" <<<"$output" || fail "not the command's output, environment or folder"
[ "$(cat file 2>/dev/null)" = written ] || fail "the file written in the guest is not in the shared folder"

started=$(date +%s)
output=$(GUEST_TIMEOUT=3 "$here/guest.sh" sleep 600 2>&1)
code=$?
echo "$output"
[ "$code" = 125 ] || fail "exit code $code after the time limit, expected 125"
grep -q "guest: stopped after 3 s" <<<"$output" || fail "no message about the time limit"
[ $(( $(date +%s) - started )) -lt 60 ] || fail "the time limit did not stop the guest"

exit "$failed"
