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
source "$here/lib.sh"

# The pedal's client, in boot mode or, after its restart, in normal mode.
pedal_client() { sed -n 's/^Client *\([0-9]*\) : "Kelvo\( boot\)\?".*/\1/p' /proc/asound/seq/clients; }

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
# watch_pedal_event NAME KIND: the wall-clock ms of each transcript event of that kind, in $work/NAME.
watch_pedal_event() {
    monitor "$1" bash -c 'tail -n +1 -s 0.05 -F "$1" 2>/dev/null | grep --line-buffered -E "\"kind\": *\"$2\""' \
        watch "$pedal_log" "$2"
}

# wait_first NAME SECONDS: until a monitor has noted its first line.
wait_first() {
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    until [ -s "$work/$1" ]; do
        before "$deadline" || fail "nothing noted in $1 within $2 s"
        nap 0.05
    done
}

autoupdate_silent() {
    rm -f "$pedal_log"
    start_pedal "$1" --usb
    echo "$1:"
    autoupdate_expecting 255 "$autoupdate_limit_s"
    stop_pedal
}

case "$case_name" in
ports)
    "$FLASHMERE_PORT_TESTS" --gtest_brief=1 || fail "port tests"
    ;;

autoupdate)
    # A silent pair that the pedal program serves too, listed just before the pedal.
    start_pedal "ports=Synth"
    watch_probes
    sleep 1
    client_before=$(pedal_client)
    autoupdate_expecting 0 $((start_s + 120))
    client_after=$(pedal_client)
    [ -n "$client_after" ] && [ "$client_after" != "$client_before" ] \
        || fail "the restarted pedal is not a new client: $client_before, then $client_after"
    stop_monitors
    stop_pedal
    pedal_flashed_whole_image_paced
    print_gaps
    pedal_probed_first
    ;;

split-sysex)
    # Through a VirMIDI port the sequencer splits SysEx into events of at most
    # 256 bytes; the pedal must put a data message together again.
    start_pedal ""
    aconnect "Virtual Raw MIDI 0-0:0" "Kelvo boot:0" || fail "cannot connect VirMIDI 0-0 to the pedal"
    # The image's start message (9 bytes) and its first data message (599).
    head -c $((9 + 599)) "$FLASHMERE_IMAGE" >/dev/snd/midiC0D0
    await_pedal '.kind == "data"' 10 0 || true
    stop_pedal
    jq -se 'map(select(.dir == "in") | [.kind, .len, .index, .ok]) == [["start", 9, null, null], ["data", 599, 0, true]]' \
        "$pedal_log" >/dev/null || fail "not the start message and one whole data message: $(cat "$pedal_log")"
    ;;

usb-autoupdate)
    start_pedal "back_name=Kelvo;min_gap_ms=$usb_min_gap" --usb
    disconnects=$(usb_disconnects)
    autoupdate_expecting 0 $((start_s + 120))
    # The restart was a disconnect and a new device that the host side enumerated under the new name.
    [ "$(usb_disconnects)" -gt "$disconnects" ] || fail "the host side saw no USB disconnect"
    grep -q '"Kelvo MIDI 1"' /proc/asound/seq/clients || fail "the pedal did not come back as \"Kelvo MIDI 1\""
    stop_pedal
    usb_pedal_flashed_whole_image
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
    usb_pedal_flashed_whole_image
    print_gaps
    ;;

usb-not-in-boot-mode)
    start_pedal "name=Kelvo" --usb
    update_clicked_sends_nothing
    ;;

usb-replug)
    # Pulled out after 100 data messages; the user plugs it in again in boot
    # mode only after the window has shown the failure, which comes at once.
    start_pedal "unplug_after=100;replug_ms=10000;min_gap_ms=$usb_min_gap" --usb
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
    # Its flash erased, it comes back in boot mode, where a retry can begin.
    start_pedal "svn=-1;back_name=Kelvo boot;min_gap_ms=$usb_min_gap" --usb
    autoupdate_expecting 255 "$autoupdate_limit_s"
    stop_pedal
    [ "$(pedal_count '.kind == "svn-reply"')" -ge 1 ] || fail "the pedal was never asked for its number"
    ;;

usb-erased-interactive)
    # Failed, and the button lets the user try again: a second stream begins.
    # Closed then, the program reports the failure that it showed, which no
    # retry has yet undone: a number of -1 taken for a real one would exit 0.
    # Its flash erased, it comes back in boot mode, where a retry can begin.
    start_pedal "svn=-1;back_name=Kelvo boot;min_gap_ms=$usb_min_gap" --usb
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
    close_and_expect 255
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

usb-plugged-later)
    # The window is up and has searched every pair (the last VirMIDI one
    # probed) before the pedal is plugged in, in boot mode.
    monitor virmidi3 bash -c "stdbuf -o0 od -An -v -tx1 -w1 </dev/snd/midiC0D3 | grep --line-buffered -x ' f7'"
    watch_pedal_event ack ack
    start_real
    window_id "Firmware Updater" >/dev/null || fail "no window"
    wait_first virmidi3 "$start_s"
    start_pedal "back_name=Kelvo;min_gap_ms=$usb_min_gap" --usb
    appeared=$(now_ms)
    wait_first ack 30
    echo "the probe's acknowledgement came $(( $(first_line ack) - appeared )) ms after the port appeared"
    screenshot usb-plugged-later-found
    click_update
    wait_pedal '.kind == "svn-reply"' 300
    sleep 5
    screenshot usb-plugged-later-update-successful
    close_and_expect 0
    stop_monitors
    stop_pedal
    usb_pedal_flashed_whole_image
    ;;

usb-unplugged-mid-transfer)
    # Gone after 100 data messages: the run ends at once, failed, and sends nothing after it.
    watch_pedal_event gone gone
    # The reason is written as the run ends, before the program's own teardown.
    # (tail looks every 50 ms: the guest's shared folders tell it of no change.)
    monitor said bash -c "tail -s 0.05 -n +1 -F '$app_err' 2>/dev/null | grep --line-buffered '^Flashmere: '"
    start_pedal "unplug_after=100;min_gap_ms=$usb_min_gap" --usb
    start_real --autoupdate
    wait_first gone "$autoupdate_limit_s"
    wait_exit 60
    exited=$(now_ms)
    deadline=$(( $(now_ms) + 5000 ))
    until [ -s "$work/said" ] || ! before "$deadline"; do nap 0.1; done
    echo "the failure said $(( $(first_line said) - $(first_line gone) )) ms, and exit $exit_code" \
         "$(( exited - $(first_line gone) )) ms, after the pedal was unplugged"
    echo "the pedal saw: $(pedal_summary)"
    [ "$exit_code" = 255 ] || fail "exit code $exit_code, expected 255"
    [ $(( exited - $(first_line gone) )) -le 5000 ] || fail "the program ended more than 5 s after the unplug"
    said_why "Pedal lost during the update. Reconnect it in boot mode and try again"
    jq -se '(map(.kind) | index("gone")) as $g | [.[$g + 1:][] | select(.dir == "in")] == []' "$pedal_log" >/dev/null \
        || fail "the pedal received messages after it was unplugged"
    [ "$(pedal_count '.dir == "in" and .kind == "data"')" = 100 ] || fail "not 100 data messages before the unplug"
    stop_monitors
    stop_pedal
    ;;

usb-in-use)
    # amidi holds the pedal's raw MIDI input: the sequencer cannot connect its
    # port for reading, while its listing still shows it.
    start_pedal "back_name=Kelvo;min_gap_ms=$usb_min_gap" --usb
    hold_pedal_input "Kelvo boot"
    echo "aconnect from the held port: $(aconnect "Kelvo boot:0" "Midi Through:0" 2>&1 && echo connected)"
    aconnect -d "Kelvo boot:0" "Midi Through:0" 2>/dev/null || true
    echo "aconnect to the held port: $(aconnect "Midi Through:0" "Kelvo boot:0" 2>&1 && echo connected)"
    aconnect -d "Midi Through:0" "Kelvo boot:0" 2>/dev/null || true
    autoupdate_expecting 255 "$autoupdate_limit_s"
    said_why "The pedal is in use by another program. Quit that program and try again"
    [ "$(pedal_count '.dir == "in" and .kind != "probe"')" = 0 ] || fail "more than probes reached a held pedal"

    # Interactively, the window follows once the holder has quit.
    start_real
    window_id "Firmware Updater" >/dev/null || fail "no window"
    acks=$(pedal_count '.kind == "ack"')
    sleep 5
    screenshot usb-in-use-held
    kill "$holder_pid"
    wait "$holder_pid" 2>/dev/null || true
    released=$(now_ms)
    wait_pedal '.kind == "ack"' 60 "$acks"
    echo "the pedal was probed within $(( $(now_ms) - released )) ms of its holder's end"
    click_update
    wait_pedal '.kind == "svn-reply"' 300
    sleep 5
    screenshot usb-in-use-update-successful
    close_and_expect 0
    stop_pedal
    usb_pedal_flashed_whole_image
    ;;

usb-two-pedals)
    # One pedal already at the image's number and not in boot mode, plugged in
    # first (so listed first), and one in boot mode, each with its own transcript.
    other_log=$work/other.jsonl
    VIRTUAL_PEDAL="name=Kelvo;old_svn=1550" VIRTUAL_PEDAL_LOG="$other_log" chrt -f 50 "$FLASHMERE_ALSA_PEDAL" --usb=2 \
        2>>"$app_err" &
    other_pid=$!
    started_pids+=("$other_pid")
    wait_client "Kelvo" 20 || fail "the second pedal's port did not appear"
    # The pedal in boot mode is updated; back erased, the other's 1550 is not its number.
    for run in "back_name=Kelvo 0" "svn=-1;back_name=Kelvo 255"; do
        config=${run% *}
        rm -f "$pedal_log"
        start_pedal "$config;min_gap_ms=$usb_min_gap" --usb
        echo "$config:"
        autoupdate_expecting "${run##* }" $((start_s + 120))
        usb_pedal_flashed_whole_image
        stop_pedal
    done
    kill -TERM "$other_pid"
    wait "$other_pid" || fail "the second pedal did not exit cleanly"
    echo "the pedal not in boot mode saw: $(pedal_log=$other_log pedal_summary)"
    [ "$(pedal_log=$other_log pedal_count '.dir == "in" and (.kind == "start" or .kind == "data" or .kind == "end")')" = 0 ] \
        || fail "firmware reached the pedal not in boot mode"
    ;;

usb-second-pedal-mid-transfer)
    # A second pedal, already at the image's number, plugged in during the
    # transfer to one that never comes back: it is not the restarted pedal,
    # and its number must not count for that one.
    other_log=$work/other.jsonl
    start_pedal "back=0;min_gap_ms=$usb_min_gap" --usb
    start_real --autoupdate
    wait_pedal '.dir == "in" and .kind == "data"' "$start_s" 100
    VIRTUAL_PEDAL="name=Kelvo;old_svn=1550" VIRTUAL_PEDAL_LOG="$other_log" chrt -f 50 "$FLASHMERE_ALSA_PEDAL" --usb=2 \
        2>>"$app_err" &
    other_pid=$!
    started_pids+=("$other_pid")
    wait_client "Kelvo" 30 || fail "the second pedal's port did not appear"
    expect_exit 255 "$autoupdate_limit_s"
    said_why "The pedal did not restart. Reconnect it in boot mode and try again"
    kill -TERM "$other_pid"
    wait "$other_pid" || fail "the second pedal did not exit cleanly"
    [ "$(pedal_log=$other_log pedal_count '.dir == "in" and .kind == "svn-query"')" = 0 ] \
        || fail "the pedal plugged in during the transfer was asked for its number"
    stop_pedal
    ;;

*)
    fail "no such case: $case_name"
    ;;
esac
echo "PASS: $case_name"
