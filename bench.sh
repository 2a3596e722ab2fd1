#!/usr/bin/env bash
# ./bench.sh [RUNS]: RUNS (default 5) unattended updates of the updater on the
# virtual pedal, in real time (about 25 s each) under a private X server.
# Prints figures for every run and their medians; it judges nothing. Other work
# on the machine shows in them, so the load average is printed as well.
#
# The pedal is the default one: one port pair, its answers after 5 ms, its
# ports back 1000 ms after the end message. Its transcript gives the pedal's
# side, the screen log the window's, /usr/bin/time the process's.
#
#   exit       the program's exit code (0: the pedal took the update)
#   transfer   the transfer at the pedal, from its receipt of the start message
#              to that of the end message, divided by the pauses that fall in
#              that span: one after each data message (the pause after the
#              end message falls outside it). 1.000 would mean no time at all
#              beyond the pauses.
#   gap        the smallest, median and 99th-percentile (nearest rank) time
#              between consecutive data messages at the pedal, ms
#   overall    the run's wall time, from starting the process to its exit,
#              divided by the waits and searches that the updater must make:
#              a pause after each data message and after the end message, the
#              wait before the search after the transfer (the pedal's restart
#              falls within it), and the probe of the one port pair at each of
#              the two searches. What is left over is start-up, collecting the
#              image, sending, waiting for the SVN reply and shutting down.
#
#              The waits are the code's own, printed by flashmere-bench-waits
#              (tools/bench), and the header shows them.
#   cpu        user + system CPU time of the process / the run's wall time
#   rss        peak resident memory of the process, MiB
#   window     from starting the process to its first screen-log line that
#              shows the main window (its wall-clock epochMs), ms
#
# Then the same runs' CPU time by thread, in % of one core over the run's wall
# time. The process holds the updater, the virtual pedal and the screen log;
# /proc gives each thread's CPU time (sampled every 0.1 s while it lives), and
# the program's pacing log (FLASHMERE_PACING_LOG) what the pedal, the screen log
# and the link's input callbacks did on threads not their own, timed by
# themselves. The updater's own:
#   message    the message thread, less the screen log's timer and the pedal
#   worker     the Downloader thread, less the pedal's receiving of what it sends
#   midi in    the link's input callbacks, which run on the pedal's thread as
#              they would on the system's MIDI input thread
#   own        the three together
# and the rest of the process: pedal (its own thread and its receiving on the
# worker), screen (the screen log), timer (JUCE's timer thread, which drives
# the window's repaints at the display's rate and the screen log's timer),
# rest (every other thread: the watchdog) and process (/usr/bin/time's cpu).
#
# Beside each run, a bare JUCE window (flashmere-bench-bare-window, tools/bench)
# of the main window's size, look and title bar, but nothing in it, is open
# on the same display from just before the updater starts until it ends: what
# it costs is JUCE's alone (above all the window's repaint timer), which the
# updater's threads cannot be told apart from. Over the run's wall time:
#   updater    the process less the pedal and the screen log: message, worker,
#              midi in, timer and rest
#   bare       the bare window's process
#   excess     the difference, the updater's own cost beyond a window's;
#              message and timer: the same for those two threads alone (the
#              updater's timer thread also fires the screen log's timer)
#
# Last for these runs, what each data message costs the worker beyond its
# pause, from the pacing log's times: from the end of one send (where the pause
# begins) to the end of the next, less the pause, in ms, as the median and
# 99th percentile over the run's messages (beyond); less the pedal's part
# (own), the updater's; beyond is the sum of
#   send       the next message's sendBytes, and in it
#   pedal      the pedal's own receiving of that message
#   start      how much later than the send's return the pause's wait began
#   wake       how late the wait returned after its deadline
#   rest       from then to the next send: taking the next packet
# and, apart, post: postProgress, whether it falls inside the pause or not.
#
# Then, RUNS times, the window's side of the first search: the program started
# (interactively) with 16 silent port pairs listed before the pedal, each of
# which the search probes for the probe wait. The screen log's stallMs on its
# first line that shows "Device: Kelvo boot" is the longest time, from the
# message loop's start until then, that the message thread was kept from the
# log's 50 ms timer beyond the period: how long the window could not react
# (the start-up before the loop is the window figure above). "found" is that
# line's time since the log started. The program is then ended.
#
# Last, the idle window while the updater watches the port listing for the
# pedal: the program started interactively, left alone for a few seconds and
# then measured for IDLE_S seconds (default 30), once with the pedal found and
# once with no pedal. "cpu" is the CPU time of the process's threads in that
# span over its length, in % of one core; without a screen log, whose timer
# would count. Beside it, the same share for the message thread, the worker
# and JUCE's timer thread: with no update running, what the first and the
# last spend is mostly the window's repaint timer at the display's rate
# (100 Hz where the display reports none, as Xvfb's does). The bare window,
# open over the same span, gives the same figures for a window that does
# nothing, and "excess" is the updater's beyond them.
set -euo pipefail
cd "$(dirname "$0")"
export LC_ALL=C

runs=${1:-5}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }

./scripts/install-deps.sh time xvfb jq

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target flashmere-virtual-pedal flashmere-bench-waits flashmere-bench-bare-window >/dev/null
app="$build/tools/virtual-pedal-app/flashmere-virtual-pedal"
waits=$("$build/tools/bench/flashmere-bench-waits")
bare="$build/tools/bench/flashmere-bench-bare-window"
wait_ms() { jq -r ".$1" <<<"$waits"; }

work=$(mktemp -d)
source scripts/xvfb.sh
trap 'stop_xvfb; rm -rf "$work"' EXIT
start_xvfb

# The program allows one copy per machine: take turns with the end-to-end tests.
exec 9>/tmp/flashmere-e2e.lock

helpers='
def median: map(select(. != null)) | sort
            | if length == 0 then null
              elif length % 2 == 1 then .[(length - 1) / 2]
              else (.[length / 2 - 1] + .[length / 2]) / 2 end;
def p99: sort | if length == 0 then null else .[(length * 0.99 | ceil) - 1] end;'

# One run's figures as a JSON object, from its pedal transcript and screen log;
# a figure that a run could not give (no transfer, no window) is null.
figures=$helpers'
[$pedal[] | select(.dir == "in")] as $in
| ([$in[] | select(.kind == "start")][0].t) as $startAt
| ([$in[] | select(.kind == "end")][0].t) as $endAt
| [$in[] | select(.kind == "data") | .t] as $data
| [range(1; $data | length) as $i | $data[$i] - $data[$i - 1]] as $gaps
| ($in | map(select(.kind == "probe")) | length) as $probes
| ((($data | length) + 1) * $waits.packetPauseMs + $waits.restartWaitMs + $probes * $waits.probeWaitMs) as $waited
| [$screen[] | select(any(.windows[]; .title == "Firmware Updater"))][0].epochMs as $shown
| {
    exit: $exit,
    transfer: (if $startAt and $endAt and ($data | length) > 0
               then ($endAt - $startAt) / (($data | length) * $waits.packetPauseMs) else null end),
    gapMin: ($gaps | min),
    gapMedian: ($gaps | median),
    gapP99: ($gaps | p99),
    overall: ($wall * 1000 / $waited),
    cpu: ($cpu / $wall),
    rss: ($rssKiB / 1024),
    window: (if $shown then $shown - $started * 1000 else null end)
  }'

# The figures of every run, and their medians.
medians=$helpers'
. as $runs | reduce (.[0] | keys_unsorted[]) as $k ({}; .[$k] = ($runs | map(.[$k]) | median))'

columns='[.exit, .transfer, .gapMin, .gapMedian, .gapP99, .overall, .cpu, .rss, .window] | map(. // "-") | @tsv'
layout="%-6s %4s  %8s  %7s %7s %7s  %7s  %6s  %6s  %7s\n"

# Each run's CPU time by thread, in % of one core over its wall time. $threads:
# each thread's last sample; $pacing: the pacing log, whose lines with a tid
# are the time that the pedal, the screen log and the link's callbacks took on
# that thread. The pedal's thread is the updater's only in the link's callbacks.
by_thread='
[$pacing[] | select(.tid != null)] as $guest
| def guest($tid; $kind): [$guest[] | select(.tid == $tid and .kind == $kind) | .cpuMs] | add // 0;
  def total: add // 0;
  def share: 100 * . / (1000 * $wall);
  def updaters: map(.cpuMs - guest(.tid; "pedal") - guest(.tid; "screenLog")) | total;
  [$threads[] | select(.comm == "Virtual pedal")] as $pedals
| {
    message: ([$threads[] | select(.tid == $pid)] | updaters | share),
    worker: ([$threads[] | select(.comm == "Downloader")] | updaters | share),
    midiIn: ($pedals | map(guest(.tid; "link")) | total | share),
    pedal: (($pedals | map(.cpuMs - guest(.tid; "link")) | total)
            + ([$guest[] | select(.kind == "pedal") | .cpuMs] | total) | share),
    screen: ([$guest[] | select(.kind == "screenLog") | .cpuMs] | total | share),
    timer: ([$threads[] | select(.comm == "JUCE Timer") | .cpuMs] | total | share),
    rest: ([$threads[] | select(.tid != $pid and (.comm | IN("Downloader", "Virtual pedal", "JUCE Timer") | not))
            | .cpuMs] | total | share),
    process: (1000 * $processCpu | share)
  }
| .own = .message + .worker + .midiIn'
thread_columns='[.message, .worker, .midiIn, .own, .pedal, .screen, .timer, .rest, .process] | map(. // "-") | @tsv'
thread_layout="%-6s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n"
thread_row() { # thread_row LABEL TSV
    awk -F'\t' -v label="$1" -v layout="$thread_layout" '
        function f(x) { return x == "-" ? x : sprintf("%.3f", x) }
        { printf layout, label, f($1), f($2), f($3), f($4), f($5), f($6), f($7), f($8), f($9) }' <<<"$2"
}

# Each run's updater beside the bare window that was open for it, from the
# run's line of CPU time by thread and the bare window's CPU time in ms.
beside='
def share: 100 * . / (1000 * $wall);
(.message + .worker + .midiIn + .timer + .rest) as $updater
| ($bare.total | share) as $all
| { updater: $updater, bare: $all, excess: ($updater - $all),
    message: (.message - ($bare.message | share)), timer: (.timer - ($bare.timer | share)) }'
beside_columns='[.updater, .bare, .excess, .message, .timer] | @tsv'
beside_layout="%-6s %8s %8s %8s %8s %8s\n"
beside_row() { # beside_row LABEL TSV
    awk -F'\t' -v label="$1" -v layout="$beside_layout" '
        { printf layout, label, sprintf("%.3f", $1), sprintf("%.3f", $2), sprintf("%.3f", $3), sprintf("%.3f", $4), sprintf("%.3f", $5) }' <<<"$2"
}

# Each data message but the last, from the pacing log: what it cost the worker
# beyond its pause, and where that went (see the header).
per_message='
$waits.packetPauseMs as $pause
| [$pacing[] | select(.sent != null)] as $m
| [range(0; ($m | length) - 1) as $i | $m[$i] as $a | $m[$i + 1] as $b
   | { beyond: ($b.sent - $a.sent - $pause), send: ($b.sent - $b.sendStart), pedal: ($b.pedalMs - $a.pedalMs),
       start: ($a.deadline - $pause - $a.sent), wake: ($a.woken - $a.deadline), rest: ($b.sendStart - $a.woken),
       post: ($a.posted - $a.sent) }
   | .own = .beyond - .pedal]'
# Two lines from a list of messages: the medians, then the 99th percentiles.
message_columns=$helpers'
. as $all | ["beyond", "own", "send", "pedal", "start", "wake", "rest", "post"] as $keys
| ([$keys[] as $k | $all | map(.[$k]) | median]), ([$keys[] as $k | $all | map(.[$k]) | p99])
| map(. // "-") | @tsv'
message_layout="%-6s %-4s %8s %8s %8s %8s %8s %8s %8s %8s\n"
message_rows() { # message_rows LABEL TSV
    awk -F'\t' -v label="$1" -v layout="$message_layout" '
        function f(x) { return x == "-" ? x : sprintf("%.3f", x) }
        { printf layout, NR == 1 ? label : "", NR == 1 ? "med" : "p99", f($1), f($2), f($3), f($4), f($5), f($6), f($7), f($8) }' <<<"$2"
}

child_of() { # child_of PID: the process that PID started first, once it has
    local children=""
    # The file ends without a newline, so read reports its end even when it read a number.
    until { read -r children _ || [ -n "$children" ]; } 2>/dev/null <"/proc/$1/task/$1/children"; do
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
    echo "$children"
}

sample_threads() { # sample_threads PID: each thread's last CPU time before it ended, one JSON object a line
    local -A ns=() comm=()
    local task tid run nap
    # A wait that forks nothing: a read that no one will ever answer.
    exec {nap}<> <(:)
    while [ -d "/proc/$1/task" ]; do
        for task in "/proc/$1/task/"*; do
            tid=${task##*/}
            read -r run _ 2>/dev/null <"$task/schedstat" || continue
            ns[$tid]=$run
            # Read again each time: a thread is named only once it runs.
            read -r "comm[$tid]" 2>/dev/null <"$task/comm" || true
        done
        read -r -t 0.1 -u "$nap" _ || true
    done
    exec {nap}<&-
    for tid in "${!ns[@]}"; do
        printf '{"tid":%s,"comm":"%s","cpuMs":%s}\n' "$tid" "${comm[$tid]:-}" "$(awk -v n="${ns[$tid]}" 'BEGIN { printf "%.4f", n / 1e6 }')"
    done
}

# cpu_ms PID: the CPU time so far of the process's threads that live, in ms, as
# one JSON object: all of them, the message thread, the worker and JUCE's timer thread.
cpu_ms() {
    local task comm run total=0 message=0 worker=0 timer=0
    for task in "/proc/$1/task/"*; do
        read -r run _ 2>/dev/null <"$task/schedstat" || continue
        read -r comm 2>/dev/null <"$task/comm" || continue
        total=$((total + run))
        if [ "${task##*/}" = "$1" ]; then message=$run
        elif [ "$comm" = Downloader ]; then worker=$run
        elif [ "$comm" = "JUCE Timer" ]; then timer=$run
        fi
    done
    awk -v t="$total" -v m="$message" -v w="$worker" -v j="$timer" \
        'BEGIN { printf "{\"total\":%.4f,\"message\":%.4f,\"worker\":%.4f,\"timer\":%.4f}\n", t / 1e6, m / 1e6, w / 1e6, j / 1e6 }'
}

# bare_window: starts the bare JUCE window on the display and prints its pid.
bare_window() {
    "$bare" >/dev/null 2>>"$work/bare-stderr.txt" 9>&- &
    echo $!
}
end_process() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

print_row() { # print_row LABEL TSV
    awk -F'\t' -v label="$1" -v layout="$layout" '
        function f(x, width, decimals) {
            return x == "-" ? sprintf("%" width "s", x) : sprintf("%" width "." decimals "f", x)
        }
        { printf layout, label, $1, f($2, 8, 4), f($3, 7, 2), f($4, 7, 2), f($5, 7, 2),
                         f($6, 7, 4), f($7, 6, 3), f($8, 6, 1), f($9, 7, 1) }' <<<"$2"
}

echo "$runs unattended updates on the virtual pedal; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "transfer: start to end message at the pedal / (data messages x $(wait_ms packetPauseMs) ms)"
echo "overall: process start to exit / ((data messages + 1) x $(wait_ms packetPauseMs) + $(wait_ms restartWaitMs) + $(wait_ms probeWaitMs) per probe ms)"
echo
printf "$layout" run exit transfer "gap min" median p99 overall cpu rss window
printf "$layout" "" "" "" ms ms ms "" "" MiB ms

for i in $(seq "$runs"); do
    pedal_log="$work/pedal-$i.jsonl"
    screen_log="$work/screen-$i.jsonl"
    times="$work/time-$i.txt"
    pacing_log="$work/pacing-$i.jsonl"
    threads="$work/threads-$i.jsonl"
    : >"$pedal_log"
    : >"$screen_log"

    flock -w 900 9 || { echo "another run kept the program's lock for 15 minutes" >&2; exit 1; }
    bare_pid=$(bare_window)
    started=$EPOCHREALTIME
    status=0
    VIRTUAL_PEDAL="" VIRTUAL_PEDAL_LOG="$pedal_log" FLASHMERE_SCREEN_LOG="$screen_log" \
        FLASHMERE_PACING_LOG="$pacing_log" /usr/bin/time -f "%U %S %M" -o "$times" "$app" --autoupdate \
        >/dev/null 2>"$work/stderr-$i.txt" 9>&- &
    timer=$!
    pid=$(child_of "$timer")
    sample_threads "$pid" >"$threads" &
    sampler=$!
    wait "$timer" || status=$?
    ended=$EPOCHREALTIME
    bare_cpu=$(cpu_ms "$bare_pid")
    end_process "$bare_pid"
    wait "$sampler"
    flock -u 9

    read -r user sys rss_kib < <(tail -n1 "$times")
    wall=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.6f", b - a }')
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    jq -n -c --slurpfile pedal "$pedal_log" --slurpfile screen "$screen_log" \
        --argjson exit "$status" --argjson started "$started" --argjson waits "$waits" \
        --argjson wall "$wall" --argjson cpu "$cpu" --argjson rssKiB "$rss_kib" "$figures" >>"$work/runs.jsonl"
    print_row "$i" "$(tail -n1 "$work/runs.jsonl" | jq -r "$columns")"
    jq -n -c --slurpfile threads "$threads" --slurpfile pacing "$pacing_log" --argjson pid "$pid" \
        --argjson wall "$wall" --argjson processCpu "$cpu" "$by_thread" >>"$work/threads.jsonl"
    tail -n1 "$work/threads.jsonl" | jq -c --argjson bare "$bare_cpu" --argjson wall "$wall" "$beside" >>"$work/beside.jsonl"
    jq -n -c --slurpfile pacing "$pacing_log" --argjson waits "$waits" "$per_message" >"$work/messages-$i.json"
done

print_row median "$(jq -s -r "$medians | $columns" "$work/runs.jsonl")"
echo

echo "the same runs' CPU time by thread, % of one core over the run's wall time"
printf "$thread_layout" run message worker "midi in" own pedal screen timer rest process
for i in $(seq "$runs"); do
    thread_row "$i" "$(sed -n "${i}p" "$work/threads.jsonl" | jq -r "$thread_columns")"
done
thread_row median "$(jq -s -r "$medians | $thread_columns" "$work/threads.jsonl")"
echo

echo "the same runs beside a bare JUCE window of the same size, % of one core over the run's wall time"
echo "(goal, not judged: excess at most 0.5 %)"
printf "$beside_layout" run updater bare excess message timer
for i in $(seq "$runs"); do
    beside_row "$i" "$(sed -n "${i}p" "$work/beside.jsonl" | jq -r "$beside_columns")"
done
beside_row median "$(jq -s -r "$medians | $beside_columns" "$work/beside.jsonl")"
echo

pause_ms=$(wait_ms packetPauseMs)
echo "each data message on the worker beyond its $pause_ms ms pause, ms: median and p99 of the run's messages"
printf "$message_layout" run "" beyond own send pedal start wake rest post
for i in $(seq "$runs"); do
    message_rows "$i" "$(jq -r "$message_columns" "$work/messages-$i.json")"
done
message_rows all "$(jq -s -r "add | $message_columns" $(seq -f "$work/messages-%g.json" "$runs"))"
echo

silent_pairs=$(seq -s, -f 'P%g' 16)
found='any(.windows[] | select(.title == "Firmware Updater") | .items[]; .label == "Device: Kelvo boot")'
echo "message thread: longest block from start to \"Device: Kelvo boot\", 16 silent pairs before the pedal"
search_row() { # search_row LABEL BLOCKED FOUND: "-" for a figure that a run could not give
    awk -v l="$1" -v b="$2" -v f="$3" 'function g(x) { return x == "-" ? sprintf("%9s", x) : sprintf("%9.1f", x) }
                                        BEGIN { printf "%-6s %s %s\n", l, g(b), g(f) }'
}
printf "%-6s %9s %9s\n" run blocked found
printf "%-6s %9s %9s\n" "" ms ms
for i in $(seq "$runs"); do
    screen_log="$work/search-screen-$i.jsonl"
    : >"$screen_log"
    flock -w 900 9 || { echo "another run kept the program's lock for 15 minutes" >&2; exit 1; }
    VIRTUAL_PEDAL="ports=$silent_pairs" FLASHMERE_SCREEN_LOG="$screen_log" "$app" \
        >/dev/null 2>"$work/search-stderr-$i.txt" 9>&- &
    pid=$!
    deadline=$(( SECONDS + 60 ))
    # Slurped: jq -e on a file still empty would pass.
    until jq -s -e "any(.[]; $found)" "$screen_log" >/dev/null 2>&1 || [ "$SECONDS" -ge "$deadline" ]; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    flock -u 9
    jq -s -c "[.[] | select($found)][0] // {} | {stallMs, t}" "$screen_log" >>"$work/search.jsonl"
    search_row "$i" $(tail -n1 "$work/search.jsonl" | jq -r '"\(.stallMs // "-") \(.t // "-")"')
done
search_row median $(jq -s -r "$helpers"' "\(map(.stallMs) | median // "-") \(map(.t) | median // "-")"' "$work/search.jsonl")
echo

idle_s=${IDLE_S:-30}
# One row from two cpu_ms samples taken SPAN seconds apart; a bare window has no worker.
idle_share='
def share($k): 100 * ($after[$k] - $before[$k]) / (1000 * $span);
{ cpu: share("total"), message: share("message"),
  worker: (if $bare then null else share("worker") end), timer: share("timer") }'
idle_columns='[.cpu, .message, .worker, .timer] | map(. // "-") | @tsv'
idle_layout="%-16s %7s %8s %8s %8s\n"
idle_row() { # idle_row LABEL TSV
    awk -F'\t' -v label="$1" -v layout="$idle_layout" '
        function f(x) { return x == "-" ? x : sprintf("%.3f", x) }
        { printf layout, label, f($1), f($2), f($3), f($4) }' <<<"$2"
}
echo "idle window, the watch running: CPU over $idle_s s, % of one core, beside a bare JUCE window"
echo "of the same size open over the same span (goal, not judged: excess at most 0.1 %)"
printf "$idle_layout" pedal cpu message worker timer
for state in "found:" "none:present=0"; do
    flock -w 900 9 || { echo "another run kept the program's lock for 15 minutes" >&2; exit 1; }
    bare_pid=$(bare_window)
    VIRTUAL_PEDAL="${state#*:}" "$app" >/dev/null 2>"$work/idle-stderr.txt" 9>&- &
    pid=$!
    sleep 5
    from=$EPOCHREALTIME
    updater_before=$(cpu_ms "$pid")
    bare_before=$(cpu_ms "$bare_pid")
    sleep "$idle_s"
    updater_after=$(cpu_ms "$pid")
    bare_after=$(cpu_ms "$bare_pid")
    span=$(awk -v a="$from" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }')
    end_process "$pid"
    end_process "$bare_pid"
    flock -u 9
    row() { jq -n -c --argjson before "$1" --argjson after "$2" --argjson span "$span" --argjson bare "$3" "$idle_share"; }
    updater=$(row "$updater_before" "$updater_after" false)
    bare_row=$(row "$bare_before" "$bare_after" true)
    idle_row "${state%%:*}" "$(jq -r "$idle_columns" <<<"$updater")"
    idle_row "  bare window" "$(jq -r "$idle_columns" <<<"$bare_row")"
    idle_row "  excess" "$(jq -n -r --argjson u "$updater" --argjson b "$bare_row" \
        '{cpu: ($u.cpu - $b.cpu), message: ($u.message - $b.message), worker: null, timer: ($u.timer - $b.timer)}'" | $idle_columns")"
done
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
