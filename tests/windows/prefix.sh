#!/usr/bin/env bash
# The Wine prefix of a test run: `prefix.sh start DIR` makes DIR afresh and
# keeps its server running, so that each program starts in a fraction of a
# second; `prefix.sh stop DIR` ends the server and whatever still runs in it.
set -euo pipefail
export WINEPREFIX=$2 WINEDEBUG=-all

case $1 in
start)
    timeout 60 wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The server, and Wine's own services that it starts, outlive this script
    # for as long as the test run; they must not hold the test's output open,
    # or CTest would wait for them. What they say goes to a log, shown when
    # the set-up fails.
    log=$WINEPREFIX.log
    set_up() {
        timeout 10 wineserver -p &&
        timeout 300 wineboot -i &&
        # Without a window manager every exit waits for one; unmanaged windows do not.
        timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    }
    if ! set_up </dev/null >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    ;;
stop)
    timeout 60 wineserver -k 2>/dev/null || true
    ;;
esac
