#!/usr/bin/env bash
# Cases of the real program on the kernel's MIDI sequencer, run inside the
# guest: flashmere as users get it, against flashmere-alsa-pedal, with the
# kernel's through port and four VirMIDI port pairs listed before the pedal.
# The usb-* cases serve the pedal as a USB device instead: a gadget that the
# guest's USB audio driver enumerates, listed after the gadget's own side.
# Usage: cases.sh CASE; expects FLASHMERE_APP, FLASHMERE_ALSA_PEDAL,
# FLASHMERE_PORT_TESTS, FLASHMERE_IMAGE, ARTEFACTS and DISPLAY in the environment.
case_name=$1
here=$(dirname "$0")
source "$here/../e2e/lib.sh"

# Emulated, the program takes many times longer to start and to draw.
start_s=120
# An unattended run ends by itself within its bound from the program's start,
# and the grace after it for an orderly end, both read from where the program
# has them; a little more for this script's own delays.
app_constant() { sed -n "s/.*constexpr int $1 = \([0-9]*\);.*/\1/p" "$here/../../src/app/Application.h"; }
autoupdate_limit_s=$(( ($(app_constant autoUpdateBoundMs) + $(app_constant autoUpdateGraceMs)) / 1000 + 20 ))

pedal_pid=""
monitor_pids=()

stop_monitors() {
    for pid in "${monitor_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
    monitor_pids=()
}
trap 'stop_monitors; cleanup' EXIT

# start_pedal CONFIG [--usb]: the pedal on the sequencer, or as a USB device.
# At real-time priority it reads each message as it arrives, so that its
# transcript's times are arrival times.
start_pedal() {
    VIRTUAL_PEDAL="$1" VIRTUAL_PEDAL_LOG="$pedal_log" chrt -f 50 "$FLASHMERE_ALSA_PEDAL" ${2:-} 2>>"$app_err" &
    pedal_pid=$!
    started_pids+=("$pedal_pid")
    local name
    name=$(sed -n 's/\(^\|.*;\)name=\([^;]*\).*/\2/p' <<<"$1")
    wait_client "${name:-Kelvo boot}" 20 || fail "the pedal's port did not appear"
}

# wait_client NAME SECONDS: until the sequencer lists a client of that name
# (a USB device's once the host side has enumerated it).
wait_client() {
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    until grep -q "\"$1\"" /proc/asound/seq/clients; do
        [ "$(now_ms)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# print_threads: what each of the program's threads waits in, for a program that does not end.
print_threads() {
    local task
    for task in /proc/"$app_pid"/task/*; do
        echo "thread $(cat "$task/comm" 2>/dev/null): state $(awk '{print $3}' "$task/stat" 2>/dev/null)," \
             "in $(cat "$task/wchan" 2>/dev/null), syscall $(cut -d' ' -f1 "$task/syscall" 2>/dev/null)"
    done
    if command -v gdb >/dev/null; then
        timeout 120 gdb -p "$app_pid" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' || true
    fi
}

# close_and_expect CODE: closes the window and expects that exit code. Under a
# heavily loaded emulation a click has been seen to go missing; a second one
# shows whether the program ignores the close button or just never saw the click.
close_and_expect() {
    local clicked
    clicked=$(now_ms)
    click_close
    local deadline=$(( clicked + 30000 ))
    while kill -0 "$app_pid" 2>/dev/null && [ "$(now_ms)" -lt "$deadline" ]; do sleep 0.2; done
    if kill -0 "$app_pid" 2>/dev/null; then
        echo "still open 30 s after the close button: a second click"
        screenshot "$case_name-still-open"
        print_threads
        # A window that has gone meanwhile belongs to a program that is ending.
        click_close || true
    fi
    expect_exit "$1" 30
    echo "the program ended $(( $(now_ms) - clicked )) ms after the close button"
}

pedal_client() { sed -n 's/^Client *\([0-9]*\) : "Kelvo boot".*/\1/p' /proc/asound/seq/clients; }

# stop_pedal: ended as a user would, it must exit cleanly.
stop_pedal() {
    kill -TERM "$pedal_pid"
    local code=0
    wait "$pedal_pid" || code=$?
    [ "$code" = 0 ] || fail "the pedal exited with $code after SIGTERM"
}

# monitor NAME COMMAND...: the wall-clock ms of each line that COMMAND prints, one a line in $work/NAME.
monitor() {
    local name=$1
    shift
    setsid bash -c '"$@" | while read -r _; do date +%s%3N; done' monitor "$@" >"$work/$name" 2>/dev/null &
    monitor_pids+=("$!")
}

wait_pedal() { # wait_pedal JQ_FILTER SECONDS [COUNT]: until the transcript has more than COUNT (0) such events
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    until [ -s "$pedal_log" ] && [ "$(pedal_count "$1")" -gt "${3:-0}" ]; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "the pedal never saw: $1"
        kill -0 "$app_pid" 2>/dev/null || fail "program ended while waiting for: $1"
        sleep 0.2
    done
}

# The whole image reached the pedal, and every data message at least 40 ms
# after the previous one: a real pedal judges the pauses on arrival.
pedal_flashed_whole_image_paced() {
    pedal_flashed_whole_image
    jq -se '[.[] | select(.kind == "data") | .t] | all(range(1; length) as $i | .[$i] - .[$i - 1]; . >= 40)' \
        "$pedal_log" >/dev/null || fail "data messages less than 40 ms apart"
}

print_gaps() {
    jq -rs '[.[] | select(.kind == "data") | .t] | [range(1; length) as $i | .[$i] - .[$i - 1]] as $g
            | ($g | sort) as $s
            | "gaps between data messages at the pedal: first \($g[0] * 100 | round / 100) ms, min \($s[0] * 100 | round / 100),"
              + " median \($s[length / 2 | floor] * 100 | round / 100), p99 \($s[(length * 0.99 | ceil) - 1] * 100 | round / 100)"
              + ", max \($s[-1] * 100 | round / 100)"' "$pedal_log"
}

first_line() { head -n1 "$work/$1"; }

# The host side's disconnects of USB devices so far, as the kernel logged them.
usb_disconnects() { dmesg | grep -c "USB disconnect" || true; }

# Under emulation the arrival of a USB device's messages at the pedal jitters
# (its reader may even take two in one read), so the USB pedal takes every
# message however soon, and the pacing is judged by the median gap, which the
# sender's pauses set.
usb_min_gap=0

# paced_by_median MS: the median gap between data messages at the pedal is at least MS.
paced_by_median() {
    jq -se --argjson ms "$1" '[.[] | select(.dir == "in" and .kind == "data") | .t]
        | [range(1; length) as $i | .[$i] - .[$i - 1]] | sort | .[length / 2 | floor] >= $ms' "$pedal_log" >/dev/null \
        || fail "data messages paced less than $1 ms apart (median)"
}

# What the pedal saw, in a line: how many events of each kind, and data messages not intact.
pedal_summary() {
    jq -rs '([.[] | .kind] | group_by(.) | map("\(.[0]) \(length)") | join(", "))
            + "; data not intact: \([.[] | select(.kind == "data" and .ok == false)] | length)"' "$pedal_log"
}

# The events after the plug-in (the first return, as the restart after the
# flash is another): a whole stream of the second attempt.
stream_after_back_is_whole() {
    jq -se '(map(.kind) | index("back")) as $b | .[$b + 1:]
            | ([.[] | select(.dir == "in" and .kind == "data")] as $d
               | ($d | length) == 489 and all($d[]; .ok == true and .len == 599) and ([$d[].index] == [range(0; 489)]))
              and ([.[] | select(.kind == "start")] | length) == 1
              and any(.[]; .kind == "flashed" and .ok == true)' "$pedal_log" >/dev/null
}

# autoupdate_silent CONFIG: an unattended run against a pedal that goes silent
# somewhere ends with the failure code, and says how long it took.
autoupdate_silent() {
    rm -f "$pedal_log"
    start_pedal "$1" --usb
    local started
    started=$(now_ms)
    start_real --autoupdate
    expect_exit 255 "$autoupdate_limit_s"
    echo "$1: exit 255 after $(( $(now_ms) - started )) ms"
    stop_pedal
}

case "$case_name" in
ports)
    "$FLASHMERE_PORT_TESTS" --gtest_brief=1 || fail "port tests"
    ;;

autoupdate)
    # When each other pair is probed: the through port echoes to every
    # subscriber, and a VirMIDI port passes what it gets to its raw device.
    monitor through stdbuf -oL aseqdump -p "Midi Through"
    for k in 0 1 2 3; do
        monitor "virmidi$k" bash -c "stdbuf -o0 od -An -v -tx1 -w1 </dev/snd/midiC0D$k | grep --line-buffered -x ' f7'"
    done
    # A silent pair that the pedal program serves too, listed and probed just before the pedal.
    start_pedal "ports=Synth"
    monitor pedal stdbuf -oL aseqdump -p "Kelvo boot"
    sleep 1
    client_before=$(pedal_client)
    started=$(now_ms)
    start_real --autoupdate
    expect_exit 0 $((start_s + 120))
    echo "the update took $(( $(now_ms) - started )) ms from the program's start to its exit"
    client_after=$(pedal_client)
    [ -n "$client_after" ] && [ "$client_after" != "$client_before" ] \
        || fail "the restarted pedal is not a new client: $client_before, then $client_after"
    stop_monitors
    stop_pedal
    pedal_flashed_whole_image_paced
    print_gaps

    # Each in the order listed, before the pedal. The monitors' own delays in
    # the emulated guest are too uneven to hold each pair to its 300 ms.
    through=$(sed -n 3p "$work/through")  # aseqdump prints two lines of header first
    order=("$through")
    for k in 0 1 2 3; do order+=("$(first_line "virmidi$k")"); done
    order+=("$(sed -n 3p "$work/pedal")")  # the pedal's first answer
    relative=()
    for t in "${order[@]}"; do relative+=("$(( ${t:-0} - ${through:-0} ))"); done
    echo "ms after the through port's echo: VirMIDI 0-3 probed at ${relative[*]:1:4}, the pedal answered at ${relative[5]}"
    for i in 1 2 3 4 5; do
        [ -n "${order[$i - 1]}" ] && [ -n "${order[$i]}" ] || fail "a pair was never probed (through, VirMIDI 0-3, pedal): ${relative[*]}"
        [ "${order[$i]}" -gt "${order[$i - 1]}" ] || fail "not probed in the order listed (through, VirMIDI 0-3, pedal): ${relative[*]}"
    done
    ;;

split-sysex)
    # Through a VirMIDI port the sequencer splits SysEx into events of at most
    # 256 bytes; the pedal must put a data message together again.
    start_pedal ""
    aconnect "Virtual Raw MIDI 0-0:0" "Kelvo boot:0" || fail "cannot connect VirMIDI 0-0 to the pedal"
    # The image's start message (9 bytes) and its first data message (599).
    head -c $((9 + 599)) "$FLASHMERE_IMAGE" >/dev/snd/midiC0D0
    for _ in $(seq 100); do [ -s "$pedal_log" ] && [ "$(pedal_count '.kind == "data"')" = 1 ] && break; sleep 0.1; done
    stop_pedal
    jq -se 'map(select(.dir == "in") | [.kind, .len, .index, .ok]) == [["start", 9, null, null], ["data", 599, 0, true]]' \
        "$pedal_log" >/dev/null || fail "not the start message and one whole data message: $(cat "$pedal_log")"
    ;;

usb-autoupdate)
    start_pedal "back_name=Kelvo;min_gap_ms=$usb_min_gap" --usb
    disconnects=$(usb_disconnects)
    started=$(now_ms)
    start_real --autoupdate
    wait_exit $((start_s + 120))
    echo "the update took $(( $(now_ms) - started )) ms from the program's start to its exit"
    echo "the pedal saw: $(pedal_summary)"
    [ "$exit_code" = 0 ] || fail "exit code $exit_code, expected 0"
    # The restart was a disconnect and a new device that the host side enumerated under the new name.
    [ "$(usb_disconnects)" -gt "$disconnects" ] || fail "the host side saw no USB disconnect"
    grep -q '"Kelvo MIDI 1"' /proc/asound/seq/clients || fail "the pedal did not come back as \"Kelvo MIDI 1\""
    stop_pedal
    pedal_flashed_whole_image
    paced_by_median 38
    print_gaps
    ;;

usb-interactive)
    start_pedal "back_name=Kelvo;min_gap_ms=$usb_min_gap" --usb
    start_real
    window_id "Firmware Updater" >/dev/null
    wait_pedal '.kind == "ack"' "$start_s"
    sleep 5
    click_update
    wait_pedal '.kind == "start"' 30
    wait_pedal '.kind == "svn-reply"' 300
    sleep 5
    screenshot usb-interactive-update-successful
    close_and_expect 0
    stop_pedal
    pedal_flashed_whole_image
    paced_by_median 38
    print_gaps
    ;;

usb-not-in-boot-mode)
    start_pedal "name=Kelvo" --usb
    start_real
    window_id "Firmware Updater" >/dev/null
    wait_pedal '.kind == "ack"' "$start_s"
    sleep 5
    click_update
    sleep 5
    screenshot usb-not-in-boot-mode
    close_and_expect 0
    stop_pedal
    [ "$(pedal_count '.dir == "in" and .kind != "probe"')" = 0 ] || fail "more than probes reached a pedal not in boot mode"
    ;;

usb-replug)
    # Pulled out after 100 data messages; the user plugs it in again in boot
    # mode only after the window has shown the failure, long after it.
    start_pedal "unplug_after=100;replug_ms=75000;min_gap_ms=$usb_min_gap" --usb
    start_real
    window_id "Firmware Updater" >/dev/null
    wait_pedal '.kind == "ack"' "$start_s"
    sleep 5
    click_update
    wait_pedal '.kind == "gone"' 120
    wait_pedal '.kind == "back"' 120
    wait_client "Kelvo boot" 30 || fail "the pedal plugged in again was not enumerated"
    sleep 5
    screenshot usb-replug-failed-then-plugged-in
    click_update
    wait_pedal '.kind == "svn-reply"' 300
    sleep 5
    screenshot usb-replug-update-successful
    echo "the pedal saw: $(pedal_summary)"
    stream_after_back_is_whole || fail "no whole stream after the pedal was plugged in again"
    close_and_expect 0
    stop_pedal
    ;;

usb-erased-autoupdate)
    # Comes back from the restart with erased flash: a number of all bits set.
    started=$(now_ms)
    start_pedal "svn=-1;min_gap_ms=$usb_min_gap" --usb
    start_real --autoupdate
    expect_exit 255 "$autoupdate_limit_s"
    echo "exit 255 after $(( $(now_ms) - started )) ms"
    stop_pedal
    [ "$(pedal_count '.kind == "svn-reply"')" -ge 1 ] || fail "the pedal was never asked for its number"
    ;;

usb-erased-interactive)
    # Failed, and the button lets the user try again: a second stream begins.
    start_pedal "svn=-1;min_gap_ms=$usb_min_gap" --usb
    start_real
    window_id "Firmware Updater" >/dev/null
    wait_pedal '.kind == "ack"' "$start_s"
    sleep 5
    click_update
    wait_pedal '.kind == "svn-reply"' 300
    sleep 5
    screenshot usb-erased-failed
    click_update
    wait_pedal '.kind == "start"' 60 1
    screenshot usb-erased-retrying
    stop_pedal
    ;;

usb-silent)
    # Silent at the search (answers nothing), in the transfer (unplugged), at
    # the query, and after the restart (never back).
    for config in "ack_ms=600000" "unplug_after=100;min_gap_ms=$usb_min_gap" "reply=none;min_gap_ms=$usb_min_gap" \
                  "back=0;min_gap_ms=$usb_min_gap"; do
        autoupdate_silent "$config"
    done
    ;;

*)
    fail "no such case: $case_name"
    ;;
esac
echo "PASS: $case_name"
