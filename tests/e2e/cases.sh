#!/usr/bin/env bash
# End-to-end cases: the real programs in a real window, with the real pauses.
# Usage: cases.sh CASE
case_name=$1
source "$(dirname "$0")/lib.sh"

ready_to_update() {
    wait_screen "$(label_is "Device: Kelvo boot") and $(button_is update true) and $(label_is "Status: Ready. Press update to start")" 15
}

# pedal_paced MIN_GAP MAX_MIN_GAP MIN_START_WAIT MAX_START_WAIT (ms): each stream's
# start wait (start message to first data message) and the smallest gap between
# its data messages lie within the bounds; the figures are printed.
pedal_paced() {
    jq -rs 'foreach .[] as $e ({};
                if $e.kind == "start" then {start: $e.t, data: []}
                elif $e.kind == "data" and .start != null then .data += [$e.t]
                else . end;
                if $e.kind == "end" and (.data | length) > 1 then
                    "\(.data[0] - .start) \([range(1; .data | length) as $i | .data[$i] - .data[$i - 1]] | min)"
                else empty end)' "$pedal_log" >"$work/pacing.txt"
    [ -s "$work/pacing.txt" ] || fail "no complete stream in the transcript"
    while read -r wait gap; do
        echo "start wait $wait ms, smallest gap between data messages $gap ms"
        awk -v w="$wait" -v g="$gap" -v g0="$1" -v g1="$2" -v w0="$3" -v w1="$4" \
            'BEGIN { exit !(g >= g0 && g < g1 && w >= w0 && w < w1) }' \
            || fail "paced outside gap [$1, $2) ms, start wait [$3, $4) ms"
    done <"$work/pacing.txt"
}

# The pacing of each mode: 50 ms after each message and a 20 s start wait
# interactively, 40 ms and no start wait unattended (less 1 ms for the grain
# of Windows' timers).
interactive_paced() { pedal_paced 49 55 20000 22000; }
unattended_paced() { pedal_paced 39 45 0 1000; }

# The wait for the restarted pedal, at the pedal: 2500 ms after the end message
# before the search that leads to the SVN query.
pedal_waited_for_restart() {
    jq -se '(map(select(.kind == "svn-query"))[0].t) - (map(select(.kind == "end"))[0].t) >= 2500' \
        "$pedal_log" >/dev/null || fail "the SVN query less than 2500 ms after the end message"
}

# A display with no server (with none named, the framework tries :0,
# where a test run's own server may be).
absent_display=9000
while [ -e "/tmp/.X11-unix/X$absent_display" ]; do absent_display=$((absent_display + 1)); done

case "$case_name" in
interactive-update)
    # The pedal comes back from its restart in normal mode, as a real one does.
    start_virtual "back_name=Kelvo"
    ready_to_update
    screen_is "$(label_is "This software updater will update your Kelvo firmware to version 1.1.00 - R1550")" \
        || fail "not the release this build carries by default"
    screenshot interactive-ready
    lines=$(wc -l <"$screen_log")
    click_update
    wait_screen "$(label_is "Status: Firmware upgrade successful") and $(progress_is 1)" 120
    # From the click to the outcome: the button off and the status never empty.
    tail -n +"$((lines + 1))" "$screen_log" \
        | jq -se "map(select(any($main_window[]; .label == \"Status: Firmware upgrade successful\") | not))
                  | length > 0 and all(.[]; $(button_is update false) and ($(label_is "Status: ") | not))" \
            >/dev/null || fail "the window looked idle during the update"
    screenshot interactive-update-successful
    # The revision it reported beside it; nothing left to update in normal mode.
    screen_is "$(label_is "Device: Kelvo - R1550") and $(button_is update false)" \
        || fail "not the pedal's revision, or the button on beside a pedal in normal mode"
    # While it restarted, the device line said so.
    jq -se "any(.[]; $(label_is "Device: Kelvo boot (restarting)"))" "$screen_log" >/dev/null \
        || fail "the window never showed the pedal restarting"
    jq -se "any(.[]; $(label_is "Device: Not found")) | not" "$screen_log" >/dev/null \
        || fail "the restarting pedal was shown as not found"
    pedal_flashed_whole_image
    interactive_paced
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" = 1 ] || fail "SVN queries"
    click_close
    expect_exit 0 5
    ;;

interactive-retry-after-failure)
    # The pedal reports another number, so each update fails; the person tries
    # again on a pedal that came back in boot mode.
    start_virtual "svn=1600;back_name=Kelvo boot"
    ready_to_update
    for attempt in 1 2; do
        click_update
        # Each attempt starts from an empty bar, however full the last one left it.
        wait_screen "any($main_window[]; .progress > 0 and .progress < 0.1)" 10
        wait_screen "$(label_is "Status: Firmware upgrade failed. Please try again") and $(button_is update true)" 150
    done
    [ "$(pedal_count '.dir == "in" and .kind == "start"')" = 2 ] || fail "start messages"
    [ "$(pedal_count '.dir == "in" and .kind == "data" and .ok == true')" = 978 ] || fail "two whole streams"
    jq -se '[.[] | select(.dir == "in" and .kind == "data") | .index] == [range(0; 489)] + [range(0; 489)]' \
        "$pedal_log" >/dev/null || fail "the streams were not each whole and in order"
    interactive_paced
    click_close
    expect_exit 255 5
    ;;

autoupdate-success)
    start_virtual "" --autoupdate
    expect_exit 0 90
    pedal_flashed_whole_image
    unattended_paced
    pedal_waited_for_restart
    ;;

autoupdate-other-number)
    start_virtual "svn=1600" --autoupdate
    expect_exit 255 90
    said_why "Firmware upgrade failed. Please try again"
    pedal_flashed_whole_image
    ;;

autoupdate-pedal-never-back)
    start_virtual "back=0" --autoupdate
    expect_exit 255 120
    said_why "The pedal did not restart. Reconnect it in boot mode and try again"
    [ "$(pedal_count '.kind == "svn-query"')" = 0 ] || fail "a pedal that never came back was queried"
    ;;

autoupdate-no-svn-reply)
    start_virtual "reply=none" --autoupdate
    expect_exit 255 90
    said_why "The pedal did not report its firmware revision. Please try again"
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" = 1 ] || fail "SVN queries"
    ;;

autoupdate-erased-flash)
    # Reporting -1 (all bits set, as erased flash reads) is no number: the update failed.
    started=$(now_ms)
    start_virtual "svn=-1" --autoupdate
    expect_exit 255 90
    echo "ended $(( $(now_ms) - started )) ms after the start"
    pedal_flashed_whole_image
    ;;

autoupdate-short-reply)
    # A reply one byte short of a number, and a message of the pedal's right
    # after it that would complete one: no number, so the update failed.
    start_virtual "reply=short;noise=status" --autoupdate
    expect_exit 255 90
    said_why "The pedal did not report its firmware revision. Please try again"
    pedal_flashed_whole_image
    ;;

close-during-stall)
    # A send that never returns (a driver that hangs): a close still ends the
    # program within seconds, with the exit code the close gave it (an update
    # cut short failed), in both modes and long before the unattended bound.
    for mode in interactive unattended; do
        : >"$pedal_log"
        if [ "$mode" = interactive ]; then
            start_virtual "stall_after=20"
            ready_to_update
            click_update
        else
            start_virtual "stall_after=20" --autoupdate
        fi
        wait_pedal '.kind == "stalled"' 60
        wid=$(window_id "Firmware Updater") || fail "no window"
        click_close "$wid"
        # Interactively the close asks first; the bound counts from the answer.
        [ "$mode" = unattended ] || confirm_close
        closed=$(now_ms)
        expect_exit 255 15
        echo "$mode: ended $(( $(now_ms) - closed )) ms after the close button"
    done
    said_why "Closed before the update finished. Please run it again"
    # The port close at the end never returns: the program still ends, with the code it had.
    : >"$pedal_log"
    start_virtual "stall_at_close=1"
    ready_to_update
    closed=$(now_ms)
    click_close "$(window_id "Firmware Updater")"
    expect_exit 0 15
    echo "a close of the pedal's port that hangs: ended $(( $(now_ms) - closed )) ms after the close button"
    [ "$(pedal_count '.kind == "stalled"')" = 1 ] || fail "the close of the pedal's port did not hang"
    ;;

autoupdate-stalled-port)
    # A send to the pedal that never returns, at the first search's probe and
    # early in the transfer: the run still ends with -1 once its bound
    # (shortened here) and the grace for an orderly end have passed.
    bound_ms=3000
    for stall_after in 0 20; do
        started=$(now_ms)
        : >"$app_err"
        FLASHMERE_AUTOUPDATE_BOUND_MS=$bound_ms start_virtual "stall_after=$stall_after" --autoupdate
        expect_exit 255 30
        took=$(( $(now_ms) - started ))
        echo "stalled after $stall_after data messages: ended $took ms after the start"
        [ "$took" -ge "$bound_ms" ] || fail "ended before its bound"
        # Even before the first search has answered, an installer's log says why.
        said_why "Firmware upgrade failed. Please try again"
        [ "$(pedal_count '.kind == "stalled"')" = 1 ] || fail "the pedal did not stall"
        [ "$(pedal_count '.dir == "in" and .kind == "data"')" = "$stall_after" ] || fail "data messages before the stall"
    done
    ;;

interactive-pedal-never-back)
    # The pedal never comes back after its restart: the device line says it
    # restarts until the last search has failed, then what that search found;
    # with no pedal there the button is off; the bar stops short of full and
    # keeps its percentage, unlike a finished update.
    start_virtual "back=0"
    ready_to_update
    click_update
    wait_screen "$(label_is "Device: Kelvo boot (restarting)")" 60
    wait_screen "$(label_is "Status: The pedal did not restart. Reconnect it in boot mode and try again")" 60
    screen_is "$(label_is "Device: Not found") and $(button_is update false)" \
        || fail "after the failure the window does not show the pedal gone and the button off"
    screenshot interactive-pedal-never-back
    jq -se "[.[] | [$main_window[] | .progress | values][0]] | max < 0.99" "$screen_log" >/dev/null \
        || fail "the bar looked finished after the failure"
    jq -se "any(.[]; $(label_is "Device: Not found") and $(label_is "Status: Updating the firmware. Do not unplug the pedal"))
            | not" "$screen_log" >/dev/null || fail "the device line said not found before the last search"
    click_close
    expect_exit 255 5
    ;;

autoupdate-no-pedal)
    started=$(now_ms)
    start_virtual "present=0" --autoupdate
    expect_exit 255 10
    said_why "No pedal found. Connect it in boot mode (see Help) and try again"
    # The system's MIDI ports: there are none on a test machine.
    : >"$app_err"
    start_real --autoupdate
    expect_exit 255 10
    echo "both ended in $(( $(now_ms) - started )) ms"
    # A Linux machine whose sound modules are not loaded has no sequencer: that
    # is its reason, told once, and the system's own errors are not repeated.
    if [[ $FLASHMERE_APP != *.sh && ! -e /dev/snd/seq ]]; then
        said_why "MIDI is not available on this computer. Check that its sound drivers (with MIDI) are loaded"
        [ "$(grep -c '^Flashmere: ' "$app_err")" = 1 ] || fail "the reason not told once: $(cat "$app_err")"
        ! grep -q 'ALSA' "$app_err" || fail "the sequencer's errors on standard error: $(grep -m3 ALSA "$app_err")"
    fi
    ;;

no-display)
    # Without a desktop the window cannot be made: a reason, and no crash.
    take_turn
    for mode in --autoupdate ""; do
        code=0
        DISPLAY=":$absent_display" timeout 30 "$FLASHMERE_APP" $mode 2>>"$app_err" >/dev/null || code=$?
        expected=0
        [ -z "$mode" ] || expected=255
        [ "$code" = "$expected" ] || fail "exit code $code without a display (${mode:-interactive}), not $expected"
    done
    grep -c "no display" "$app_err" | grep -qx 2 || fail "no reason given: $(cat "$app_err")"
    ;;

interactive-no-pedal)
    start_virtual "present=0"
    # What to do next, from the start on.
    wait_screen "$(label_is "Device: Not found") and $(button_is update false) and $(label_is "Status: Connect the pedal in boot mode: hold the footswitch while powering it up (see Help)")" 15
    jq -se "any(.[]; $(label_is "Status: ")) | not" "$screen_log" >/dev/null || fail "an empty status line"
    screenshot interactive-no-pedal
    click_close
    expect_exit 0 5
    start_real
    real_window=$(window_id "Firmware Updater") || fail "no window of the real program"
    # Docks match the window to the desktop entry by its class (Linux's; Wine names its own).
    if [ -z "${WINEPREFIX:-}" ]; then
        wm_class=$(xprop -id "$real_window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p')
        startup_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../packaging/flashmere.desktop")
        [ -n "$wm_class" ] && [ "$wm_class" = "$startup_class" ] \
            || fail "window class '$wm_class', desktop entry's StartupWMClass '$startup_class'"
    fi
    sleep 1
    running "$app_pid" || fail "the real program did not stay open"
    click_close
    expect_exit 0 5
    ;;

not-in-boot-mode)
    # A pedal in normal mode is asked its revision: the window shows it and
    # says whether the image is newer; nothing is updated.
    how_to="hold the footswitch while powering it up (see Help)"
    start_virtual "name=Kelvo;old_svn=1500"
    wait_screen "$(label_is "Device: Kelvo - R1500") and $(label_is "Status: R1550 is newer: to update, $how_to") and $(button_is update false)" 15
    screenshot not-in-boot-mode
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" = 1 ] || fail "SVN queries"
    click_close
    expect_exit 0 5
    : >"$pedal_log"
    start_virtual "name=Kelvo;old_svn=1550"
    wait_screen "$(label_is "Device: Kelvo - R1550") and $(label_is "Status: The pedal already has this firmware. Nothing to update") and $(button_is update false)" 15
    screenshot pedal-up-to-date
    click_close
    expect_exit 0 5
    ;;

autoupdate-not-in-boot-mode)
    # Unattended: a pedal in normal mode that already has the image's revision
    # runs the image's firmware (0); any other is not updated (-1). Each says
    # so with its revision; neither is sent any firmware.
    start_virtual "name=Kelvo;old_svn=1550" --autoupdate
    expect_exit 0 15
    said_why "Kelvo - R1550: The pedal already has this firmware. Nothing to update"
    start_virtual "name=Kelvo;old_svn=1500" --autoupdate
    expect_exit 255 15
    said_why "Kelvo - R1500: R1550 is newer: to update, hold the footswitch while powering it up (see Help)"
    [ "$(pedal_count '.dir == "in" and (.kind == "start" or .kind == "data")')" = 0 ] || fail "firmware sent"
    ;;

autoupdate-unplugged-mid-transfer | interactive-unplugged-mid-transfer)
    # Gone after 100 data messages: the update fails at the next send, and
    # nothing reaches the pedal's port again (the transcript shows what would
    # have been lost).
    if [ "$case_name" = autoupdate-unplugged-mid-transfer ]; then
        start_virtual "unplug_after=100" --autoupdate
        expect_exit 255 60
        # The exit as the poll saw it: up to 50 ms late.
        within_ms "the exit after the unplug" "$(pedal_time '.kind == "gone"')" "$(now_pedal_ms)" 3000
        said_why "Pedal lost during the update. Reconnect it in boot mode and try again"
    else
        start_virtual "unplug_after=100"
        ready_to_update
        click_update
        # No pedal left to update: the button is off.
        lost="$(label_is "Status: Pedal lost during the update. Reconnect it in boot mode and try again")"
        lost="$lost and $(label_is "Device: Not found") and $(button_is update false)"
        wait_screen "$lost" 60
        within_ms "the outcome on the window after the unplug" "$(pedal_time '.kind == "gone"')" \
            "$(screen_time_after 0 "$lost")" 3000
        screenshot interactive-unplugged-mid-transfer
        sleep 1
        # The bar stops where the transfer stopped (100 of 489 data messages)
        # and stays there, never emptied or filled by the failure.
        jq -se "[.[] | [$main_window[] | .progress | values][0]] as \$bars
                | (\$bars | max) < 0.25 and \$bars[-1] > 0.18" "$screen_log" >/dev/null \
            || fail "the bar did not stop where the pedal was lost: $(jq -sc "[.[-3:][] | [$main_window[] | .progress | values][0]]" "$screen_log")"
        click_close
        expect_exit 255 5
    fi
    [ "$(pedal_count '.dir == "lost" and .kind == "data"')" = 0 ] || fail "data messages sent after the unplug"
    pedal_kinds_are '["probe","ack","start"] + [range(100) | "data"] + ["gone"]' \
        || fail "the transcript is not 100 data messages and then nothing"
    jq -se '[.[] | select(.kind == "data")] | all(.[]; .ok) and [.[].index] == [range(0; 100)]' "$pedal_log" \
        >/dev/null || fail "the data messages before the unplugging were not intact and in order"
    ;;

interactive-plugged-in-later)
    # Plugged in after the window is up: it finds the pedal itself, and the
    # update then goes as ever.
    start_virtual "plug_ms=3000"
    wait_screen "$(label_is "Device: Not found") and $(button_is update false)" 15
    ready_to_update
    within_ms "the pedal on the window after its plug-in" "$(pedal_time '.kind == "plugged"')" \
        "$(screen_time_after 0 "$(label_is "Device: Kelvo boot") and $(button_is update true)")" 2000
    click_update
    wait_screen "$(label_is "Status: Firmware upgrade successful") and $(progress_is 1)" 120
    pedal_flashed_whole_image
    click_close
    expect_exit 0 5
    ;;

interactive-unplugged-while-idle)
    # Unplugged with nothing to do, then plugged in again in boot mode: the
    # window follows it each way, and sends it nothing.
    start_virtual "unplug_ms=3000;replug_ms=1500"
    ready_to_update
    absent="$(label_is "Device: Not found") and $(button_is update false)"
    wait_screen "$absent" 10
    gone=$(pedal_time '.kind == "gone"')
    within_ms "not found on the window after the unplug" "$gone" "$(screen_time_after "$gone" "$absent")" 2000
    ready_to_update
    back=$(pedal_time '.kind == "back"')
    within_ms "the pedal on the window after it was plugged in again" "$back" \
        "$(screen_time_after "$back" "$(label_is "Device: Kelvo boot") and $(button_is update true)")" 2000
    [ "$(pedal_count '.dir == "lost"')" = 0 ] || fail "messages sent to the unplugged pedal"
    click_close
    expect_exit 0 5
    ;;

interactive-pedal-in-use | autoupdate-pedal-in-use)
    # Its pair is listed but another program holds it: named as in use, never
    # as not found, and nothing reaches it.
    if [ "$case_name" = autoupdate-pedal-in-use ]; then
        start_virtual "busy=1" --autoupdate
        expect_exit 255 15
        said_why "The pedal is in use by another program. Quit that program and try again"
        freed=1e9
    else
        # Let go 4 s after the start, once the window has shown it held.
        start_virtual "busy=1;busy_ms=4000"
        wait_screen "$(label_is "Device: Kelvo boot (in use by another program)") and $(button_is update false)" 15
        screenshot interactive-pedal-in-use
        ready_to_update
        freed=$(pedal_time '.kind == "free"')
        within_ms "the pedal ready on the window after the other program let go" "$freed" \
            "$(screen_time_after "$freed" "$(label_is "Device: Kelvo boot") and $(button_is update true)")" 2000
        jq -se "any(.[]; $(label_is "Device: Not found")) | not" "$screen_log" >/dev/null \
            || fail "the held pedal was shown as not found"
        click_close
        expect_exit 0 5
    fi
    [ "$(pedal_count ".t < $freed and (.dir == \"in\" or .dir == \"lost\")")" = 0 ] \
        || fail "messages reached the held pedal"
    ;;

two-pedals | two-pedals-updated-one-erased)
    # A second pedal in normal mode, with the image's number already, listed
    # before the one in boot mode; both are named "Kelvo" after the restart.
    # Only the one in boot mode is updated, and only its number counts.
    export VIRTUAL_PEDAL_SECOND="name=Kelvo;old_svn=1550"
    if [ "$case_name" = two-pedals ]; then
        start_virtual "" --autoupdate
        expect_exit 0 90
    else
        # It comes back erased (-1, no number), while the other says 1550.
        start_virtual "svn=-1" --autoupdate
        expect_exit 255 90
    fi
    pedal_flashed_whole_image
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" -ge 1 ] || fail "the updated pedal was not asked its number"
    [ "$(second_count '.dir == "in" and (.kind == "start" or .kind == "data" or .kind == "end")')" = 0 ] \
        || fail "the second pedal received firmware messages"
    [ "$(second_count '.kind == "svn-query"')" = 0 ] || fail "the second pedal was asked its number"
    ;;

late-acknowledgement)
    # It answers the probe after 350 ms, when the 300 ms wait is over: not found.
    started=$(now_ms)
    start_virtual "ack_ms=350" --autoupdate
    expect_exit 255 10
    echo "auto-update ended in $(( $(now_ms) - started )) ms"
    start_virtual "ack_ms=350"
    wait_screen "$(label_is "Device: Not found") and $(button_is update false)" 15
    wait_pedal '.kind == "ack"' 5
    pedal_kinds_are '["probe","ack"]' || fail "not one probe and one late acknowledgement"
    jq -se '.[1].t - .[0].t >= 350' "$pedal_log" >/dev/null || fail "the acknowledgement was not late"
    click_close
    expect_exit 0 5
    ;;

other-port-pairs)
    # Eight pairs listed before the pedal that never answer, 300 ms each to
    # probe (2.4 s): the pedal in boot mode is probed before them, at the first
    # search and at the one after its restart.
    start_virtual "ports=P1,P2,P3,P4,P5,P6,P7,P8" --autoupdate
    wait_screen "$(label_is "Device: Kelvo boot")" 15
    expect_exit 0 90
    pedal_flashed_whole_image
    jq -rs '"the pedal probed at \(map(select(.kind == "probe"))[0].t | floor) ms, and \(map(select(.kind == "probe"))[1].t
             - map(select(.kind == "end"))[0].t | floor) ms after the end message"' "$pedal_log"
    jq -se '(map(select(.kind == "probe")) | map(.t)) as $p | (map(select(.kind == "end")) | .[0].t) as $restart
            | ($p | length) == 2 and $p[0] < 2000 and $p[1] - $restart < 2500 + 2000' "$pedal_log" >/dev/null \
        || fail "the pedal was probed after the other pairs"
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
    # The updater ends on the reply, so the noise after it may be cut short too.
    jq -se --arg n "$noise" --arg q "$query_noise" \
        'map(.kind) | .[index("svn-query") + 1:] as $after
         | (($q | split(",") | map("noise-" + .)) + ["svn-reply"]) as $head
         | ($n | split(",") | map("noise-" + .)) as $tail
         | $after[:$head | length] == $head and $after[$head | length:] == $tail[:($after | length) - ($head | length)]' \
        "$pedal_log" >/dev/null \
        || fail "not the noise expected around the SVN reply: $(jq -sc 'map(.kind) | .[index("svn-query"):]' "$pedal_log")"
    ;;

close-during-start-wait | close-during-transfer | close-during-restart-wait | close-during-search)
    # A run closed before its outcome has updated nothing: an installer must read failure.
    expected=255
    if [ "$case_name" = close-during-start-wait ]; then
        start_virtual ""
        ready_to_update
        click_update
        wait_screen "any($main_window[]; .progress > 0 and .progress < 0.1)" 30
        # Interactively a close while the firmware is written asks first;
        # keeping on leaves the update running.
        click_close
        wait_screen "$question" 10
        screenshot close-question
        bar=$(tail -n1 "$screen_log" | jq "[$main_window[] | .progress | values][0]")
        click_button "$question_title" "Keep updating"
        wait_screen "($question | not) and any($main_window[]; .progress > $bar)" 10
        running "$app_pid" || fail "ended after keep updating"
        click_close
        wait_screen "$question" 10
    elif [ "$case_name" = close-during-transfer ]; then
        start_virtual "" --autoupdate
        until [ -s "$pedal_log" ] && [ "$(pedal_count '.kind == "data"')" -ge 50 ]; do
            running "$app_pid" || fail "ended early"; sleep 0.1
        done
    else
        # A studio's worth of other pairs: each search after the restart probes
        # eight silent pairs for 300 ms each before it would reach the pedal.
        pedal="restart_ms=60000"
        [ "$case_name" = close-during-search ] && pedal="ports=P1,P2,P3,P4,P5,P6,P7,P8;back=0"
        start_virtual "$pedal" --autoupdate
        until [ -s "$pedal_log" ] && [ "$(pedal_count '.kind == "end"')" -ge 1 ]; do
            running "$app_pid" || fail "ended early"; sleep 0.1
        done
        # Into the 2.5 s wait, or well into the first search after it.
        if [ "$case_name" = close-during-search ]; then sleep 3.2; else sleep 0.5; fi
    fi
    wid=$(window_id "Firmware Updater") || fail "no window"
    received=$(pedal_count '.dir == "in"')
    closed=$(now_ms)
    # From the confirmed close, the same bound as unattended.
    if [ "$case_name" = close-during-start-wait ]; then
        click_button "$question_title" "Stop and close"
    else
        click_close "$wid"
    fi
    expect_exit $expected 3
    took=$(( $(now_ms) - closed ))
    after=$(( $(pedal_count '.dir == "in"') - received ))
    echo "ended $took ms after the close button; the pedal received $after messages from just before the click on"
    # The close cuts short the wait or the search that it falls into: the
    # restart wait sat out (2.5 s) or a search of eight pairs (2.4 s) would pass
    # this; the rest is the click's way and the teardown on a loaded machine.
    [ "$took" -lt 1200 ] || fail "the close took $took ms"
    # Only what went out while the click itself was on its way: at a data
    # message every 40 ms, a transfer that went on would pass three in 160 ms.
    [ "$after" -le 3 ] || fail "$after messages reached the pedal after the close"
    ;;

second-copy)
    start_virtual ""
    ready_to_update
    first_pid=$app_pid
    second_started=$(now_ms)
    start_virtual ""
    expect_exit 0 5
    echo "the second copy ended in $(( $(now_ms) - second_started )) ms"
    # Started by an installer, a second copy has updated nothing.
    start_virtual "" --autoupdate
    expect_exit 255 5
    [ "$(timeout 10 xdotool search --onlyvisible --name '^Firmware Updater$' | wc -l)" = 1 ] || fail "a second window"
    app_pid=$first_pid
    running "$app_pid" || fail "the first copy ended"
    click_update
    wait_screen "any($main_window[]; .progress > 0)" 10
    # Closed in its start wait, and asked, stopped: an update cut short, so a failed one.
    click_close
    stop_if_asked 10
    expect_exit 255 5
    ;;

command-line)
    # Answered on the standard streams and at once: no window, no display
    # needed, and no wait for the lock of a copy that runs.
    usage="Usage: flashmere [--autoupdate | --help | --version]"
    # answers PROGRAM CODE OUT ERR ARGS...: the exit code, and the first line
    # of each stream (a line that the Windows program ends with CR LF).
    answers() {
        local program=$1 expected=$2 out=$3 err=$4 code=0
        shift 4
        DISPLAY="$answer_display" timeout $(( 10 * time_scale / 1000 )) "$program" "$@" \
            >"$work/out.txt" 2>"$work/err.txt" || code=$?
        [ "$code" = "$expected" ] || fail "exit code $code for [$*], not $expected"
        [ "$(head -n1 "$work/out.txt" | tr -d '\r')" = "$out" ] || fail "[$*] printed: $(cat "$work/out.txt")"
        [ "$(head -n1 "$work/err.txt" | tr -d '\r')" = "$err" ] || fail "[$*] said: $(cat "$work/err.txt")"
    }
    # First on a display with no server, where a window could not open.
    answer_display=:$absent_display
    answers "$FLASHMERE_APP" 0 "$usage" "" --help
    grep -q "^  -h, --help" "$work/out.txt" || fail "the help names no switches"
    grep -q "^Exit codes:" "$work/out.txt" || fail "the help names no exit codes"
    answers "$FLASHMERE_APP" 0 "$usage" "" -h
    answers "$FLASHMERE_APP" 0 "Flashmere by Brightlane 2.0" "" --version
    tr -d '\r' <"$work/out.txt" | grep -qx "Firmware image: Kelvo 1.1.00 - R1550" || fail "no image revision"
    answers "$FLASHMERE_APP" 255 "" 'Flashmere: unknown switch "--bogus"' --bogus
    tr -d '\r' <"$work/err.txt" | sed -n 2p | grep -qxF "$usage" || fail "no usage line after the error"
    answers "$FLASHMERE_APP" 255 "" 'Flashmere: unknown switch "-autoupdate"' -autoupdate
    answers "$FLASHMERE_APP" 255 "" 'Flashmere: unexpected argument "x"' --autoupdate x
    # While a copy runs, holding the lock that a second copy would wait for.
    start_virtual ""
    ready_to_update
    answer_display=$DISPLAY
    answers "$FLASHMERE_VIRTUAL_APP" 0 "Flashmere by Brightlane 2.0" "" --version
    answers "$FLASHMERE_VIRTUAL_APP" 255 "" 'Flashmere: unknown switch "--AUTOUPDATE2"' --AUTOUPDATE2
    running "$app_pid" || fail "the copy that runs ended"
    click_close
    expect_exit 0 5
    ;;

readme)
    # The README's quick commands, as it writes them, end as it says.
    readme="$(dirname "$0")/../../README.md"
    commands=$(awk '/^```sh$/ { block = 1; next } /^```$/ { block = 0 } block' "$readme")
    shown() { grep -E "$1" <<<"$commands" || fail "the README shows no command like: $1"; }
    answered=$(shown '^flashmere --(help|version) ')
    updates=$(shown '^(VIRTUAL_PEDAL=[^ ]+ )?\./run\.sh --virtual-pedal --autoupdate; echo \$\?.*[0-9]+$')
    while read -r line; do
        switch=${line#flashmere }
        switch=${switch%% *}
        out=$(DISPLAY=:$absent_display "$FLASHMERE_APP" "$switch") || fail "'flashmere $switch' failed"
        # What the README says it prints.
        said=$(sed 's/.*# //' <<<"$line")
        [ "$switch" != --version ] || grep -qF "${said%%,*}" <<<"$out" || fail "'flashmere --version' did not print: $said"
        [ "$switch" != --help ] || grep -q "^Exit codes:" <<<"$out" || fail "'flashmere --help' names no exit codes"
    done <<<"$answered"
    while read -r line; do
        config=$(sed -n "s/^VIRTUAL_PEDAL='\([^']*\)' .*/\1/p" <<<"$line")
        expected=${line##* }
        start_virtual "$config" --autoupdate
        expect_exit "$expected" 90
        echo "README: $line"
    done <<<"$updates"
    ;;

help)
    start_virtual ""
    ready_to_update
    help_shown='any(.windows[]; .title == "Firmware Update Help"
                and any(.items[]; (.editor // "" | startswith("Firmware Update Procedure. \n")) and .readOnly))'
    click_help
    # On a saturated machine a click has once been lost between X and the
    # window; a second click only replaces the help window, so it is tried again.
    if ! await_screen "$help_shown" 5; then
        echo "no help window 5 s after the click: clicked again"
        click_help
    fi
    wait_screen "$help_shown" 10
    screenshot help-window
    # Escape closes it, as a key from the desktop.
    help_window=$(window_id "Firmware Update Help") || fail "no help window on the desktop"
    timeout 10 xdotool windowfocus --sync "$help_window" key Escape
    wait_screen "all(.windows[]; .title != \"Firmware Update Help\")" 5
    # Back in the main window the Help button has the focus: Space presses it.
    timeout 10 xdotool windowfocus --sync "$(window_id "Firmware Updater")" key space
    wait_screen "$help_shown" 10
    click_close
    expect_exit 0 5
    ;;

*)
    fail "no such case: $case_name"
    ;;
esac
echo "PASS: $case_name"
