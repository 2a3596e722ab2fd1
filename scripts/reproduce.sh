#!/usr/bin/env bash
# Builds the current commit twice from clean clones, in folders with different
# absolute paths and without ccache, with ./package.sh and
# ./package.sh --windows, and compares the release files byte for byte: the
# Debian package, flashmere.exe and the installer (unsigned: signatures are
# the signer's). A release file that only one build made is a difference too.
# Where they differ it writes diffoscope's report beside them and exits with 1.
# Two Release builds for each system: about an hour on two cores.
#
#   scripts/reproduce.sh [WORK]    WORK: /var/tmp/flashmere-reproduce
#
# WORK must be new, empty, or a folder that this script made; there it removes
# what an earlier run left, and only that. Any other folder it refuses.
set -euo pipefail
cd "$(dirname "$0")/.."

work=${1:-/var/tmp/flashmere-reproduce}
# Marks a work folder as this script's own, where an earlier run's folders may go.
mark=.flashmere-reproduce
if [ -e "$work" ] && [ ! -e "$work/$mark" ] && [ -n "$(ls -A "$work" 2>/dev/null || echo unreadable)" ]; then
    echo "reproduce.sh: $work is not a work folder of this script (no $mark in it): not emptying it" >&2
    exit 2
fi

./scripts/install-deps.sh diffoscope

commit=$(git rev-parse HEAD)
# Of different lengths, so that a build path that reaches a file shows there.
trees=("$work/first/flashmere" "$work/the-second-build/flashmere")
mkdir -p "$work"
touch "$work/$mark"
rm -rf "${trees[@]%/flashmere}" "$work"/*.diffoscope.txt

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

# The release files that either tree holds, by their paths in the tree.
release_files() {
    local tree
    for tree in "$@"; do
        (cd "$tree" && shopt -s nullglob && \
            for file in build/package/*.deb build/windows/src/flashmere.exe build/windows/flashmere-*-setup.exe; do
                [ ! -f "$file" ] || echo "$file"
            done)
    done | sort -u
}

status=0
first=${trees[0]}
second=${trees[1]}
files=$(release_files "$first" "$second")
[ -n "$files" ] || { echo "reproduce.sh: neither build made a release file" >&2; exit 1; }
while read -r file; do
    if [ ! -f "$second/$file" ]; then
        echo "ONLY IN THE FIRST BUILD:  $file"
        status=1
    elif [ ! -f "$first/$file" ]; then
        echo "ONLY IN THE SECOND BUILD: $file"
        status=1
    elif cmp -s "$first/$file" "$second/$file"; then
        echo "identical: $file  $(sha256sum <"$first/$file" | cut -d' ' -f1)"
    else
        report="$work/$(basename "$file").diffoscope.txt"
        diffoscope --text "$report" "$first/$file" "$second/$file" >/dev/null 2>&1 || true
        echo "DIFFERS:   $file  (report: $report)"
        status=1
    fi
done <<<"$files"
exit $status
