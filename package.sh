#!/usr/bin/env bash
# Builds the Release updater and its Debian package, build/package/flashmere_<version>_<arch>.deb.
# Install it with `sudo apt-get install ./build/package/flashmere_*.deb`.
#
#   ./package.sh --windows   # build/windows: flashmere.exe, flashmere-virtual-pedal.exe
#                            # and the installer flashmere-<version>-setup.exe
set -euo pipefail
cd "$(dirname "$0")"

[ "${1:-}" != --windows ] || exec ./scripts/windows-build.sh

./scripts/install-deps.sh

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
# The whole tree, in parallel: cpack builds everything before it packages.
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
cpack -G DEB
