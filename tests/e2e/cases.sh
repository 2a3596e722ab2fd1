#!/usr/bin/env bash
# End-to-end cases: the real programs in a real window, with the real pauses.
# Usage: cases.sh CASE
case_name=$1
source "$(dirname "$0")/lib.sh"

expect_exit() { # expect_exit CODE SECONDS
    wait_exit "$2"
    [ "$exit_code" = "$1" ] || fail "exit code $exit_code, expected $1"
}

ready_to_update() {
    wait_screen "$(label_is "Device: Kelvo boot") and $(button_is update true)" 15
}

# The pedal received the whole image, intact and in order, and flashed it.
pedal_flashed_whole_image() {
    [ "$(pedal_count '.dir == "in" and .kind == "start"')" = 1 ] || fail "start messages"
    [ "$(pedal_count '.dir == "in" and .kind == "end"')" = 1 ] || fail "end messages"
    jq -se '[.[] | select(.dir == "in" and .kind == "data")] as $d
            | ($d | length) == 489 and all($d[]; .ok == true and .len == 599)
              and ([$d[].index] == [range(0; 489)])' "$pedal_log" >/dev/null \
        || fail "the 489 data messages were not all intact and in order"
    jq -se 'any(.[]; .kind == "flashed" and .ok == true)' "$pedal_log" >/dev/null || fail "not flashed"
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
