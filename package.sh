#!/usr/bin/env bash
# Builds the Release updater and its Debian package, build/package/flashmere_<version>_<arch>.deb,
# with its checksum in build/package/SHA256SUMS.
# Install it with `sudo apt-get install ./build/package/flashmere_*.deb`.
#
#   ./package.sh --windows   # build/windows: flashmere.exe, flashmere-virtual-pedal.exe,
#                            # the installer flashmere-<version>-setup.exe and SHA256SUMS;
#                            # signed when FLASHMERE_SIGN_CERT names a certificate (scripts/sign.sh)
#
# Two builds of one commit give the same bytes: every time that a file
# records is the last commit's (SOURCE_DATE_EPOCH, unless it is set already).
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

[ "${1:-}" != --windows ] || exec ./scripts/windows-build.sh

./scripts/install-deps.sh --package

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
# The whole tree, in parallel: cpack builds everything before it packages.
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
cpack -G DEB | tee cpack.txt
deb=$(sed -n 's:^CPack\: - package\: .*/\([^/]*\.deb\) generated\.$:\1:p' cpack.txt)
[ -n "$deb" ] || { echo "package.sh: cpack named no package" >&2; exit 1; }
sha256sum "$deb" >SHA256SUMS
echo "$PWD/SHA256SUMS"
