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
# once with no pedal. "cpu" is the process's user + system CPU time in that
# span over its length, in % of one core; without a screen log, whose timer
# would count.
set -euo pipefail
cd "$(dirname "$0")"
export LC_ALL=C

runs=${1:-5}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [RUNS]" >&2; exit 2; }

./scripts/install-deps.sh time

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target flashmere-virtual-pedal flashmere-bench-waits >/dev/null
app="$build/tools/virtual-pedal-app/flashmere-virtual-pedal"
waits=$("$build/tools/bench/flashmere-bench-waits")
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
    : >"$pedal_log"
    : >"$screen_log"

    flock -w 900 9 || { echo "another run kept the program's lock for 15 minutes" >&2; exit 1; }
    started=$EPOCHREALTIME
    status=0
    VIRTUAL_PEDAL="" VIRTUAL_PEDAL_LOG="$pedal_log" FLASHMERE_SCREEN_LOG="$screen_log" \
        /usr/bin/time -f "%U %S %M" -o "$times" "$app" --autoupdate \
        >/dev/null 2>"$work/stderr-$i.txt" 9>&- || status=$?
    ended=$EPOCHREALTIME
    flock -u 9

    read -r user sys rss_kib < <(tail -n1 "$times")
    jq -n -c --slurpfile pedal "$pedal_log" --slurpfile screen "$screen_log" \
        --argjson exit "$status" --argjson started "$started" --argjson waits "$waits" \
        --argjson wall "$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.6f", b - a }')" \
        --argjson cpu "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
        --argjson rssKiB "$rss_kib" "$figures" >>"$work/runs.jsonl"
    print_row "$i" "$(tail -n1 "$work/runs.jsonl" | jq -r "$columns")"
done

print_row median "$(jq -s -r "$medians | $columns" "$work/runs.jsonl")"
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
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
echo "idle window, the watch running: CPU over $idle_s s, % of one core"
printf "%-16s %7s\n" pedal cpu
for state in "found:" "none:present=0"; do
    flock -w 900 9 || { echo "another run kept the program's lock for 15 minutes" >&2; exit 1; }
    VIRTUAL_PEDAL="${state#*:}" "$app" >/dev/null 2>"$work/idle-stderr.txt" 9>&- &
    pid=$!
    sleep 5
    before=$(cpu_ticks "$pid")
    sleep "$idle_s"
    after=$(cpu_ticks "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    flock -u 9
    awk -v l="${state%%:*}" -v t="$((after - before))" -v hz="$ticks" -v s="$idle_s" \
        'BEGIN { printf "%-16s %7.3f\n", l, 100 * t / hz / s }'
done
echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
