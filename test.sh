#!/usr/bin/env bash
# Builds the Debug configuration (JUCE's assertions and leak detector on) and
# the Windows program, and runs the whole test suite under a private X server,
# the Windows program's tests under Wine (CTest label windows) beside it.
# Prints the time of each leg at the end.
#
#   ./test.sh [--asan | --tsan | --fast] [ctest arguments...]
#
# --asan: the same under AddressSanitizer and UndefinedBehaviorSanitizer;
# --tsan: under ThreadSanitizer. Each builds in a folder of its own, JUCE
# included, and any report of the sanitizer fails the test that caused it;
# neither builds the Windows program. --fast: for daily work, the Debug
# suite without the Windows program and the real-MIDI guests (CTest label
# real-midi), a few minutes.
set -euo pipefail
cd "$(dirname "$0")"

mode=debug
fast=0
case "${1:-}" in
    --asan) mode=asan; shift ;;
    --tsan) mode=tsan; shift ;;
    --fast) fast=1; shift ;;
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

./scripts/install-deps.sh --tests "${runtimes[@]}"
leg_done "dependencies"

# The Windows leg and the real-MIDI guest: in the whole suite only.
whole=""
[ "$mode" != debug ] || [ "$fast" = 1 ] || whole=1

# What the Windows build and the guest need is installed while this build
# compiles (two installs at once would fail), and the guest's kernel is
# unpacked while the Windows one compiles.
packages=""
[ -z "$whole" ] || { ./scripts/install-deps.sh --windows --guest & packages=$!; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug "-DFLASHMERE_SANITIZER=$sanitizer" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
leg_done "build"

kernel=""
if [ -n "$whole" ]; then
    wait "$packages"
    leg_done "packages, beyond the build"
    tests/real-midi/guest.sh --prepare &
    kernel=$!
    # Cross-compiled with this build's image embedder, into build/windows.
    ./scripts/windows-build.sh "$build"
    wait "$kernel" || echo "the guest's kernel is not ready: the real-MIDI tests will say why"
    leg_done "windows build"
fi

# The program's cases need a display; a private one keeps them off the user's
# desktop. (The window suites start one for each test: scripts/own-display.sh.)
source scripts/xvfb.sh
trap stop_xvfb EXIT
start_xvfb

# Most tests wait (real pauses, emulated guests) rather than compute, so more
# run at once than there are processors.
parallel=$(( 2 * $(nproc) ))

# The Windows program's tests under Wine, beside this build's, under an X
# server of their own: its cases find windows by title, and this build's
# window tests open windows of the same title meanwhile. Its lines are marked.
windows_times=$(mktemp)
windows_tests() {
    local from=$SECONDS status=0
    if start_xvfb; then
        (cd build/windows && ctest --output-on-failure --parallel "$parallel" -L windows "$@") || status=$?
        stop_xvfb
    else
        status=1
    fi
    echo "windows tests: $(( SECONDS - from ))" >>"$windows_times"
    echo "status: $status" >>"$windows_times"
}
windows_pid=""
if [ -n "$whole" ]; then
    windows_tests "$@" 2>&1 | sed -u 's/^/[windows] /' &
    windows_pid=$!
fi

# Both legs run to the end, whatever the other's outcome; either one's failure fails the run.
status=0
skip=()
[ "$fast" = 0 ] || skip=(-LE real-midi)
(cd "$build" && ctest --output-on-failure --parallel "$parallel" "${skip[@]}" "$@") || status=$?
leg_done "tests ($mode${skip:+, fast})"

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
echo "time of each leg (the Windows tests run beside the others):"
printf '  %s\n' "${legs[@]}"
printf '  %-32s %5d s\n' "whole run" $(( SECONDS - started ))
exit $status
