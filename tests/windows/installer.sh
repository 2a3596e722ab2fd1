#!/usr/bin/env bash
# The installer under Wine, silent, on a machine without a pedal. Expects
# WINEPREFIX, SETUP (the installer), PROGRAM (the flashmere.exe that it should
# carry), VIRTUAL_PROGRAM (the virtual-pedal build), MAKE_SETUP (the build's
# make-setup.sh) and MAKER (the copyright holder) in the environment.
#
#   installer.sh CASE
#
#   silent                 it installs the updater, runs it unattended and passes on
#                          its failure code; the entry among the installed programs
#                          names the maker and the size, and every program's version
#                          resource the copyright holder; the uninstaller then removes
#                          what it installed
#   reasons                it reports the updater's own reason, with the next step, for
#                          three reasons: no pedal, a pedal held by another program, a
#                          pedal not in boot mode
#   no-update              with /NOUPDATE it installs, does not run the updater, and exits with 0
#   quiet-uninstall        the entry's quiet uninstall command returns once all is removed
#   same-folder            installed again, it goes to the folder of the first installation
#   running                while Flashmere runs it installs nothing and exits with 3
#   uninstall-running      while Flashmere runs the entry's quiet uninstall command
#                          removes nothing and exits with 3
#   uninstall-confirm-running  Flashmere started while the uninstaller's confirm page is
#                          shown: the uninstaller, started as the entry says, removes
#                          nothing and exits with 3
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
# running PID: whether that child of this shell runs (and is not a zombie).
running() {
    local stat
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}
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

# entry_command VALUE: the entry's command in VALUE (UninstallString,
# QuietUninstallString), as the program in $program and its arguments in $args.
entry_command() {
    local command
    command=$(timeout 60 wine reg query "$uninstall_key" /v "$1" 2>/dev/null \
        | sed -n "s/^ *$1 *REG_SZ *//p" | tr -d '\r')
    [ -n "$command" ] || fail "no $1 among the installed programs"
    program=${command#\"}
    program=${program%%\"*}
    windows_args "${command#\"$program\"}"
}

# quiet_uninstall: the entry's QuietUninstallString, run as a deployment tool
# runs it; its exit code in $exit_code.
quiet_uninstall() {
    entry_command QuietUninstallString
    exit_code=0
    timeout 120 wine "$program" "${args[@]}" || exit_code=$?
}

# version_value FILE KEY: that value of the file's version resource.
version_value() { strings -el "$1" | grep -x -A1 "$2" | sed -n 2p; }

# reason_of PROGRAM: the reason line that the updater writes, run unattended by itself.
reason_of() {
    { timeout 120 wine "$1" --autoupdate 2>&1 >/dev/null || true; } | tr -d '\r' | sed -n 's/^Flashmere: //p' | tail -n1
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
    entry=$(timeout 60 wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
    grep -qE "^ *Publisher +REG_SZ +$MAKER\$" <<<"$entry" || fail "the entry names no publisher $MAKER: $entry"
    size=$(sed -n 's/^ *EstimatedSize *REG_DWORD *//p' <<<"$entry")
    [ -n "$size" ] || fail "the entry has no EstimatedSize: $entry"
    # In KB: at least the program, at most everything in the folder.
    program_kb=$(( $(stat -c %s "$program_files/flashmere.exe") / 1024 ))
    folder_kb=$(du -sk "$program_files" | cut -f1)
    (( size >= program_kb && size <= folder_kb )) || fail "EstimatedSize $((size)) KB, not between $program_kb and $folder_kb"
    for file in "$program_files/flashmere.exe" "$program_files/uninstall.exe" "$SETUP"; do
        [ "$(version_value "$file" CompanyName)" = "$MAKER" ] || fail "$(basename "$file") names no CompanyName $MAKER"
        version_value "$file" LegalCopyright | grep -q "Copyright .*$MAKER" \
            || fail "$(basename "$file")'s LegalCopyright names no holder: $(version_value "$file" LegalCopyright)"
    done
    uninstall "$program_files"
    ;;

reasons)
    # Each row: the program that the installer carries, the virtual pedal that
    # it finds (none: the system's ports, where there is no pedal), and the reason.
    rows=(
        "$PROGRAM||no pedal"
        "$VIRTUAL_PROGRAM|busy=1|held by another program"
        "$VIRTUAL_PROGRAM|name=Kelvo|not in boot mode"
    )
    seen=()
    for row in "${rows[@]}"; do
        IFS='|' read -r program pedal why <<<"$row"
        export VIRTUAL_PEDAL=$pedal
        reason=$(reason_of "$program")
        [ -n "$reason" ] || fail "$why: the updater gave no reason by itself"
        seen+=("$reason")
        "$MAKE_SETUP" "$program" "$work/setup.exe" >"$work/makensis.txt" 2>&1 \
            || { cat "$work/makensis.txt"; fail "makensis made no installer"; }
        exit_code=0
        timeout 300 wine "$work/setup.exe" /S 2>"$work/report.txt" || exit_code=$?
        [ "$exit_code" = $failure ] || fail "$why: the installer exited with $exit_code"
        report=$(tr -d '\r' <"$work/report.txt" | grep -v '^ALSA lib' || true)
        grep -qF "Flashmere setup: The pedal was not updated: $reason. Once that is done, start Flashmere from the Start menu" <<<"$report" \
            || fail "$why: the installer did not report \"$reason\" with the next step: $report"
        uninstall "$program_files"
    done
    [ "$(printf '%s\n' "${seen[@]}" | sort -u | wc -l)" = ${#rows[@]} ] || fail "the reasons are not all different: ${seen[*]}"
    # A pedal in normal mode that already runs the image's firmware: 0, and
    # the updater's words rather than a claim that it was updated.
    export VIRTUAL_PEDAL="name=Kelvo;old_svn=1550"
    reason=$(reason_of "$VIRTUAL_PROGRAM")
    [ -n "$reason" ] || fail "up to date: the updater said nothing"
    exit_code=0
    timeout 300 wine "$work/setup.exe" /S 2>"$work/report.txt" || exit_code=$?
    [ "$exit_code" = 0 ] || fail "up to date: the installer exited with $exit_code"
    report=$(tr -d '\r' <"$work/report.txt" | grep -v '^ALSA lib' || true)
    grep -qxF "Flashmere setup: $reason." <<<"$report" || fail "up to date: the installer reported: $report"
    uninstall "$program_files"
    unset VIRTUAL_PEDAL
    ;;

no-update)
    install "$SETUP" /NOUPDATE
    [ "$exit_code" = 0 ] || fail "installing without the update exited with $exit_code, not 0"
    [ -f "$program_files/flashmere.exe" ] || fail "not installed"
    cmp -s "$PROGRAM" "$program_files/flashmere.exe" || fail "the installed flashmere.exe is not the one built"
    uninstall "$program_files"
    ;;

quiet-uninstall)
    install "$SETUP"
    [ -f "$program_files/flashmere.exe" ] || fail "not installed"
    quiet_uninstall
    [ "$exit_code" = 0 ] || fail "the quiet uninstall exited with $exit_code"
    # At once, without waiting: the uninstaller itself may only be left for the
    # next start of Windows (where it cannot be moved out of the way, as under Wine).
    for file in "$program_files/flashmere.exe" "$program_files/LICENSE.txt" "$start_menu"; do
        [ ! -e "$file" ] || fail "still there when the quiet uninstall returned: $file"
    done
    ! timeout 60 wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "still among the installed programs"
    if [ -e "$program_files/uninstall.exe" ]; then
        session='HKLM\System\CurrentControlSet\Control\Session Manager'
        timeout 60 wine reg query "$session" /v PendingFileRenameOperations 2>/dev/null \
            | grep -qF 'Flashmere\uninstall.exe' || fail "uninstall.exe stays, and is not to be deleted at the next start"
        # As that start would, for the cases after this one in the same prefix.
        rm -rf "$program_files"
        timeout 60 wine reg delete "$session" /v PendingFileRenameOperations /f >/dev/null 2>&1
    fi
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
    quiet_uninstall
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

uninstall-confirm-running)
    install "$SETUP"
    [ -f "$program_files/flashmere.exe" ] || fail "not installed"
    # Shown, as the list of installed programs starts it; whoever started it
    # waits for its own exit code.
    entry_command UninstallString
    timeout 300 wine "$program" "${args[@]}" >/dev/null 2>&1 &
    uninstaller_pid=$!
    # (NSIS ends the title with a space.)
    title='^Flashmere [0-9.]* Uninstall *$'
    page=""
    for _ in $(seq 120); do
        page=$(timeout 10 xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1) || true
        [ -z "$page" ] || break
        sleep 0.5
    done
    [ -n "$page" ] || fail "the uninstaller showed no page within 60 s"
    # It checked at its start; now Flashmere starts, and then Uninstall is pressed.
    start_updater
    # Its confirm page is 585 x 386 with the Uninstall button at the lower right.
    timeout 10 xdotool mousemove --window "$page" 424 360 click 1 mousemove_relative 1 0
    # Its box, which says why: closed with its one button, at the bottom in the middle.
    box=""
    for _ in $(seq 120); do
        box=$(timeout 10 xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -vx "$page" | head -n1) || true
        [ -n "$box" ] || ! running "$uninstaller_pid" || { sleep 0.5; continue; }
        break
    done
    if [ -n "$box" ]; then
        eval "$(xdotool getwindowgeometry --shell "$box")"
        timeout 10 xdotool mousemove --window "$box" $(( WIDTH / 2 )) $(( HEIGHT - 22 )) click 1 mousemove_relative 1 0
    fi
    exit_code=0
    for _ in $(seq 120); do running "$uninstaller_pid" || break; sleep 0.5; done
    running "$uninstaller_pid" && fail "the uninstaller did not end within a minute of its box"
    wait "$uninstaller_pid" || exit_code=$?
    [ "$exit_code" = $running ] || fail "uninstalling while the updater runs exited with $exit_code, not $running"
    for file in "$program_files/flashmere.exe" "$program_files/LICENSE.txt" "$program_files/uninstall.exe" \
                "$start_menu/Flashmere.lnk" "$start_menu/Uninstall Flashmere.lnk"; do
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
