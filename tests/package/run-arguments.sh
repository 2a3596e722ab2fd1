#!/usr/bin/env bash
# ./run.sh picks the program by --virtual-pedal wherever it stands and gives
# the program every other argument, in order. Run on a copy of the script
# whose install, build and programs are stand-ins that say what ran.
test_name=run-arguments
source "$(dirname "$0")/stand-ins.sh"

mkdir -p "$work/tree/scripts" "$work/tree/build/release/src" "$work/tree/build/release/tools/virtual-pedal-app"
cp "$root/run.sh" "$work/tree/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
stand_in cmake "exit 0"
for program in src/flashmere tools/virtual-pedal-app/flashmere-virtual-pedal; do
    printf '#!/bin/sh\necho "%s" "$@"\n' "${program##*/}" >"$work/tree/build/release/$program"
    chmod +x "$work/tree/build/release/$program"
done
chmod +x "$work/tree/scripts/install-deps.sh"

# ARGUMENTS|EXPECTED: the program that started, and its arguments.
while IFS='|' read -r arguments expected; do
    # shellcheck disable=SC2086  # the words of the table's column
    said=$(DISPLAY=:0 PATH="$work/bin:$PATH" "$work/tree/run.sh" $arguments)
    [ "$said" = "$expected" ] || fail "[$arguments] started [$said], not [$expected]"
done <<'CASES'
|flashmere
--autoupdate|flashmere --autoupdate
--virtual-pedal|flashmere-virtual-pedal
--virtual-pedal --autoupdate|flashmere-virtual-pedal --autoupdate
--autoupdate --virtual-pedal|flashmere-virtual-pedal --autoupdate
--version|flashmere --version
--help --virtual-pedal|flashmere-virtual-pedal --help
CASES
echo "PASS: run-arguments"
