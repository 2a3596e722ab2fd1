#!/usr/bin/env bash
# The installer under Wine, silent, on a machine without a pedal. Expects
# WINEPREFIX, SETUP (the installer), PROGRAM (the flashmere.exe that it should
# carry) and MAKE_SETUP (the build's make-setup.sh) in the environment.
#
#   installer.sh CASE
#
#   silent                 it installs the updater, runs it unattended and passes on
#                          its failure code; the uninstaller then removes what it installed
#   same-folder            installed again, it goes to the folder of the first installation
#   running                while Flashmere runs it installs nothing and exits with 3
#   uninstall-running      while Flashmere runs the uninstaller removes nothing and exits with 3
#   outside-program-files  a folder that standard users could write is refused: nothing
#                          is written and it exits with 4
#   cannot-start           an updater that does not start is a failure, not success
set -euo pipefail
case_name=$1

fail() { echo "FAIL: $case_name: $*" >&2; exit 1; }

drive_c="$WINEPREFIX/drive_c"
program_files="$drive_c/Program Files/Flashmere"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Flashmere"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Flashmere'
work=$(mktemp -d)
started_pid=""
# stop_started: ends the updater that a case started, and waits for it.
stop_started() {
    [ -n "$started_pid" ] || return 0
    kill -9 "$started_pid" 2>/dev/null || true
    wait "$started_pid" 2>/dev/null || true
    started_pid=""
}
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT

# windows_args ARG: ARG split at its spaces, in $args. NSIS takes /D= and _?=
# unquoted, to the end of its command line, and Wine quotes an argument with
# a space but joins arguments with one.
windows_args() { read -ra args <<<"$1"; }

# unix_path 'C:\PATH': where the prefix keeps it.
unix_path() {
    local path=${1#C:\\}
    echo "$drive_c/${path//\\//}"
}

# install SETUP ARGS...: runs it silent; its exit code in $exit_code.
install() {
    local setup=$1
    shift
    exit_code=0
    timeout 300 wine "$setup" /S "$@" || exit_code=$?
}

# uninstall FOLDER: the uninstaller there, silent, until nothing of it is left.
uninstall() {
    timeout 120 wine "$1/uninstall.exe" /S
    # The uninstaller hands over to a copy of itself and returns before that has finished.
    for _ in $(seq 600); do
        [ -e "$1" ] || [ -e "$start_menu" ] || break
        sleep 0.1
    done
    [ ! -e "$1" ] || fail "left behind: $(find "$1")"
    [ ! -e "$start_menu" ] || fail "left behind: $(find "$start_menu")"
    ! timeout 60 wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "still among the installed programs"
}

# start_updater: the installed updater, its window open, as a user left it.
# (The wine process is the Windows one: killing it ends the updater.)
start_updater() {
    wine "$program_files/flashmere.exe" >/dev/null 2>&1 &
    started_pid=$!
    for _ in $(seq 120); do
        timeout 10 xdotool search --onlyvisible --name '^Firmware Updater$' >/dev/null 2>&1 && break
        sleep 0.5
    done
    timeout 10 xdotool search --onlyvisible --name '^Firmware Updater$' >/dev/null 2>&1 \
        || fail "the installed updater showed no window within 60 s"
}

# The exit codes: the updater's -1, as a Unix exit status; the installer's
# own for a running Flashmere and for a folder that it refuses.
failure=255
running=3
refused=4

case $case_name in
silent)
    install "$SETUP"
    [ "$exit_code" = $failure ] || fail "the installer exited with $exit_code, not the updater's failure code"
    for file in "$program_files/flashmere.exe" "$program_files/LICENSE.txt" "$program_files/uninstall.exe" \
                "$start_menu/Flashmere.lnk" "$start_menu/Uninstall Flashmere.lnk"; do
        [ -f "$file" ] || fail "not installed: $file"
    done
    cmp -s "$PROGRAM" "$program_files/flashmere.exe" || fail "the installed flashmere.exe is not the one built"
    timeout 60 wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 \
        || fail "no entry among the installed programs"
    uninstall "$program_files"
    ;;

same-folder)
    # Another folder in Program Files, which the installer takes.
    folder='C:\Program Files\Pedal Tools\Flashmere'
    elsewhere=$(unix_path "$folder")
    windows_args "/D=$folder"
    install "$SETUP" "${args[@]}"
    [ -f "$elsewhere/flashmere.exe" ] || fail "the first installation is not in the folder chosen"
    # An update of an earlier one: the same folder, without being told.
    rm "$elsewhere/flashmere.exe"
    install "$SETUP"
    [ "$exit_code" = $failure ] || fail "the second installation exited with $exit_code"
    cmp -s "$PROGRAM" "$elsewhere/flashmere.exe" || fail "the second installation did not go to the first one's folder"
    [ ! -e "$program_files" ] || fail "the second installation went to $program_files"
    uninstall "$elsewhere"
    ;;

running)
    install "$SETUP"
    [ -f "$program_files/flashmere.exe" ] || fail "not installed"
    start_updater
    install "$SETUP"
    [ "$exit_code" = $running ] || fail "installing over the running updater exited with $exit_code, not $running"
    kill -0 "$started_pid" || fail "the running updater ended"
    stop_started
    uninstall "$program_files"
    ;;

uninstall-running)
    install "$SETUP"
    [ -f "$program_files/flashmere.exe" ] || fail "not installed"
    start_updater
    # In place (_?=), so that the exit code is its own, not that of its
    # hand-over to a copy of itself.
    windows_args '_?=C:\Program Files\Flashmere'
    exit_code=0
    timeout 120 wine "$program_files/uninstall.exe" /S "${args[@]}" || exit_code=$?
    [ "$exit_code" = $running ] || fail "uninstalling while the updater runs exited with $exit_code, not $running"
    for file in "$program_files/flashmere.exe" "$program_files/LICENSE.txt" "$start_menu/Flashmere.lnk"; do
        [ -f "$file" ] || fail "removed while the updater runs: $file"
    done
    timeout 60 wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 \
        || fail "gone from the installed programs while the updater runs"
    kill -0 "$started_pid" || fail "the running updater ended"
    stop_started
    uninstall "$program_files"
    ;;

outside-program-files)
    # The folder given with /D=, or else the earlier installation's, and why
    # standard users could write it.
    rows=(
        'C:\PedalTools\Flashmere||made under C:\'
        'C:\Program Files Old\Flashmere||a folder whose name only begins like Program Files'
        'C:\Program Files\..\PedalTools\Flashmere||out of Program Files by ..'
        '|C:\PedalTools\Flashmere|where an earlier installation went, taken again unasked'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r given earlier why <<<"$row"
        folder=${given:-$earlier}
        if [ -n "$earlier" ]; then
            timeout 60 wine reg add "$uninstall_key" /v InstallLocation /d "$earlier" /f >/dev/null 2>&1 \
                || fail "could not record an earlier installation in $earlier"
        fi
        windows_args "${given:+/D=$given}"
        install "$SETUP" "${args[@]}"
        [ -z "$earlier" ] || timeout 60 wine reg delete "$uninstall_key" /f >/dev/null 2>&1
        [ "$exit_code" = $refused ] || fail "$folder ($why): the installer exited with $exit_code, not $refused"
        [ ! -e "$(unix_path "$folder")" ] || fail "$folder ($why): installed there"
        [ ! -e "$program_files" ] || fail "$folder ($why): installed in $program_files instead"
        ! timeout 60 wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "$folder ($why): among the installed programs"
    done
    ;;

cannot-start)
    # An installer whose flashmere.exe is no program.
    cp "$(dirname "$0")/../../LICENSE" "$work/flashmere.exe"
    "$MAKE_SETUP" "$work/flashmere.exe" "$work/setup.exe" >"$work/makensis.txt" 2>&1 \
        || { cat "$work/makensis.txt"; fail "makensis made no installer"; }
    install "$work/setup.exe"
    [ "$exit_code" = $failure ] || fail "the installer exited with $exit_code though the updater did not start"
    uninstall "$program_files"
    ;;

*)
    fail "no such case"
    ;;
esac
echo "PASS: $case_name (installer exit $exit_code)"
