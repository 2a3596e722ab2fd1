#!/usr/bin/env bash
# What ./run.sh, ./package.sh and ./test.sh install on a machine that has
# nothing yet, run by a user who is not root: each its own set, and apt-get
# asks no questions under sudo, which starts it in an environment of its own.
# Stand-ins for the system's tools record the calls; cmake's ends each command
# after its install.
test_name=installs
source "$(dirname "$0")/stand-ins.sh"

stand_in id 'if [ "$1" = -u ]; then echo 1000; else exec /usr/bin/id "$@"; fi'
stand_in dpkg-query 'exit 1'
# As sudo's env_reset does: only what the command line sets reaches the command.
stand_in sudo 'exec env -i PATH="$PATH" "$@"'
stand_in apt-get "echo \"\${DEBIAN_FRONTEND:-unset} \$*\" >>\"$work/apt.txt\""
stand_in cmake 'exit 1'

# Each row: the command, packages that it must install, packages that it must not.
while IFS='|' read -r command wanted unwanted; do
    rm -f "$work/apt.txt"
    (cd "$root" && env -u DEBIAN_FRONTEND DISPLAY=:99 PATH="$work/bin:$PATH" $command) >"$work/out.txt" 2>&1 || true
    [ -s "$work/apt.txt" ] || { cat "$work/out.txt"; fail "$command ran no apt-get"; }
    ! grep -qv '^noninteractive ' "$work/apt.txt" || fail "$command: apt-get without the non-interactive front-end: $(cat "$work/apt.txt")"
    installed=$(sed -n 's/^noninteractive install .*--no-install-recommends //p' "$work/apt.txt" | tr ' ' '\n')
    [ -n "$installed" ] || fail "$command installed nothing: $(cat "$work/apt.txt")"
    for p in $wanted; do grep -qxF "$p" <<<"$installed" || fail "$command does not install $p"; done
    for p in $unwanted; do ! grep -qxF "$p" <<<"$installed" || fail "$command installs $p, which it does not need"; done
    echo "$command installs $(wc -l <<<"$installed") packages"
done <<'ROWS'
./run.sh|cmake g++ juce-modules-source libasound2-dev libx11-dev fontconfig-config fonts-dejavu-core|juce-tools googletest libgtest-dev xvfb xdotool imagemagick jq lintian debootstrap dpkg-dev appstream wine
./package.sh|cmake juce-modules-source dpkg-dev file|juce-tools googletest xvfb imagemagick lintian debootstrap wine
./test.sh --fast|cmake juce-modules-source dpkg-dev libgtest-dev libgmock-dev xvfb xdotool imagemagick jq lintian debootstrap desktop-file-utils appstream|juce-tools wine
ROWS
echo "PASS: installs"
