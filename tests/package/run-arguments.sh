#!/usr/bin/env bash
# ./run.sh picks the program by --virtual-pedal wherever it stands and gives
# the program every other argument, in order. Run on a copy of the script
# whose install, build and programs are stand-ins that say what ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: run-arguments: $*" >&2; exit 1; }

mkdir -p "$work/tree/scripts" "$work/bin" "$work/tree/build/release/src" \
         "$work/tree/build/release/tools/virtual-pedal-app"
cp "$root/run.sh" "$work/tree/"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
for program in src/flashmere tools/virtual-pedal-app/flashmere-virtual-pedal; do
    printf '#!/bin/sh\necho "%s" "$@"\n' "${program##*/}" >"$work/tree/build/release/$program"
    chmod +x "$work/tree/build/release/$program"
done
chmod +x "$work/tree/scripts/install-deps.sh" "$work/bin/cmake"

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
