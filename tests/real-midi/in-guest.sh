#!/usr/bin/env bash
# Runs the given cases one after the other inside the guest, under one X
# server, and leaves each one's output and exit code in OUT/CASE.log and
# OUT/CASE.result for the tests that report them.
# Usage: in-guest.sh OUT CASE...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift

source "$here/../../scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb || exit 1

for case in "$@"; do
    started=$(date +%s%3N)
    bash "$here/cases.sh" "$case" >"$out/$case.log" 2>&1
    echo $? >"$out/$case.result"
    echo "$case: exit $(cat "$out/$case.result") after $(( $(date +%s%3N) - started )) ms"
done
