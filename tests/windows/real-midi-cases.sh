#!/usr/bin/env bash
# Cases of the Windows program on real MIDI, run inside the real-MIDI guest
# (tests/real-midi/guest.sh) under Wine, whose ALSA driver shows the kernel's
# sequencer ports as WinMM devices: flashmere.exe, its installer and the port
# layer's tests, through JUCE's Windows MIDI code, against the USB pedal.
# Usage: real-midi-cases.sh CASE; expects WINEPREFIX (made by prefix.sh guest),
# FLASHMERE_APP (flashmere.exe), FLASHMERE_SETUP, FLASHMERE_PORT_TESTS
# (winmm_port_tests.exe), FLASHMERE_ALSA_PEDAL, ARTEFACTS and DISPLAY.
#
# Wine reads the port list once per process, at its first MIDI call: every
# pedal here is plugged in before the program starts, and back from its
# restart before the program's first search after it.
case_name=$1
here=$(dirname "$0")
source "$here/../e2e/lib.sh"
source "$here/../real-midi/lib.sh"

# Wine maps a program that lies on the guest's shared folders wrongly: its
# data reads as zeros, and it dies of a stack overflow at once. Copied into
# the guest's memory, the same file runs.
programs=/dev/shm/flashmere-windows

# A process whose MIDI driver was first used on a thread that has ended
# since dies of a segmentation fault in Wine as it exits, after it has
# reported its exit code (a WinMM program of a few lines shows it; on the
# host, without a sequencer, Wine's MIDI driver never starts). So the
# programs run through Windows' own means of waiting for a program, which
# read the exit code as a Windows program, such as the installer, reads it:
# start /wait for the updater, which has a window, cmd /c for a console program.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

# start_desktop: Wine's desktop process (explorer), up before any program
# starts and kept for the boot. The first program that makes a window starts
# it and waits 10 s for it; under emulation on a busy machine it takes
# longer, and the program then goes on with a desktop of its own making, where
# its windows never show: an unattended run that found the pedal and then did
# nothing until its bound. The desktop also ends soon after the last program
# on it, so a console that waits for input that never comes stays on it. Its
# windows show when it is up.
start_desktop() {
    mkfifo "$programs/keep"
    wine cmd.exe <>"$programs/keep" >>"$programs/wine.log" 2>&1 9>&- &
    wine explorer.exe /desktop </dev/null >>"$programs/wine.log" 2>&1 9>&- &
    local deadline=$(( $(now_ms) + 300000 ))
    until [ "$(xwininfo -root -tree 2>/dev/null | grep -c '^ *0x')" -gt 0 ]; do
        before "$deadline" || fail "Wine's desktop did not come up: $(cat "$programs/wine.log")"
        nap 0.5
    done
}

# wine_ready: the programs copied, and Wine started once a boot. Its first
# start under emulation takes about 35 s, and every later program's as long
# again unless its server is kept running. Wine's server and the services
# that it starts outlive the program that started them: what Wine prints goes
# to a file, as they would hold a pipe open, and no Wine program gets the
# case's lock (descriptor 9, tests/e2e/lib.sh), which they would keep.
wine_ready() {
    [ -e "$programs/ready" ] && return 0
    mkdir -p "$programs"
    cp "$FLASHMERE_APP" "$FLASHMERE_SETUP" "$FLASHMERE_PORT_TESTS" "$programs/"
    # What start_real runs.
    printf '#!/bin/sh\nexec 9>&- timeout --kill-after=10 600 wine start /wait /unix %q "$@"\n' \
        "$programs/$(basename "$FLASHMERE_APP")" >"$programs/flashmere"
    chmod +x "$programs/flashmere"
    local started
    started=$(now_ms)
    # A program that crashes leaves Wine's backtrace in crashes.txt, for the case to show.
    : >"$programs/crashes.txt"
    { timeout 60 wineserver -p && timeout 300 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
          /v Debugger /t REG_SZ /f \
          /d "cmd /c C:\\windows\\system32\\winedbg.exe --auto %ld %ld >>$(windows_path "$programs/crashes.txt")"; } \
        </dev/null >"$programs/wine.log" 2>&1 9>&- || fail "Wine did not start: $(cat "$programs/wine.log")"
    start_desktop
    echo "Wine started in $(( $(now_ms) - started )) ms"
    touch "$programs/ready"
}
wine_ready

# What Wine's debugger said of a program that crashed during this case, after
# whatever the case printed.
crashes_before=$(stat -c %s "$programs/crashes.txt")
show_crashes() {
    [ "$(stat -c %s "$programs/crashes.txt")" -gt "$crashes_before" ] || return 0
    echo "--- a Windows program crashed; Wine's debugger said:"
    tail -c "+$(( crashes_before + 1 ))" "$programs/crashes.txt"
}

# watch_for_stall SECONDS: an unattended run that has found the pedal (its
# answer within SECONDS) and sent it no start message half a minute later (it
# takes seconds) has stalled. While it still runs, a screenshot, where each of
# its threads waits, the display's windows and Wine's processes are taken,
# for the case to show at its end.
stall_report=$work/stall.txt
stall_pid=""
watch_for_stall() {
    {
        await_pedal '.kind == "ack"' "$1" 0 && ! await_pedal '.kind == "start"' 30 0 \
            && pgrep -x flashmere.exe >/dev/null || exit 0
        echo "--- no start message half a minute after the pedal answered; the program's threads, the windows, Wine's processes:"
        screenshot "$case_name-stalled"
        print_thread_waits $(pgrep -x flashmere.exe)
        xwininfo -root -tree 2>&1 | grep -v '(has no name)'
        ps -eo pid,etime,time,comm | grep -iE 'wine|\.exe'
    } >"$stall_report" 2>&1 &
    stall_pid=$!
}
show_stall() {
    [ -n "$stall_pid" ] || return 0
    wait "$stall_pid" || true
    cat "$stall_report"
}
trap 'show_stall; show_crashes; cleanup' EXIT

app=$programs/$(basename "$FLASHMERE_APP")
setup=$programs/$(basename "$FLASHMERE_SETUP")
port_tests=$programs/$(basename "$FLASHMERE_PORT_TESTS")
FLASHMERE_APP=$programs/flashmere

# wine_logged FILE COMMAND...: a Windows program's output to FILE, then shown; its exit code.
wine_logged() {
    local file=$1 code=0
    shift
    timeout 600 wine "$@" </dev/null >"$file" 2>&1 9>&- || code=$?
    cat "$file"
    return "$code"
}

# The pedal after its restart, back well before the program's first search then
# (2.5 s after the end message): its input, opened while it is away, would
# stay unusable to the program for good.
usb_pedal="back_name=Kelvo;restart_ms=200;min_gap_ms=$usb_min_gap"

# An unattended run's limit: Wine's start of the program under emulation (over
# a minute has been seen before its threads ran), then the program's own bound
# and grace, so that a run that stalls shows whether the program ended itself.
wine_autoupdate_limit_s=$(( start_s + autoupdate_limit_s ))

# A pedal that has taken the whole image, at the unattended pause, and was asked for its number.
pedal_updated_paced() {
    usb_pedal_flashed_whole_image
    [ "$(pedal_count '.kind == "svn-query"')" -ge 1 ] || fail "the pedal was never asked for its number"
}

installed="$WINEPREFIX/drive_c/Program Files/Flashmere/flashmere.exe"

# install: the installer, silent, as an unattended installation runs it; its
# exit code in $exit_code. A box that waited for a click would keep it from
# ending.
install() {
    local started
    started=$(now_ms)
    exit_code=0
    wine_logged "$work/setup.txt" "$setup" /S || exit_code=$?
    echo "the installer exited with $exit_code after $(( $(now_ms) - started )) ms"
}

case "$case_name" in
wine-ports)
    start_pedal "$usb_pedal" --usb
    wine_logged "$work/ports.txt" cmd /c "$(windows_path "$port_tests")" --gtest_brief=1 || fail "port tests"
    stop_pedal
    ;;

wine-autoupdate)
    start_pedal "$usb_pedal" --usb
    watch_probes
    watch_for_stall "$wine_autoupdate_limit_s"
    autoupdate_expecting 0 "$wine_autoupdate_limit_s"
    stop_monitors
    stop_pedal
    pedal_updated_paced
    print_gaps
    pedal_probed_first
    ;;

wine-other-revision)
    # Updated, it reports a revision other than the image's.
    start_pedal "$usb_pedal;svn=1600" --usb
    watch_for_stall "$wine_autoupdate_limit_s"
    autoupdate_expecting 255 "$wine_autoupdate_limit_s"
    stop_pedal
    pedal_updated_paced
    ;;

wine-not-in-boot-mode)
    start_pedal "name=Kelvo" --usb
    update_clicked_sends_nothing
    ;;

wine-installer)
    # With the pedal in boot mode: installed, updated, success.
    start_pedal "$usb_pedal" --usb
    install
    [ "$exit_code" = 0 ] || fail "the installer exited with $exit_code, expected 0"
    cmp -s "$app" "$installed" || fail "the installed flashmere.exe is not the one built"
    stop_pedal
    pedal_updated_paced
    # Again with no pedal: the updater's failure code.
    install
    [ "$exit_code" = 255 ] || fail "the installer exited with $exit_code without a pedal, expected 255"
    ;;

*)
    fail "no such case: $case_name"
    ;;
esac
echo "PASS: $case_name"
