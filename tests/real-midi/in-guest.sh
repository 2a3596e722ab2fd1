#!/usr/bin/env bash
# Runs the given cases of a cases script one after the other inside the
# guest, under one X server, and leaves each one's output and exit code in
# OUT/CASE.log and OUT/CASE.result for the tests that report them.
# Usage: in-guest.sh OUT CASES_SCRIPT CASE...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
cases=$2
shift 2

source "$here/../../scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb || exit 1

for case in "$@"; do
    started=$(date +%s%3N)
    bash "$cases" "$case" >"$out/$case.log" 2>&1
    echo $? >"$out/$case.result"
    # Also in the case's own report, which shows what each case costs the boot.
    echo "$case: exit $(cat "$out/$case.result") after $(( $(date +%s%3N) - started )) ms" | tee -a "$out/$case.log"
done
