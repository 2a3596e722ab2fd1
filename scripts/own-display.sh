#!/usr/bin/env bash
# Runs a command under a private X server of its own and exits with its status.
# A window test that counts what its window draws must be alone on its
# display: another window appearing over it or leaving it redraws it.
#
#   scripts/own-display.sh <command> [arguments...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
trap stop_xvfb EXIT
trap 'exit 143' TERM INT
start_xvfb || exit 1
"$@"
