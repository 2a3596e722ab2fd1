#!/bin/busybox sh
# The guest's first process: loads the modules, builds the root from the
# host's (read-only, with a writable layer on top), runs the command in it,
# leaves its exit code in the control folder and powers off.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

for module in $(cat /modules); do
    modprobe "$module" || echo "guest: module $module did not load"
done

mkdir -p /lower /layer /new
# The host's root does not change while a guest runs, so the guest may keep
# what it read of it: every program started would otherwise be read again.
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose,ro root /lower
mount -t tmpfs -o mode=755 layer /layer
mkdir -p /layer/upper /layer/work
mount -t overlay -o lowerdir=/lower,upperdir=/layer/upper,workdir=/layer/work root /new

mkdir -p /new/run/guest
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 control /new/run/guest
work=$(cat /new/run/guest/work)
mkdir -p "/new$work"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work "/new$work"

mount -t proc proc /new/proc
mount -t sysfs sys /new/sys
mount -t devtmpfs dev /new/dev
# Where the USB pedal's gadget is made.
mount -t configfs configfs /new/sys/kernel/config
mkdir -p /new/dev/pts /new/dev/shm
mount -t devpts devpts /new/dev/pts
mount -t tmpfs shm /new/dev/shm
chmod 1777 /new/dev/shm

chroot /new /bin/bash /run/guest/command </dev/null
echo $? >/new/run/guest/exit
sync
poweroff -f
