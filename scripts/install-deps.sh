#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and
# this machine lacks, and any packages named as arguments; does nothing when
# everything is there. --windows adds what the Windows build and its tests
# need, --guest what the real-MIDI guest needs (./test.sh installs these
# before its legs run side by side: two installs at once would fail).
set -euo pipefail

windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 nsis osslsigncode openssl)
# aseqdump (alsa-utils) shows when a case's program reached the ports that it
# listens to; gdb, where each thread of a program that does not end waits.
guest_packages=(qemu-system-x86 busybox-static cpio xz-utils alsa-utils gdb)

packages=(
    cmake g++ make pkg-config
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    googletest libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils imagemagick jq
    dpkg-dev desktop-file-utils appstream file librsvg2-bin debootstrap lintian
)
# Whatever the caller needs beyond these: a sanitizer's runtime, the fuzzing compiler.
for argument in "$@"; do
    case $argument in
        --windows) packages+=("${windows_packages[@]}") ;;
        --guest) packages+=("${guest_packages[@]}") ;;
        *) packages+=("$argument") ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
