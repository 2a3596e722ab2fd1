#!/usr/bin/env bash
# Builds the current commit twice from clean clones, in folders with different
# absolute paths and without ccache, with ./package.sh and
# ./package.sh --windows, and compares the release files byte for byte: the
# Debian package, flashmere.exe and the installer (unsigned: signatures are
# the signer's). Where they differ it writes diffoscope's report beside them
# and exits with 1. Two Release builds for each system: about an hour on two cores.
#
#   scripts/reproduce.sh [WORK]    WORK: /var/tmp/flashmere-reproduce, emptied first
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh diffoscope

work=${1:-/var/tmp/flashmere-reproduce}
rm -rf "$work"
mkdir -p "$work"
commit=$(git rev-parse HEAD)
# Of different lengths, so that a build path that reaches a file shows there.
trees=("$work/first/flashmere" "$work/the-second-build/flashmere")

for tree in "${trees[@]}"; do
    git clone -q --no-checkout "$PWD" "$tree"
    git -C "$tree" checkout -q "$commit"
    log="$(dirname "$tree")/build.log"
    echo "Building $commit in $tree (log: $log)"
    start=$(date +%s)
    (
        cd "$tree"
        unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER SOURCE_DATE_EPOCH \
              FLASHMERE_SIGN_CERT FLASHMERE_SIGN_KEY FLASHMERE_SIGN_PASSWORD FLASHMERE_SIGN_TIMESTAMP
        export CCACHE_DISABLE=1
        ./package.sh && ./package.sh --windows
    ) >"$log" 2>&1 || { tail -n 30 "$log"; echo "reproduce.sh: the build in $tree failed" >&2; exit 1; }
    echo "  built in $(( $(date +%s) - start )) s"
done

status=0
first=${trees[0]}
second=${trees[1]}
for file in $(cd "$first" && ls build/package/*.deb build/windows/src/flashmere.exe build/windows/flashmere-*-setup.exe); do
    if cmp -s "$first/$file" "$second/$file"; then
        echo "identical: $file  $(sha256sum <"$first/$file" | cut -d' ' -f1)"
    else
        report="$work/$(basename "$file").diffoscope.txt"
        diffoscope --text "$report" "$first/$file" "$second/$file" >/dev/null 2>&1 || true
        echo "DIFFERS:   $file  (report: $report)"
        status=1
    fi
done
exit $status
