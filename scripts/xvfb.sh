# Sourced by the scripts that need a display: start_xvfb starts a private X
# server, which keeps windows off the user's desktop, and exports DISPLAY;
# stop_xvfb ends it (call it from the caller's EXIT trap).

start_xvfb() {
    local display_file display
    display_file=$(mktemp)
    # -displayfd picks a free display itself, so concurrent runs never collide.
    # -noreset: by default the server starts afresh whenever its last client
    # leaves, and a client that connects just then can lose its connection.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    display=$(head -n1 "$display_file")
    rm -f "$display_file"
    [ -n "$display" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$display"
}

stop_xvfb() {
    [ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true
}
