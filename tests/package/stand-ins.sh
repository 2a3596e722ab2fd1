# Sourced by the tests that run the project's scripts with stand-ins for the
# system's tools. Expects test_name; sets root (the source tree) and work (a
# folder removed at exit, with the stand-ins in work/bin); fail says why and
# ends the test; stand_in NAME SCRIPT makes the stand-in NAME run SCRIPT.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $test_name: $*" >&2; exit 1; }

mkdir "$work/bin"
stand_in() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
