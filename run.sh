#!/usr/bin/env bash
# Builds the updater (incrementally) and starts it with the given arguments.
#   ./run.sh [--autoupdate]                   the updater, on the system's MIDI ports
#   ./run.sh --virtual-pedal [--autoupdate]   the same updater on a virtual pedal
#                                             (configured by VIRTUAL_PEDAL, see tools/virtual-pedal)
set -euo pipefail
cd "$(dirname "$0")"

# Before the build, which takes minutes the first time.
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run it under a virtual one instead, e.g. 'xvfb-run -a ./run.sh${*:+ $*}'." >&2
    exit 1
fi

program=flashmere
path=src/flashmere
if [ "${1:-}" = "--virtual-pedal" ]; then
    shift
    program=flashmere-virtual-pedal
    path=tools/virtual-pedal-app/flashmere-virtual-pedal
fi

./scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "$program"

exec "$build/$path" "$@"
