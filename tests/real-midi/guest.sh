#!/usr/bin/env bash
# Runs a command in a Linux guest that has the kernel's MIDI sequencer, and
# returns its exit code: the host's own userland, read-only with a writable
# layer on top, and the current folder shared read-write at the same path.
#
#   tests/real-midi/guest.sh COMMAND [ARGS...]
#   tests/real-midi/guest.sh --prepare    only makes the kernel and initramfs ready
#
# The guest has the sequencer's through port and four VirMIDI ports. It sees
# the caller's environment but for the display. Its output is the command's.
#
# GUEST_TIMEOUT  seconds before the guest is stopped (default 900)
# GUEST_ACCEL    tcg (default) or kvm: nested KVM looks usable and then fails,
#                so KVM is used only when asked for
# GUEST_MEMORY   MiB (default 1024)
# GUEST_CPUS     (default 1): under emulation one processor runs the guest faster,
#                and a process woken by a message runs at once instead of waiting
#                for a second emulated processor
# GUEST_CACHE    where the kernel and the initramfs are kept (default /var/tmp/flashmere-guest)
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
timeout_s=${GUEST_TIMEOUT:-900}
accel=${GUEST_ACCEL:-tcg}
cache=${GUEST_CACHE:-/var/tmp/flashmere-guest}
# What the guest loads, in this order: the shared folders (virtio, 9p) and the
# writable layer (overlay); the sequencer's through port (snd-seq-dummy) and the
# VirMIDI ports; the USB pedal as a gadget on an emulated controller, and the USB
# audio driver with its sequencer client as the host's side of it.
modules=(virtio_pci virtio-rng 9pnet_virtio 9p overlay snd-seq-dummy snd-virmidi
         configfs dummy_hcd libcomposite usb_f_midi snd-usb-audio snd-seq-midi)
# Their options, which modprobe takes from the kernel's command line: two
# emulated controllers, for two USB pedals at once.
module_options="dummy_hcd.num=2"
# Where those modules and the ones they pull in live in the kernel's tree: the
# USB pedal is a gadget on the emulated controller, seen by the USB audio driver.
module_dirs=(sound/soundcore.ko sound/core sound/drivers/snd-virmidi.ko sound/usb net/9p fs/9p fs/netfs fs/fscache
             fs/overlayfs fs/configfs drivers/virtio drivers/char/hw_random drivers/usb/core drivers/usb/common
             drivers/usb/gadget drivers/media/mc)

"$here/../../scripts/install-deps.sh" --guest

# The kernel: the package that Debian's linux-image-amd64 stands for, unpacked
# into the cache rather than installed, which would pull in udev and an initramfs generator.
prepare_kernel() {
    local package version dir stage offset
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }')
    [ -n "$package" ] || { echo "guest: no linux-image-amd64 in the package lists" >&2; return 1; }
    version=${package#linux-image-}
    # A new kernel, a new /init or other modules make a new cache entry.
    dir=$cache/$version-$( (cat "$here/guest-init.sh"; echo "${modules[*]}"; echo "${module_dirs[*]}") | sha1sum | cut -c1-12)
    if [ ! -s "$dir/vmlinux" ] || [ ! -s "$dir/initramfs.cpio" ]; then
        echo "guest: preparing kernel $version in $dir" >&2
        rm -rf "$cache/$version"* && mkdir -p "$dir/deb"
        (cd "$dir/deb" && apt-get download -q "$package" 2>&1 | grep -v "unsandboxed" >&2 || true)
        ls "$dir/deb/"*.deb >/dev/null 2>&1 || { echo "guest: could not download $package" >&2; return 1; }
        dpkg-deb -x "$dir/deb/"*.deb "$dir/root"

        # The ELF kernel inside the bzImage boots directly (PVH), without a
        # decompression that would run emulated.
        offset=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$dir/root/boot/vmlinuz-$version" | head -n1 | cut -d: -f1)
        tail -c +$((offset + 1)) "$dir/root/boot/vmlinuz-$version" | xz -dc --single-stream >"$dir/vmlinux.tmp" 2>/dev/null || true
        [ "$(head -c4 "$dir/vmlinux.tmp" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] \
            || { echo "guest: no ELF kernel in vmlinuz-$version" >&2; return 1; }

        # The initramfs carries the modules and their index, so the host needs no /lib/modules.
        stage=$dir/initramfs
        local from=$dir/root/lib/modules/$version to=$stage/lib/modules/$version
        mkdir -p "$stage/bin" "$stage/proc" "$stage/sys" "$stage/dev" "$to/kernel"
        for sub in "${module_dirs[@]}"; do
            [ -e "$from/kernel/$sub" ] || continue
            mkdir -p "$(dirname "$to/kernel/$sub")"
            cp -r "$from/kernel/$sub" "$to/kernel/$sub"
        done
        find "$to" -name '*.ko.xz' -exec xz -d {} +
        cp "$from/modules.builtin" "$from/modules.order" "$to/"
        busybox depmod -b "$stage" "$version"
        cp "$(command -v busybox)" "$stage/bin/busybox"
        printf '%s\n' "${modules[@]}" >"$stage/modules"
        cp "$here/guest-init.sh" "$stage/init"
        chmod +x "$stage/init"
        (cd "$stage" && find . | cpio -o -H newc --quiet) >"$dir/initramfs.cpio"

        mv "$dir/vmlinux.tmp" "$dir/vmlinux"
        rm -rf "$dir/deb" "$dir/root" "$stage"
    fi
    kernel_dir=$dir
}

mkdir -p "$cache"
exec 8>"$cache/.lock"
flock -w 600 8 || { echo "guest: another run kept $cache locked" >&2; exit 1; }
prepare_kernel
flock -u 8
[ "$1" != --prepare ] || exit 0

# The folder that carries the command in and its exit code out.
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
{
    # The caller's environment, without what only makes sense on the host.
    export -p | grep -vE '^declare -x (DISPLAY|XAUTHORITY|WAYLAND_DISPLAY|DBUS_SESSION_BUS_ADDRESS|XDG_RUNTIME_DIR|OLDPWD|PWD|SHLVL|_)='
    printf 'cd %q\n' "$PWD"
    printf '%q ' exec "$@"
    echo
} >"$control/command"
echo "$PWD" >"$control/work"

case $accel in
    # Without SMAP: the emulator trips it on the return from system calls
    # that Wine uses, and the guest's kernel oopses in every Wine process.
    tcg) cpu=max,-smap ;;
    kvm) cpu=host ;;
    *) echo "guest: GUEST_ACCEL must be tcg or kvm" >&2; exit 2 ;;
esac

status=0
timeout --foreground -k 10 "$timeout_s" \
    qemu-system-x86_64 -accel "$accel" -cpu "$cpu" -smp "${GUEST_CPUS:-1}" -m "${GUEST_MEMORY:-1024}" \
        -nodefaults -no-user-config -display none -no-reboot -serial stdio -monitor none \
        -kernel "$kernel_dir/vmlinux" -initrd "$kernel_dir/initramfs.cpio" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init $module_options" \
        -device virtio-rng-pci \
        -virtfs local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$PWD,mount_tag=work,security_model=none,multidevs=remap" \
        -virtfs "local,path=$control,mount_tag=control,security_model=none" \
        </dev/null | tr -d '\r' | sed -u '/^\[ *[0-9.]*\] reboot: Power down$/d' || status=$?

if [ -s "$control/exit" ]; then
    exit "$(cat "$control/exit")"
fi
if [ "$status" = 124 ]; then
    echo "guest: stopped after ${timeout_s} s (GUEST_TIMEOUT)" >&2
else
    echo "guest: the guest ended without the command's exit code (QEMU exit $status)" >&2
fi
exit 125
