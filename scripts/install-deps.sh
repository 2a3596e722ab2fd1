#!/usr/bin/env bash
# Installs from Debian's packages what a command of the project needs and this
# machine lacks, and any packages named as arguments; does nothing when
# everything is there. Without an option: what building and running the
# updater need (./run.sh). --package adds what making the Debian package
# needs (./package.sh), --tests what the test suite needs (./test.sh),
# --windows what the Windows build and its tests need, --guest what the
# real-MIDI guest needs (./test.sh installs these before its legs run side by
# side: two installs at once would fail).
set -euo pipefail

# JUCE's modules are built from source; its libraries' headers; and, at run
# time, the font configuration and the font that JUCE reads itself.
build_packages=(
    cmake g++ make pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    fontconfig-config fonts-dejavu-core
)
# dpkg-dev: the hardening flags (dpkg-buildflags) and the package's library
# dependencies (dpkg-shlibdeps); CPack tells binaries by file.
package_packages=(dpkg-dev file)
# The package's checks come along, and the minimal root that it is installed in.
test_packages=(
    "${package_packages[@]}"
    googletest libgtest-dev libgmock-dev
    xvfb xauth xdotool x11-utils imagemagick jq
    desktop-file-utils appstream librsvg2-bin lintian debootstrap
)
# GoogleTest's sources, compiled for Windows.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 nsis osslsigncode openssl googletest)
# aseqdump (alsa-utils) shows when a case's program reached the ports that it
# listens to; gdb, where each thread of a program that does not end waits.
guest_packages=(qemu-system-x86 busybox-static cpio xz-utils alsa-utils gdb)

packages=("${build_packages[@]}")
# Whatever the caller needs beyond these: a sanitizer's runtime, the fuzzing compiler.
for argument in "$@"; do
    case $argument in
        --package) packages+=("${package_packages[@]}") ;;
        --tests) packages+=("${test_packages[@]}") ;;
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
# sudo starts its command in an environment of its own: the front-end that
# asks no questions is passed to apt-get itself.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
[ "$(id -u)" -eq 0 ] || apt=(sudo "${apt[@]}")
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
