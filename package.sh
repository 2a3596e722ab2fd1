#!/usr/bin/env bash
# Builds the Release updater and its Debian package, build/package/flashmere_<version>_<arch>.deb.
# Install it with `sudo apt-get install ./build/package/flashmere_*.deb`.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
# The whole tree, in parallel: cpack builds everything before it packages.
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
cpack -G DEB
