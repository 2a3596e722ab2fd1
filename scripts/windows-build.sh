#!/usr/bin/env bash
# Cross-builds the Windows x64 updater with MinGW-w64 (Release, in
# build/windows): flashmere.exe, flashmere-virtual-pedal.exe, the installer
# flashmere-<version>-setup.exe, SHA256SUMS of these three, and the test
# executables that run under Wine. flashmere.exe, the installer and its
# uninstaller are signed when FLASHMERE_SIGN_CERT names a certificate (see
# scripts/sign.sh).
#
#   scripts/windows-build.sh [HOST_BUILD]
#
# The build runs the image embedder, so a native one is built first: in
# HOST_BUILD, a configured native build folder (./test.sh passes its own), or
# else in build/windows-host.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --windows

if [ -z "${FLASHMERE_SIGN_CERT:-}" ]; then
    echo "No signing certificate (FLASHMERE_SIGN_CERT): the Windows programs and installer are unsigned."
fi

host=${1:-build/windows-host}
if [ -z "${1:-}" ]; then
    cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$host" --target flashmere-embed-image --parallel "$(nproc)"
host=$(cd "$host" && pwd)
# The native pedal that the Windows program meets on real MIDI in the tests'
# guest, where the native build has it (it needs libasound).
alsa_pedal=""
targets=$(cmake --build "$host" --target help)
if grep -q ' flashmere-alsa-pedal$' <<<"$targets"; then
    cmake --build "$host" --target flashmere-alsa-pedal --parallel "$(nproc)"
    alsa_pedal=$host/tools/alsa-pedal/flashmere-alsa-pedal
fi

# Made once; a fresh checkout or a changed recipe makes them again.
./scripts/windows-libs.sh build/windows-libs

# JUCE is sources and CMake code, packaged for the build machine: a Windows
# target does not look in its multiarch folder by itself.
juce_config=$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig.cmake$')

build=build/windows
# The toolchain is read when the folder is first configured, and only then.
toolchain=()
[ -f "$build/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
    -DJUCE_DIR="$(dirname "$juce_config")" \
    -DFLASHMERE_WINDOWS_LIBS="$PWD/build/windows-libs" \
    -DFLASHMERE_HOST_EMBED_IMAGE="$host/tools/image/flashmere-embed-image" \
    -DFLASHMERE_HOST_ALSA_PEDAL="$alsa_pedal" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Checksums beside the files, in the form that `sha256sum -c` reads there.
setup=$(sed -n 's/^FLASHMERE_WINDOWS_SETUP:INTERNAL=//p' "$build/CMakeCache.txt")
(cd "$build" && sha256sum src/flashmere.exe tools/virtual-pedal-app/flashmere-virtual-pedal.exe \
    "$(basename "$setup")" >SHA256SUMS)
