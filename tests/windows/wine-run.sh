#!/usr/bin/env bash
# Starts a Windows program under Wine the way the end-to-end cases start a
# Linux one: `wine-run.sh PROGRAM.exe ARGS...`, exit code passed on. The
# files that the programs open by name from the environment are given to
# them as Windows paths (Wine shows / as drive Z:).
set -euo pipefail
program=$1
shift
for variable in VIRTUAL_PEDAL_LOG FLASHMERE_SCREEN_LOG; do
    [ -z "${!variable:-}" ] || export "$variable=Z:${!variable}"
done
exec timeout --kill-after=10 600 wine "$program" "$@"
