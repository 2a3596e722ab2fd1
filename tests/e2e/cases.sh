#!/usr/bin/env bash
# End-to-end cases: the real programs in a real window, with the real pauses.
# Usage: cases.sh CASE
case_name=$1
source "$(dirname "$0")/lib.sh"

ready_to_update() {
    wait_screen "$(label_is "Device: Kelvo boot") and $(button_is update true)" 15
}

case "$case_name" in
interactive-update)
    start_virtual ""
    ready_to_update
    screenshot interactive-ready
    click_update
    wait_screen "$(label_is "Status: Firmware upgrade successful") and $(progress_is 1)" 120
    screenshot interactive-update-successful
    wait_screen "$(button_is update true)" 5
    pedal_flashed_whole_image
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" = 1 ] || fail "SVN queries"
    click_close
    expect_exit 0 5
    ;;

autoupdate-success)
    start_virtual "" --autoupdate
    expect_exit 0 90
    pedal_flashed_whole_image
    ;;

autoupdate-other-number)
    start_virtual "svn=1600" --autoupdate
    expect_exit 255 90
    pedal_flashed_whole_image
    ;;

autoupdate-pedal-never-back)
    start_virtual "back=0" --autoupdate
    expect_exit 255 120
    [ "$(pedal_count '.kind == "svn-query"')" = 0 ] || fail "a pedal that never came back was queried"
    ;;

autoupdate-no-svn-reply)
    start_virtual "reply=none" --autoupdate
    expect_exit 255 90
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" = 1 ] || fail "SVN queries"
    ;;

autoupdate-no-pedal)
    started=$(now_ms)
    start_virtual "present=0" --autoupdate
    expect_exit 255 10
    # The system's MIDI ports: there are none on a test machine.
    start_real --autoupdate
    expect_exit 255 10
    echo "both ended in $(( $(now_ms) - started )) ms"
    ;;

interactive-no-pedal)
    start_virtual "present=0"
    wait_screen "$(label_is "Device: Not found") and $(button_is update false)" 15
    screenshot interactive-no-pedal
    click_close
    expect_exit 0 5
    start_real
    window_id "Firmware Updater" >/dev/null
    sleep 1
    kill -0 "$app_pid" || fail "the real program did not stay open"
    click_close
    expect_exit 0 5
    ;;

not-in-boot-mode)
    start_virtual "name=Kelvo"
    wait_screen "$(label_is "Device: Kelvo") and $(label_is "Status: Device is not in boot mode") and $(button_is update false)" 15
    screenshot not-in-boot-mode
    click_close
    expect_exit 0 5
    ;;

autoupdate-unplugged-mid-transfer | interactive-unplugged-mid-transfer)
    # Gone after 100 data messages: the rest go nowhere, the searches after the
    # transfer find no pair at all, and nothing reaches the pedal again.
    started=$(now_ms)
    if [ "$case_name" = autoupdate-unplugged-mid-transfer ]; then
        start_virtual "unplug_after=100" --autoupdate
        expect_exit 255 120
        echo "ended $(( $(now_ms) - started )) ms after the start"
    else
        start_virtual "unplug_after=100"
        ready_to_update
        click_update
        wait_screen "$(label_is "Status: Firmware upgrade failed. Please try again") and $(button_is update true)" 150
        echo "failed $(( $(now_ms) - started )) ms after the start"
        screenshot interactive-unplugged-mid-transfer
        jq -se "any(.[]; $main_window | any(.[]; .progress > 0.6 and .progress < 1))" "$screen_log" >/dev/null \
            || fail "no progress from the failed searches"
        click_close
        expect_exit 255 5
    fi
    pedal_kinds_are '["probe","ack","start"] + [range(100) | "data"] + ["gone"]' \
        || fail "the transcript is not 100 data messages and then nothing"
    jq -se '[.[] | select(.kind == "data")] | all(.[]; .ok) and [.[].index] == [range(0; 100)]' "$pedal_log" \
        >/dev/null || fail "the data messages before the unplugging were not intact and in order"
    ;;

late-acknowledgement)
    # It answers the probe after 350 ms, when the 300 ms wait is over: not found.
    started=$(now_ms)
    start_virtual "ack_ms=350" --autoupdate
    expect_exit 255 10
    echo "auto-update ended in $(( $(now_ms) - started )) ms"
    start_virtual "ack_ms=350"
    wait_screen "$(label_is "Device: Not found") and $(button_is update false)" 15
    sleep 0.5
    pedal_kinds_are '["probe","ack"]' || fail "not one probe and one late acknowledgement"
    jq -se '.[1].t - .[0].t >= 350' "$pedal_log" >/dev/null || fail "the acknowledgement was not late"
    click_close
    expect_exit 0 5
    ;;

other-port-pairs)
    start_virtual "ports=Synth,Drums" --autoupdate
    wait_screen "$(label_is "Device: Kelvo boot")" 15
    expect_exit 0 90
    pedal_flashed_whole_image
    # Each other pair had its probe and its 300 ms first, at the first search
    # (the pedal was created just before it) and at the one after the restart.
    jq -se '(map(select(.kind == "probe")) | map(.t)) as $p | (map(select(.kind == "end")) | .[0].t) as $restart
            | ($p | length) == 2 and $p[0] >= 600 and $p[1] - $restart >= 2500 + 600' "$pedal_log" >/dev/null \
        || fail "the pedal was probed before the other pairs had their turn"
    jq -rs '"the pedal probed at \(map(select(.kind == "probe"))[0].t | floor) ms, and \(map(select(.kind == "probe"))[1].t
             - map(select(.kind == "end"))[0].t | floor) ms after the end message"' "$pedal_log"
    ;;

autoupdate-noise)
    # Before the SVN reply only what the updater ignores: a message with the
    # pedal's header and another command there would be read as the reply.
    noise=model,maker,notes,controllers,ack,status
    query_noise=model,maker,notes,controllers,ack
    start_virtual "noise=$noise;query_noise=$query_noise" --autoupdate
    expect_exit 0 90
    pedal_flashed_whole_image
    # The restart may cut short the noise of the last few data messages.
    for kind in ${noise//,/ }; do
        [ "$(pedal_count ".kind == \"noise-$kind\"")" -ge 480 ] || fail "too little $kind noise"
    done
    jq -se --arg n "$noise" --arg q "$query_noise" \
        'map(.kind) | .[index("svn-query") + 1:]
         == ($q | split(",") | map("noise-" + .)) + ["svn-reply"] + ($n | split(",") | map("noise-" + .))' \
        "$pedal_log" >/dev/null || fail "not the noise expected around the SVN reply"
    ;;

close-during-start-wait | close-during-transfer | close-during-restart-wait)
    if [ "$case_name" = close-during-start-wait ]; then
        start_virtual ""
        ready_to_update
        click_update
        wait_screen "any($main_window[]; .progress > 0 and .progress < 0.1)" 30
    elif [ "$case_name" = close-during-transfer ]; then
        start_virtual "" --autoupdate
        until [ -s "$pedal_log" ] && [ "$(pedal_count '.kind == "data"')" -ge 50 ]; do
            kill -0 "$app_pid" || fail "ended early"; sleep 0.1
        done
    else
        start_virtual "restart_ms=60000" --autoupdate
        until [ -s "$pedal_log" ] && [ "$(pedal_count '.kind == "end"')" -ge 1 ]; do
            kill -0 "$app_pid" || fail "ended early"; sleep 0.1
        done
        sleep 0.5
    fi
    closed=$(now_ms)
    click_close
    expect_exit 0 3
    echo "ended $(( $(now_ms) - closed )) ms after the close button"
    ;;

second-copy)
    start_virtual ""
    ready_to_update
    first_pid=$app_pid
    second_started=$(now_ms)
    start_virtual ""
    expect_exit 0 5
    echo "the second copy ended in $(( $(now_ms) - second_started )) ms"
    [ "$(xdotool search --onlyvisible --name '^Firmware Updater$' | wc -l)" = 1 ] || fail "a second window"
    app_pid=$first_pid
    kill -0 "$app_pid" || fail "the first copy ended"
    click_update
    wait_screen "any($main_window[]; .progress > 0)" 10
    click_close
    expect_exit 0 5
    ;;

help)
    start_virtual ""
    ready_to_update
    click_help
    wait_screen 'any(.windows[]; .title == "Firmware Update Help"
                 and any(.items[]; (.editor // "" | startswith("Firmware Update Procedure. \n")) and .readOnly))' 10
    screenshot help-window
    click_close
    expect_exit 0 5
    ;;

*)
    fail "no such case: $case_name"
    ;;
esac
echo "PASS: $case_name"
