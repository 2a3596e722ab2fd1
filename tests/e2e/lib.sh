# Helpers for driving the real program in a real window, as a person or an
# installer would. Sourced by cases.sh; expects DISPLAY, FLASHMERE_APP,
# FLASHMERE_VIRTUAL_APP and ARTEFACTS in the environment.

set -euo pipefail
# The cases click where the controls are at scale 1 (the program follows GDK_SCALE).
unset GDK_SCALE

# The program allows one copy per machine (a lock file in /var/tmp), so cases
# from concurrent test runs on this machine take turns for it, from the first
# start on. A virtual-pedal copy that has a lock of its own (FLASHMERE_INSTANCE,
# given to cases that run side by side) needs no turn. (Under Wine, one copy
# per Wine prefix: the Windows cases name their own lock.)
take_turn() {
    [ -z "${turn_taken:-}" ] || return 0
    exec 9>"${FLASHMERE_INSTANCE_LOCK:-/tmp/flashmere-e2e.lock}"
    flock -w 900 9 || { echo "another test run kept the program's lock for 15 minutes" >&2; exit 1; }
    turn_taken=1
}

# Cases that run side by side each have an X server of their own, where a
# window is found by its title alone.
if [ -n "${FLASHMERE_INSTANCE:-}" ]; then
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
    start_xvfb
fi

work=$(mktemp -d)
pedal_log="$work/pedal.jsonl"
second_log="$work/second-pedal.jsonl"
screen_log="$work/screen.jsonl"
app_err="$work/stderr.txt"
app_pid=""
started_pids=()
exit_code=""

cleanup() {
    for pid in "${started_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    # Whatever the program said (JUCE assertions included) shows in the test's
    # output; X's complaints about atoms that only a window manager would define do not.
    if [ -s "$app_err" ] && grep -qv "BadAtom" "$app_err"; then
        echo "--- program's stderr"
        grep -v "BadAtom" "$app_err" || true
    fi
    rm -rf "$work"
    [ -z "${FLASHMERE_INSTANCE:-}" ] || stop_xvfb
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$screen_log" ] && { echo "--- last screen"; tail -n1 "$screen_log"; } >&2
    screenshot "failure-${case_name:-case}"
    exit 1
}

# The waits below look often, and under emulation (the real-MIDI guest) every
# process that a look starts costs: the clock and the pause are the shell's own.
# (A FIFO that this shell holds open for writing too, so a read on it only times out.)
mkfifo "$work/nap"
exec {nap_fd}<>"$work/nap"
nap() { read -rt "$1" -u "$nap_fd" || true; }
now_ms() { local us=${EPOCHREALTIME/[.,]/}; echo $(( us / 1000 )); }
# before MS: whether that time, on now_ms's clock, is still to come.
before() { local us=${EPOCHREALTIME/[.,]/}; [ $(( us / 1000 )) -lt "$1" ]; }

# Milliseconds a second of the cases' time limits: more under Wine, whose
# first start of a program in a fresh prefix alone can take seconds.
time_scale=$(( 1000 * ${FLASHMERE_TIME_SCALE:-1} ))

# start_virtual PEDAL_CONFIG [ARGS...]: the updater on the virtual pedal, in the
# background; with a second pedal when VIRTUAL_PEDAL_SECOND is set.
start_virtual() {
    local config=$1
    shift
    [ -n "${FLASHMERE_INSTANCE:-}" ] || take_turn
    VIRTUAL_PEDAL="$config" VIRTUAL_PEDAL_LOG="$pedal_log" VIRTUAL_PEDAL_SECOND_LOG="$second_log" \
        FLASHMERE_SCREEN_LOG="$screen_log" \
        "$FLASHMERE_VIRTUAL_APP" "$@" 2>>"$app_err" >/dev/null &
    app_pid=$!
    started_pids+=("$app_pid")
}

# start_real [ARGS...]: the updater on the system's MIDI ports (none here).
start_real() {
    take_turn
    "$FLASHMERE_APP" "$@" 2>>"$app_err" >/dev/null &
    app_pid=$!
    started_pids+=("$app_pid")
}

# running PID: whether that child of this shell still runs. Not kill -0 alone:
# a child that has ended is a zombie until the shell reaps it, and under load an
# ended program has gone unreaped for minutes, answering kill -0 all along.
running() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# await_exit SECONDS: whether the program ends within SECONDS; its exit code goes to exit_code.
await_exit() {
    local deadline=$(( $(now_ms) + $1 * time_scale ))
    while running "$app_pid"; do
        before "$deadline" || return 1
        nap 0.05
    done
    exit_code=0
    wait "$app_pid" || exit_code=$?
}

# wait_exit SECONDS: the same, and the case fails when it does not end.
wait_exit() {
    await_exit "$1" || fail "still running after $1 s"
}

# screen_is JQ_FILTER: whether the last screen the program showed matches.
screen_is() {
    [ -s "$screen_log" ] && tail -n1 "$screen_log" | jq -e "$1" >/dev/null 2>&1
}

# await_screen JQ_FILTER SECONDS: whether the screen comes to match within SECONDS.
await_screen() {
    local deadline=$(( $(now_ms) + $2 * time_scale ))
    until screen_is "$1"; do
        before "$deadline" || return 1
        running "$app_pid" || fail "program ended while waiting for: $1"
        nap 0.1
    done
}

# wait_screen JQ_FILTER SECONDS
wait_screen() {
    await_screen "$1" "$2" || fail "screen never showed: $1"
}

# Filters over the main window's items, for wait_screen and screen_is.
main_window='(.windows[] | select(.title == "Firmware Updater") | .items)'
label_is() { echo "any($main_window[]; .label == \"$1\")"; }
button_is() { echo "any($main_window[]; .button == \"$1\" and .enabled == $2)"; }
progress_is() { echo "any($main_window[]; .progress == $1)"; }

window_id() {
    # A window that vanishes while xdotool looks through the tree fails its
    # search with BadWindow (Wine makes short-lived ones): look again.
    local id
    for _ in 1 2 3 4 5; do
        id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
        [ -z "$id" ] || { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# click WINDOW_TITLE X Y: a left click at window coordinates.
click() {
    local wid
    wid=$(window_id "$1")
    click_in "$wid" "$2" "$3"
}

# click_in WINDOW_ID X Y: the same in a window already found, without the search's delay.
# The pointer then moves a pixel, as a hand's would: JUCE reads its X events
# only when the connection has more to read, and a click that its own drawing
# had already taken off the connection waited, unseen, for the next event.
click_in() {
    timeout 10 xdotool mousemove --window "$1" "$2" "$3" click 1 mousemove_relative 1 0
}

# The main window is 650 x 270 with a 4-pixel border and a 26-pixel title bar,
# so the panel starts at (4, 30); these are the centres of its controls.
click_update() { click "Firmware Updater" $((4 + 538 + 47)) $((30 + 165 + 15)); }
click_help() { click "Firmware Updater" $((4 + 538 + 47)) $((30 + 2 + 15)); }
# JUCE's own title bar carries the close button at its right end. With a
# window id, in that window at once.
click_close() {
    if [ $# -gt 0 ]; then click_in "$1" 630 17; else click "Firmware Updater" 630 17; fi
}

# The question that a close during an update asks, and its buttons.
question_title="Stop the update?"
question='any(.windows[]; .title == "Stop the update?")'

# click_button WINDOW_TITLE BUTTON_TEXT: a click at the centre of that button,
# where the last screen shows it.
click_button() {
    local bounds x y w h
    bounds=$(tail -n1 "$screen_log" | jq -r --arg w "$1" --arg b "$2" \
        'first(.windows[] | select(.title == $w) | .items[] | select(.button == $b) | .bounds) // empty')
    [ -n "$bounds" ] || fail "no button \"$2\" in the window \"$1\""
    read -r x y w h <<<"$bounds"
    # The title is a pattern to xdotool.
    click "$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')" $((x + w / 2)) $((y + h / 2))
}

# confirm_close: the question that the close asked is answered "Stop and close".
confirm_close() {
    wait_screen "$question" 10
    click_button "$question_title" "Stop and close"
}

# stop_if_asked SECONDS: when the close has asked whether to stop the update
# (within SECONDS, while the program runs), "Stop and close", found without a
# screen log, as for the real program: the right of the two buttons centred
# at the question's foot.
stop_if_asked() {
    local deadline=$(( $(now_ms) + $1 * time_scale )) wid WIDTH HEIGHT
    while running "$app_pid" && before "$deadline"; do
        wid=$(timeout 10 xdotool search --onlyvisible --name '^Stop the update\?$' 2>/dev/null | head -n1) || true
        if [ -n "$wid" ]; then
            eval "$(timeout 10 xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=')"
            click_in "$wid" $((WIDTH / 2 + 60)) $((HEIGHT - 21))
            return 0
        fi
        nap 0.2
    done
}

screenshot() {
    mkdir -p "$ARTEFACTS"
    timeout 30 import -window root "$ARTEFACTS/$1.png" 2>/dev/null || true
}

# Pedal transcript queries; the second pedal's with second_count.
pedal_count() { jq -s "[.[] | select($1)] | length" "$pedal_log"; }
second_count() { jq -s "[.[] | select($1)] | length" "$second_log"; }

# Times, in ms since the pedal was created: the screen log starts just before
# it, so the two logs' times can be compared as they are.
# pedal_time JQ_FILTER: the first event of the transcript that matches.
pedal_time() { jq -s "[.[] | select($1)][0].t // error(\"none\")" "$pedal_log"; }
# screen_time_after MS JQ_FILTER: the first screen, from that time on, that matches.
screen_time_after() {
    jq -s --argjson from "$1" "[.[] | select(.t >= \$from and ($2))][0].t // error(\"none\")" "$screen_log"
}
# now_pedal_ms: the time now, on the same clock.
now_pedal_ms() { echo $(( $(now_ms) - $(head -n1 "$screen_log" | jq '.epochMs - .t | floor') )); }

# within_ms WHAT FROM TO BOUND: prints how long WHAT took and fails beyond the
# bound, or when either time is missing (the log never showed it).
within_ms() {
    local took
    [ -n "$2" ] && [ -n "$3" ] || fail "$1: no time for one end"
    took=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%d", b - a }')
    echo "$1: $took ms"
    [ "$took" -le "$4" ] || fail "$1 took $took ms, more than $4"
}

# await_pedal JQ_FILTER SECONDS COUNT [PID]: whether the transcript comes to
# hold more than COUNT events that match within SECONDS (while PID runs, when
# given). One jq follows the transcript as it grows, rather than one that
# reads all of it at every look.
await_pedal() {
    local matches=$work/matches-$RANDOM deadline=$(( $(now_ms) + $2 * time_scale )) found=1 follower lines
    : >"$matches"
    setsid bash -c 'tail -s 0.1 -n +1 -F "$1" 2>/dev/null | jq --unbuffered -c "select($2) | 0"' \
        follow "$pedal_log" "$1" >"$matches" 2>/dev/null &
    follower=$!
    while :; do
        mapfile -t lines <"$matches"
        [ "${#lines[@]}" -le "$3" ] || { found=0; break; }
        before "$deadline" || break
        [ -z "${4:-}" ] || running "$4" || break
        nap 0.1
    done
    kill -- "-$follower" 2>/dev/null || true
    wait "$follower" 2>/dev/null || true
    rm -f "$matches"
    return "$found"
}

# wait_pedal JQ_FILTER SECONDS: until an event of the transcript matches.
wait_pedal() {
    await_pedal "$1" "$2" 0 || fail "the pedal never logged: $1"
}

# said_why TEXT: an unattended run's failure, in the words its window shows,
# on standard error (a line that the Windows program ends with CR LF).
said_why() {
    tr -d '\r' <"$app_err" | grep -Fx "Flashmere: $1" >/dev/null || fail "standard error does not say: $1"
}

expect_exit() { # expect_exit CODE SECONDS
    wait_exit "$2"
    [ "$exit_code" = "$1" ] || fail "exit code $exit_code, expected $1"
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

# pedal_kinds_are JQ_ARRAY: the kinds of the transcript's events, in order.
pedal_kinds_are() {
    jq -se "map(.kind) == $1" "$pedal_log" >/dev/null
}
