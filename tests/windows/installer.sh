#!/usr/bin/env bash
# The installer under Wine, silent, on a machine without a pedal: it installs
# the updater, runs it unattended and passes on its failure code; the
# uninstaller then removes what it installed. Expects WINEPREFIX, SETUP (the
# installer) and PROGRAM (the flashmere.exe that it should carry).
set -euo pipefail

program_files="$WINEPREFIX/drive_c/Program Files/Flashmere"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Flashmere"
installed=("$program_files/flashmere.exe" "$program_files/LICENSE.txt" "$program_files/uninstall.exe"
           "$start_menu/Flashmere.lnk" "$start_menu/Uninstall Flashmere.lnk")

fail() { echo "FAIL: $*" >&2; exit 1; }

exit_code=0
timeout 300 wine "$SETUP" /S || exit_code=$?
# The updater's -1, as a Unix exit status.
[ "$exit_code" = 255 ] || fail "the installer exited with $exit_code, not the updater's failure code"

for file in "${installed[@]}"; do
    [ -f "$file" ] || fail "not installed: $file"
done
cmp -s "$PROGRAM" "$program_files/flashmere.exe" || fail "the installed flashmere.exe is not the one built"
timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Flashmere' /v UninstallString \
    >/dev/null 2>&1 || fail "no entry among the installed programs"

timeout 120 wine "$program_files/uninstall.exe" /S
# The uninstaller hands over to a copy of itself and returns before that has finished.
for _ in $(seq 600); do
    [ -e "$program_files" ] || [ -e "$start_menu" ] || break
    sleep 0.1
done
[ ! -e "$program_files" ] || fail "left behind: $(find "$program_files")"
[ ! -e "$start_menu" ] || fail "left behind: $(find "$start_menu")"
! timeout 60 wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Flashmere' \
    >/dev/null 2>&1 || fail "still among the installed programs"
echo "PASS: installed, ran the updater (exit $exit_code) and uninstalled"
