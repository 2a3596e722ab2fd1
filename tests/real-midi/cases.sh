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

pedal_client() { sed -n 's/^Client *\([0-9]*\) : "Kelvo boot".*/\1/p' /proc/asound/seq/clients; }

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
    for _ in $(seq 100); do [ -s "$pedal_log" ] && [ "$(pedal_count '.kind == "data"')" = 1 ] && break; sleep 0.1; done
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
    start_pedal "svn=-1;min_gap_ms=$usb_min_gap" --usb
    autoupdate_expecting 255 "$autoupdate_limit_s"
    stop_pedal
    [ "$(pedal_count '.kind == "svn-reply"')" -ge 1 ] || fail "the pedal was never asked for its number"
    ;;

usb-erased-interactive)
    # Failed, and the button lets the user try again: a second stream begins.
    # Closed then, the program reports the failure that it showed, which no
    # retry has yet undone: a number of -1 taken for a real one would exit 0.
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

*)
    fail "no such case: $case_name"
    ;;
esac
echo "PASS: $case_name"
