#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, in build/fuzz) and runs
# each for SECONDS, two at a time, from the committed seed corpus. Prints the
# executions and findings of each target. A finding's input is kept in
# tests/fuzz/regressions/<target>/, where the test suite replays it, and the
# script fails.
#
#   ./fuzz.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")"

seconds=${1:?usage: ./fuzz.sh SECONDS}
targets=(midi-input svn-reply image-check)
build=build/fuzz

./scripts/install-deps.sh --tests clang libclang-rt-14-dev

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DFLASHMERE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]/#/flashmere-fuzz-}"

# fuzz TARGET: one session; what it found goes to its findings folder. New
# inputs go to a corpus in the build folder, so the committed seeds stay few.
# The inputs of past findings run first, with the seeds: one that fails again
# is found at once.
fuzz() {
    local work=$build/fuzzing/$1
    local corpora=("$work/corpus" "tests/fuzz/corpus/$1")
    [ ! -d "tests/fuzz/regressions/$1" ] || corpora+=("tests/fuzz/regressions/$1")
    rm -rf "$work/findings"
    mkdir -p "$work/corpus" "$work/findings"
    "$build/tests/fuzz/flashmere-fuzz-$1" "${corpora[@]}" \
        -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/findings/" >"$work/log" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge 2 ]; then wait -n; running=$((running - 1)); fi
    echo "fuzzing $target for $seconds s"
    fuzz "$target" &
    running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
    work=$build/fuzzing/$target
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
    findings=("$work"/findings/*)
    [ -e "${findings[0]}" ] || findings=()
    echo "$target: ${executions:-no} executions, ${#findings[@]} findings"
    [ -n "$executions" ] || { status=1; tail -n3 "$work/log"; }
    if [ ${#findings[@]} -gt 0 ]; then
        status=1
        mkdir -p "tests/fuzz/regressions/$target"
        cp "${findings[@]}" "tests/fuzz/regressions/$target/"
        grep -m1 -E "ERROR|fuzz target:|runtime error" "$work/log" || true
        echo "  kept in tests/fuzz/regressions/$target/; the whole log: $work/log"
    fi
done
exit $status
