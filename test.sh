#!/usr/bin/env bash
# Builds the Debug configuration (JUCE's assertions and leak detector on) and
# runs the whole test suite under a private X server.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build=build/debug
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Window tests need a display; a private one keeps them off the user's desktop.
xvfb_log=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_log" 2>/dev/null &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$xvfb_log"' EXIT
for _ in $(seq 100); do [ -s "$xvfb_log" ] && break; sleep 0.1; done
[ -s "$xvfb_log" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$xvfb_log")"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
