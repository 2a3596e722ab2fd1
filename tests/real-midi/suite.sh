#!/usr/bin/env bash
# The real-MIDI cases share one guest boot: "run" boots it and runs them all,
# each by the script that holds the cases (cases.sh, or the Windows program's
# tests/windows/real-midi-cases.sh); "report" prints one case's output and
# fails as that case did.
#
#   suite.sh run OUT CASES_SCRIPT CASE...
#   suite.sh report OUT CASE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
out=$2
shift 2

case $mode in
run)
    # At most three guests at a time on this machine, from this test run or
    # another (the native cases' two and the Windows cases'): most of their
    # time is the program's pauses, but more would starve each other.
    slot=""
    deadline=$(( SECONDS + 1800 ))
    while :; do
        for k in 1 2 3; do
            exec 9>"/tmp/flashmere-real-midi-$k.lock"
            flock -n 9 && slot=$k && break
        done
        [ -z "$slot" ] || break
        [ "$SECONDS" -lt "$deadline" ] || { echo "other guests kept every place for 30 minutes" >&2; exit 1; }
        sleep 5
    done
    "$here/../../scripts/install-deps.sh" --guest
    mkdir -p "$out" && rm -f "$out"/*.log "$out"/*.result
    cd "$out"
    started=$(date +%s)
    status=0
    # All the cases in one boot take longer than guest.sh's default; the test itself allows 1800 s.
    GUEST_TIMEOUT=${GUEST_TIMEOUT:-1700} "$here/guest.sh" bash "$here/in-guest.sh" "$out" "$@" || status=$?
    echo "the guest ran for $(( $(date +%s) - started )) s"
    exit "$status"
    ;;
report)
    case=$1
    [ -f "$out/$case.result" ] || { echo "the guest did not run $case (see real-midi.guest)" >&2; exit 1; }
    cat "$out/$case.log"
    exit "$(cat "$out/$case.result")"
    ;;
esac
echo "usage: $0 run OUT CASES_SCRIPT CASE... | report OUT CASE" >&2
exit 2
