#!/usr/bin/env bash
# ./run.sh without a display says so and stops before it installs or builds
# anything (a first build takes minutes), naming all its arguments in the hint.
test_name=run-without-display
source "$(dirname "$0")/stand-ins.sh"

# Stand-ins that record being called.
for tool in cmake apt-get sudo dpkg-query; do
    stand_in "$tool" "echo $tool >>\"$work/called\"; exit 1"
done

status=0
env -u DISPLAY PATH="$work/bin:$PATH" "$root/run.sh" --virtual-pedal --autoupdate >"$work/out.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "exit $status, expected 1: $(cat "$work/out.txt")"
[ ! -e "$work/called" ] || fail "it ran $(sort -u "$work/called" | tr '\n' ' ')before it said that there is no display"
grep -qF "No display: run it under a virtual one instead, e.g. 'xvfb-run -a ./run.sh --virtual-pedal --autoupdate'." \
    "$work/out.txt" || fail "it said: $(cat "$work/out.txt")"
echo "PASS: run-without-display"
