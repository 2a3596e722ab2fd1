#!/usr/bin/env bash
# Builds the updater (incrementally) and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target flashmere

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run it under a virtual one instead, e.g. 'xvfb-run ./run.sh $*'." >&2
    exit 1
fi

exec "$build/src/flashmere" "$@"
