# Helpers of the cases that run inside the real-MIDI guest (guest.sh), for
# the Linux program (cases.sh) and the Windows one under Wine
# (tests/windows/real-midi-cases.sh). Sourced after tests/e2e/lib.sh; expects
# case_name, FLASHMERE_ALSA_PEDAL and DISPLAY in the environment.
real_midi_dir=$(dirname "${BASH_SOURCE[0]}")

# Emulated, the program takes many times longer to start and to draw.
start_s=120
# An unattended run ends by itself within its bound from the program's start,
# and the grace after it for an orderly end, both read from where the program
# has them; a little more for this script's own delays.
app_constant() { sed -n "s/.*constexpr int $1 = \([0-9]*\);.*/\1/p" "$real_midi_dir/../../src/app/Application.h"; }
autoupdate_limit_s=$(( ($(app_constant autoUpdateBoundMs) + $(app_constant endGraceMs)) / 1000 + 20 ))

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
# (a USB device's once the host side has enumerated it) with its first port,
# which is added after the client: a program that reads the ports once must
# find the pedal's.
wait_client() {
    local deadline=$(( $(now_ms) + $2 * 1000 ))
    local clients i
    while :; do
        mapfile -t clients </proc/asound/seq/clients
        for i in "${!clients[@]}"; do
            [[ ${clients[i]} == "Client "*"\"$1\""* && ${clients[i + 1]:-} == "  Port "* ]] && return 0
        done
        before "$deadline" || return 1
        nap 0.05
    done
}

# print_thread_waits PID...: what each thread of those processes waits in, as the kernel sees it.
print_thread_waits() {
    local pid task
    for pid in "$@"; do
        echo "process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
        for task in /proc/"$pid"/task/*; do
            echo "thread $(cat "$task/comm" 2>/dev/null): state $(awk '{print $3}' "$task/stat" 2>/dev/null)," \
                 "in $(cat "$task/wchan" 2>/dev/null), syscall $(cut -d' ' -f1 "$task/syscall" 2>/dev/null)"
        done
    done
}

# print_threads PID...: the same, and each thread's stack, for a program that does not end.
print_threads() {
    local pid
    for pid in "$@"; do
        print_thread_waits "$pid"
        timeout 300 gdb -p "$pid" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' || true
    done
}

# close_and_expect CODE: closes the window and expects that exit code. Under a
# heavily loaded emulation a click has been seen to go missing; a second one
# shows whether the program ignores the close button or just never saw the click.
close_and_expect() {
    local clicked
    clicked=$(now_ms)
    click_close
    # A close while the firmware is being written asks first.
    stop_if_asked 10
    local deadline=$(( clicked + 30000 ))
    while running "$app_pid" && before "$deadline"; do nap 0.2; done
    if running "$app_pid"; then
        echo "still open 30 s after the close button: a second click"
        screenshot "$case_name-still-open"
        print_threads "$app_pid"
        # A window that has gone meanwhile belongs to a program that is ending.
        click_close || true
    fi
    expect_exit "$1" 30
    echo "the program ended $(( $(now_ms) - clicked )) ms after the close button"
}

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
    await_pedal "$1" "$2" "${3:-0}" "$app_pid" && return 0
    running "$app_pid" || fail "program ended while waiting for: $1"
    fail "the pedal never saw: $1"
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

# usb_pedal_flashed_whole_image: the whole image reached the USB pedal, and
# the median gap between its data messages is at least 38 ms.
usb_pedal_flashed_whole_image() {
    pedal_flashed_whole_image
    jq -se '[.[] | select(.dir == "in" and .kind == "data") | .t]
        | [range(1; length) as $i | .[$i] - .[$i - 1]] | sort | .[length / 2 | floor] >= 38' "$pedal_log" >/dev/null \
        || fail "data messages paced less than 38 ms apart (median)"
}

# What the pedal saw, in a line: how many events of each kind, and data messages not intact.
pedal_summary() {
    jq -rs '([.[] | .kind] | group_by(.) | map("\(.[0]) \(length)") | join(", "))
            + "; data not intact: \([.[] | select(.kind == "data" and .ok == false)] | length)"' "$pedal_log"
}

# pedal_restart: when the pedal went, came back and was probed again, after its
# end message: a run that failed after the restart shows whether it was back in time.
pedal_restart() {
    jq -rs '(map(select(.kind == "end"))[0].t) as $ended
            | if $ended == null then empty else
                "the pedal after its end message, in ms: "
                + ([("gone", "back", "probe") as $kind
                    | (map(select(.kind == $kind and .t >= $ended))[0].t) as $t
                    | "\($kind) \(if $t == null then "never" else ($t - $ended | round) end)"] | join(", "))
              end' "$pedal_log"
}

# autoupdate_expecting CODE SECONDS: the program, run unattended, ends within
# SECONDS with CODE; how long it took and what the pedal saw are printed first.
autoupdate_expecting() {
    local started ended=1
    started=$(now_ms)
    start_real --autoupdate
    await_exit "$2" || ended=0
    [ "$ended" = 0 ] || echo "exit $exit_code after $(( $(now_ms) - started )) ms from the program's start"
    # How far it got; for a program that does not end, its processes and
    # where each of its threads waits (under Wine, the case's child is
    # timeout, and the program a process of Wine's).
    echo "the pedal saw: $(pedal_summary)"
    pedal_restart || true
    if [ "$ended" = 0 ]; then
        ps -eLo pid,lwp,stat,etime,wchan:28,comm,args \
            | awk -v pid="$app_pid" 'NR == 1 || $1 == pid || (tolower($0) ~ /flashmere|wine/ && !/awk/)' || true
        print_threads $(pgrep -x 'flashmere(\.exe)?')
        fail "still running after $2 s"
    fi
    [ "$exit_code" = "$1" ] || fail "exit code $exit_code, expected $1"
}

# update_clicked_sends_nothing: the program started with its window on a pedal
# that is not in boot mode asks it its revision, a click on "update" (off)
# sends the pedal nothing, and the close button ends the program with 0.
update_clicked_sends_nothing() {
    start_real
    window_id "Firmware Updater" >/dev/null || fail "no window"
    wait_pedal '.kind == "ack"' "$start_s"
    sleep 5
    click_update
    sleep 5
    screenshot "$case_name"
    close_and_expect 0
    stop_pedal
    [ "$(pedal_count '.dir == "in" and .kind == "svn-query"')" -ge 1 ] || fail "the pedal in normal mode was not asked its revision"
    [ "$(pedal_count '.dir == "in" and .kind != "probe" and .kind != "svn-query"')" = 0 ] \
        || fail "more than probes and the revision query reached a pedal not in boot mode"
}

# watch_probes: when the through port and each VirMIDI pair is probed, and when
# the pedal first answers, noted by monitors started after the pedal. The
# through port echoes to every subscriber, and a VirMIDI port passes what it
# gets to its raw device.
watch_probes() {
    monitor through stdbuf -oL aseqdump -p "Midi Through"
    for k in 0 1 2 3; do
        monitor "virmidi$k" bash -c "stdbuf -o0 od -An -v -tx1 -w1 </dev/snd/midiC0D$k | grep --line-buffered -x ' f7'"
    done
    monitor pedal stdbuf -oL aseqdump -p "Kelvo boot"
}

# pedal_probed_first: after watch_probes and stop_monitors, the pedal in boot
# mode answered, and no other pair was probed at all: it is probed first,
# wherever it is listed, and after its restart only pairs new since are.
pedal_probed_first() {
    local k
    [ -n "$(sed -n 3p "$work/pedal")" ] || fail "the pedal never answered"  # aseqdump prints two lines of header first
    [ -z "$(sed -n 3p "$work/through")" ] || fail "the through port was probed"
    for k in 0 1 2 3; do
        [ ! -s "$work/virmidi$k" ] || fail "VirMIDI $k was probed"
    done
}

# usb_card NAME: the number of the sound card that the host side made for the USB device of that product name.
usb_card() { sed -n "s/^ *\([0-9]*\) \[.*\]: USB-Audio - $1\$/\1/p" /proc/asound/cards; }

# raw_input_held CARD: whether a program holds the card's first raw MIDI input open.
raw_input_held() { sed -n '/^Input/,$p' "/proc/asound/card$1/midi0" 2>/dev/null | grep -q "Owner PID"; }

# hold_pedal_input NAME: another program (amidi, dumping what comes in) holds
# the raw MIDI input of the USB pedal of that product name, the one the
# sequencer's port reads from; its pid goes to holder_pid.
hold_pedal_input() {
    local card deadline
    card=$(usb_card "$1")
    [ -n "$card" ] || fail "no sound card for the USB device \"$1\": $(cat /proc/asound/cards)"
    amidi -p "hw:$card,0" -d >/dev/null 2>&1 &
    holder_pid=$!
    started_pids+=("$holder_pid")
    deadline=$(( $(now_ms) + 10000 ))
    until raw_input_held "$card"; do
        before "$deadline" || fail "amidi did not open hw:$card,0"
        nap 0.05
    done
}
