#!/usr/bin/env bash
# The Wine prefix of a test run: `prefix.sh start DIR` makes DIR afresh and
# keeps its server running, so that each program starts in a fraction of a
# second; `prefix.sh stop DIR` ends the server and whatever still runs in it.
# `prefix.sh guest DIR` makes DIR afresh for the real-MIDI guest: MIDI through
# Wine's ALSA driver, and its server ended, so that the registry is on disk.
set -euo pipefail
export WINEPREFIX=$2 WINEDEBUG=-all

case $1 in
start | guest)
    timeout 60 wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The server, and Wine's own services that it starts, outlive this script
    # for as long as the test run; they must not hold the test's output open,
    # or CTest would wait for them. What they say goes to a log, shown when
    # the set-up fails.
    log=$WINEPREFIX.log
    # Without a window manager every exit waits for one; unmanaged windows do
    # not. A program that crashes prints its backtrace and ends, rather than
    # showing a box that nobody will click while the case waits for its end.
    # The window's vertical-blank timing lists the display outputs through
    # DXGI: Wine's OpenGL renderer starts software OpenGL for that, which the
    # guest's emulation makes slow (a window not up after minutes, and once a
    # crash in that listing); its renderer without 3D lists them without it.
    unattended() {
        timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f &&
        timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
        timeout 60 wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d no3d /f
    }
    if [ "$1" = start ]; then
        set_up() { timeout 10 wineserver -p && timeout 300 wineboot -i && unattended; }
    else
        set_up() {
            timeout 300 wineboot -i && unattended &&
            timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d alsa /f &&
            timeout 60 wineserver -w
        }
    fi
    if ! set_up </dev/null >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    ;;
stop)
    timeout 60 wineserver -k 2>/dev/null || true
    ;;
esac
