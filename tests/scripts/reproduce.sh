#!/usr/bin/env bash
# scripts/reproduce.sh on stand-in builds: a repository with the script and a
# package.sh that writes the release files at once, alike in both trees but
# for what SECOND_BUILD asks of the second. The comparison and the handling of
# the work folder run as they do after the real builds.
set -euo pipefail

fail() { echo "FAIL: reproduce: $*" >&2; exit 1; }

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

repo=$scratch/repo
mkdir -p "$repo/scripts"
cp "$source_dir/scripts/reproduce.sh" "$repo/scripts/"
printf '#!/bin/sh\n' >"$repo/scripts/install-deps.sh"
cat >"$repo/package.sh" <<'STUB'
#!/usr/bin/env bash
# SECOND_BUILD: differs (another package), extra (one more package) or missing (no installer).
set -euo pipefail
case $PWD in */the-second-build/*) second=${SECOND_BUILD:-} ;; *) second="" ;; esac
if [ "${1:-}" = --windows ]; then
    mkdir -p build/windows/src
    echo program >build/windows/src/flashmere.exe
    [ "$second" = missing ] || echo installer >build/windows/flashmere-2.0-setup.exe
else
    mkdir -p build/package
    if [ "$second" = differs ]; then echo other >build/package/flashmere_2.0_amd64.deb; else echo package >build/package/flashmere_2.0_amd64.deb; fi
    [ "$second" != extra ] || echo package >build/package/flashmere_2.0_i386.deb
fi
STUB
chmod +x "$repo/scripts/"*.sh "$repo/package.sh"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=test -c user.email=test@example.invalid commit -qm "stand-in builds"

# reproduce WORK [SECOND_BUILD]: the script's exit code in code, its output in out.txt.
reproduce() {
    code=0
    SECOND_BUILD=${2:-} bash "$repo/scripts/reproduce.sh" "$1" >"$scratch/out.txt" 2>&1 || code=$?
}

# Each row: SECOND_BUILD, the exit code, and a line that the output must hold.
while read -r second expected line; do
    reproduce "$scratch/work-$second" "$second"
    [ "$code" = "$expected" ] || { cat "$scratch/out.txt"; fail "$second: exit $code, expected $expected"; }
    grep -qxF "$line" <(sed 's/  [0-9a-f]\{64\}$//; s/  (report: .*)$//' "$scratch/out.txt") \
        || { cat "$scratch/out.txt"; fail "$second: no line \"$line\""; }
done <<'ROWS'
same 0 identical: build/package/flashmere_2.0_amd64.deb
differs 1 DIFFERS:   build/package/flashmere_2.0_amd64.deb
extra 1 ONLY IN THE SECOND BUILD: build/package/flashmere_2.0_i386.deb
missing 1 ONLY IN THE FIRST BUILD:  build/windows/flashmere-2.0-setup.exe
ROWS

# A folder of the script's own: what an earlier run left there goes, and the run goes on.
touch "$scratch/work-same/first/left-over"
reproduce "$scratch/work-same"
[ "$code" = 0 ] || { cat "$scratch/out.txt"; fail "its own work folder: exit $code"; }
[ ! -e "$scratch/work-same/first/left-over" ] || fail "an earlier run's files stayed in its own work folder"

# Any other folder with something in it is refused, and left as it was.
mkdir "$scratch/someones"
echo keep >"$scratch/someones/file"
reproduce "$scratch/someones"
[ "$code" != 0 ] || fail "a folder that is not its own was taken as the work folder"
[ "$(cat "$scratch/someones/file" 2>/dev/null)" = keep ] || fail "a file in a folder that is not its own was removed"
[ "$(ls -A "$scratch/someones")" = file ] || fail "builds made in a folder that is not its own"
grep -q "not a work folder" "$scratch/out.txt" || { cat "$scratch/out.txt"; fail "the refusal says nothing"; }

echo "PASS: reproduce"
