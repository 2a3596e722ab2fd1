#!/usr/bin/env bash
# Builds the Debug configuration (JUCE's assertions and leak detector on) and
# runs the whole test suite under a private X server; beside it, builds the
# Windows program and runs its tests under Wine (CTest label windows). Prints
# the time of each leg at the end.
#
#   ./test.sh [--asan | --tsan] [ctest arguments...]
#
# --asan: the same under AddressSanitizer and UndefinedBehaviorSanitizer;
# --tsan: under ThreadSanitizer. Each builds in a folder of its own, JUCE
# included, and any report of the sanitizer fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")"

mode=debug
case "${1:-}" in
    --asan) mode=asan; shift ;;
    --tsan) mode=tsan; shift ;;
esac

# The build folder and the runtime's options; the flags are cmake/Sanitizers.cmake's.
build=build/$mode
sanitizer=""
runtimes=()
suppressions=$PWD/tests/sanitizers
case $mode in
    asan)
        sanitizer=address
        runtimes=(libasan8 libubsan1)
        export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1"
        export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
        # Only our code and JUCE's are instrumented for undefined behaviour, so
        # nothing may be suppressed there.
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        ;;
    tsan)
        sanitizer=thread
        runtimes=(libtsan2)
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
        ;;
esac

# Each leg's wall time, printed at the end.
legs=()
started=$SECONDS
leg_started=$SECONDS
leg_done() { legs+=("$(printf '%-32s %5d s' "$1" $(( SECONDS - leg_started )))"); leg_started=$SECONDS; }

./scripts/install-deps.sh "${runtimes[@]}"
leg_done "dependencies"

# What the Windows leg and the guest need is installed while this build
# compiles, and all of it before the legs run side by side (two installs at
# once would fail).
more_deps=""
if [ "$mode" = debug ]; then
    ./scripts/install-deps.sh --windows --guest &
    more_deps=$!
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug "-DFLASHMERE_SANITIZER=$sanitizer" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
[ -z "$more_deps" ] || wait "$more_deps"
leg_done "build (and the other packages)"

# Window tests need a display; a private one keeps them off the user's desktop.
source scripts/xvfb.sh
trap stop_xvfb EXIT
start_xvfb

# Most tests wait (real pauses, emulated guests) rather than compute, so more
# run at once than there are processors.
parallel=$(( 2 * $(nproc) ))

# The Windows leg, beside this build's tests: the Windows build
# (build/windows, cross-compiled with this build's image embedder) at a lower
# priority than the tests, then its tests under Wine. Its lines are marked.
# Not in the sanitizer runs.
windows_leg() {
    local from=$SECONDS status=0
    nice -n 10 ./scripts/windows-build.sh "$build" || status=$?
    echo "windows build: $(( SECONDS - from ))" >>"$windows_times"
    # An X server of its own: its cases find windows by title, and this
    # build's window tests open windows of the same title meanwhile.
    if [ "$status" = 0 ] && start_xvfb; then
        from=$SECONDS
        (cd build/windows && ctest --output-on-failure --parallel "$parallel" -L windows "$@") || status=$?
        echo "windows tests: $(( SECONDS - from ))" >>"$windows_times"
        stop_xvfb
    else
        status=1
    fi
    echo "status: $status" >>"$windows_times"
}
windows_times=$(mktemp)
windows_pid=""
if [ "$mode" = debug ]; then
    windows_leg "$@" 2>&1 | sed -u 's/^/[windows] /' &
    windows_pid=$!
fi

# Both legs run to the end, whatever the other's outcome; either one's failure fails the run.
status=0
(cd "$build" && ctest --output-on-failure --parallel "$parallel" "$@") || status=$?
leg_done "tests ($mode)"

if [ -n "$windows_pid" ]; then
    wait "$windows_pid" || true
    while read -r line; do
        case $line in
            status:*) [ "${line#status: }" = 0 ] || status=1 ;;
            *) legs+=("$(printf '%-32s %5d s' "${line%%:*}" "${line##*: }")") ;;
        esac
    done <"$windows_times"
    grep -q '^status:' "$windows_times" || status=1
fi
rm -f "$windows_times"

echo
echo "time of each leg (the Windows leg runs beside the tests):"
printf '  %s\n' "${legs[@]}"
printf '  %-32s %5d s\n' "whole run" $(( SECONDS - started ))
exit $status
