#!/bin/busybox sh
# The guest's first stage (the initramfs /init): loads the modules that reach the host's
# root over virtio-9p, mounts it read-only with tmpfs where the guest writes, and hands
# over to the second stage (guest_init.sh, named on the kernel command line) inside it.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

if grep -q rendalo.probe=1 /proc/cmdline; then
  echo rendalo-guest-probe-ok
  poweroff -f
fi

for module in $(cat /lib/modules/order); do
  insmod /lib/modules/$module.ko || echo "stage1: insmod $module failed"
done

root=/newroot
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot $root; then
  echo "stage1: cannot mount the host root"
  poweroff -f
fi
# What the run needs from under the folders that tmpfs covers next is held aside first and
# put back after (rendalo.keep: colon-separated absolute paths).
keep=$(sed -n 's/.*rendalo.keep=\([^ ]*\).*/\1/p' /proc/cmdline)
kept=0
for path in $(echo "$keep" | tr ':' ' '); do
  [ -d "$root$path" ] || continue
  mkdir -p /keep/$kept
  mount --bind "$root$path" /keep/$kept && echo "$kept $path" >>/keep/list
  kept=$((kept + 1))
done
mount -t tmpfs -o mode=1777 tmpfs $root/tmp
for dir in run var/tmp var/lib/xkb root home; do
  [ -d $root/$dir ] && mount -t tmpfs -o mode=0755 tmpfs $root/$dir
done
if [ -f /keep/list ]; then
  while read -r index path; do
    [ -d "$root$path" ] && continue
    mkdir -p "$root$path" && mount --move /keep/$index "$root$path"
  done </keep/list
fi
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 out $root/mnt
mount -t proc proc $root/proc
mount -t sysfs sysfs $root/sys
mount -t devtmpfs devtmpfs $root/dev
mkdir -p $root/dev/shm $root/dev/pts
mount -t tmpfs -o mode=1777 tmpfs $root/dev/shm
mount -t devpts devpts $root/dev/pts
stage2=$(sed -n 's/.*rendalo.stage2=\([^ ]*\).*/\1/p' /proc/cmdline)
exec chroot $root /bin/bash "$stage2"
