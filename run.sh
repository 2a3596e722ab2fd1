#!/usr/bin/env bash
# Builds the updater (incrementally) and starts it with the given arguments.
#   ./run.sh [--autoupdate]                   the updater, on the system's MIDI ports
#   ./run.sh --virtual-pedal [--autoupdate]   the same updater on a virtual pedal, the two
#                                             switches in either order
#                                             (configured by VIRTUAL_PEDAL, see tools/virtual-pedal)
# Any other argument is the updater's own (--help, --version).
set -euo pipefail
cd "$(dirname "$0")"

# Before the build, which takes minutes the first time.
if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run it under a virtual one instead, e.g. 'xvfb-run -a ./run.sh${*:+ $*}'." >&2
    exit 1
fi

program=flashmere
path=src/flashmere
arguments=()
for argument in "$@"; do
    if [ "$argument" = "--virtual-pedal" ]; then
        program=flashmere-virtual-pedal
        path=tools/virtual-pedal-app/flashmere-virtual-pedal
    else
        arguments+=("$argument")
    fi
done

./scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "$program"

exec "$build/$path" "${arguments[@]}"
