#!/usr/bin/env bash
# The Debian package on a minimal Debian system: installed with apt into a
# minimal root (debootstrap's minbase, as on a new machine) with what it
# declares and nothing more, then started there on this test's X server. Its
# window must show its text, and it must print no JUCE assertion: JUCE reads
# the fonts' folders from fontconfig's configuration, and finds no font
# without it. Needs root (chroot and mounts) and Debian's archive; the first
# run makes the root (a few minutes) and keeps it as a tar to start from again.
# Expects BUILD_DIR, VERSION, DISPLAY and ARTEFACTS in the environment.
case_name=package-minimal-root
# The program's machine-wide lock, the helpers and a work folder removed at exit.
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/make-deb.sh"

[ "$(id -u)" = 0 ] || fail "needs root, for chroot and its mounts"

# The same minimal root as ../shared/fresh-machine's, when that has made one.
cache=/var/tmp/flashmere-minimal-root
base=$cache/minbase.tar
fresh_machine_base=/var/tmp/fresh-machine/bookworm-minbase.tar
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mkdir -p "$cache"
(
    flock -w 900 9 || fail "another run kept $cache for 15 minutes"
    [ ! -f "$base" ] || exit 0
    if [ "$codename" = bookworm ] && [ -f "$fresh_machine_base" ]; then
        cp "$fresh_machine_base" "$base.new"
    else
        mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null \
                 || awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
        made=$(mktemp -d /var/tmp/flashmere-minbase.XXXXXX)
        echo "making a minimal $codename root (once)"
        debootstrap --variant=minbase "$codename" "$made" "$mirror" >"$cache/debootstrap.log" 2>&1 \
            || { rm -rf --one-file-system "$made"; fail "debootstrap failed: see $cache/debootstrap.log"; }
        # The archive of this machine, whose packages the build linked against.
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            cp /etc/apt/sources.list.d/debian.sources "$made/etc/apt/sources.list.d/"
            rm -f "$made/etc/apt/sources.list"
        fi
        tar -C "$made" -cf "$base.new" . && rm -rf --one-file-system "$made"
    fi
    mv "$base.new" "$base"
) 9>"$cache/lock"

make_deb

root=$(mktemp -d /var/tmp/flashmere-root.XXXXXX)
mounts=()
# Unmounted before the root goes, so that nothing of this machine's goes with it.
remove_root() {
    local m
    for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$root"
}
trap 'remove_root; cleanup' EXIT
started=$SECONDS
tar -C "$root" -xf "$base"
chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/" 2>/dev/null || true
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
# The X server's socket; the root has no sound devices, so no MIDI either.
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounts+=("$root/tmp/.X11-unix")
cp "$deb" "$root/tmp/"
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
in_root dpkg-query -W -f='${Package}\n' | sort >"$work/before.txt"
{ in_root apt-get update -qq && in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")"; } \
    >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt could not install the package"; }
in_root dpkg-query -W -f='${Package}\n' | sort >"$work/after.txt"
echo "installed with flashmere, in $(( SECONDS - started )) s: $(comm -13 "$work/before.txt" "$work/after.txt" | tr '\n' ' ')"

# The window as a person sees it: the device search answers at once.
take_turn
in_root DISPLAY="$DISPLAY" flashmere >/dev/null 2>>"$app_err" &
app_pid=$!
started_pids+=("$app_pid")
wid=$(window_id "Firmware Updater") || fail "no window within 30 s"
mkdir -p "$ARTEFACTS"
shot="$ARTEFACTS/minimal-root.png"
# The text is the window's only dark ink: its fills, gradients and frame are
# light (measured: no pixel below a fifth of full brightness without a font,
# over a thousand with one). Looked at until drawn, for 15 s at most.
dark=0
for _ in $(seq 30); do
    timeout 30 import -window "$wid" "$shot" || fail "no screenshot of the window"
    dark=$(convert "$shot" -colorspace Gray -threshold 20% -format '%[fx:round(w*h*(1-mean))]' info:)
    [ "$dark" -le 200 ] || break
    nap 0.5
done
running "$app_pid" || fail "the program ended by itself"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
echo "the window shows $dark dark pixels"

! grep -q "JUCE Assertion" "$app_err" || fail "JUCE assertions: $(grep "JUCE Assertion" "$app_err" | sort | uniq -c)"
[ "$dark" -gt 200 ] || fail "the window shows no text ($dark dark pixels): see $shot"
echo "PASS: $case_name"
