#!/usr/bin/env bash
# Builds the Debug configuration (JUCE's assertions and leak detector on) and
# runs the whole test suite under a private X server; then the Windows build's
# tests under Wine (CTest label windows).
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

./scripts/install-deps.sh "${runtimes[@]}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug "-DFLASHMERE_SANITIZER=$sanitizer" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# The Windows build (build/windows), cross-compiled with this build's image
# embedder; its tests run under Wine. Not in the sanitizer runs.
windows_build=""
if [ "$mode" = debug ]; then
    ./scripts/windows-build.sh "$build"
    windows_build=$PWD/build/windows
fi

# Window tests need a display; a private one keeps them off the user's desktop.
source scripts/xvfb.sh
trap stop_xvfb EXIT
start_xvfb

# Both suites run, whatever the first's outcome; either one's failure fails the run.
status=0
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@" || status=$?

if [ -n "$windows_build" ]; then
    cd "$windows_build"
    ctest --output-on-failure --parallel "$(nproc)" -L windows "$@" || status=$?
fi
exit $status
