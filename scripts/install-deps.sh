#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and
# this machine lacks, and any packages named as arguments; does nothing when
# everything is there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    juce-modules-source juce-tools
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    googletest libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils imagemagick jq
    dpkg-dev desktop-file-utils appstream file librsvg2-bin
)
# Whatever the caller needs beyond these: a sanitizer's runtime, the fuzzing compiler.
packages+=("$@")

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
