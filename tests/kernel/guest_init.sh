#!/bin/bash
# The guest's second stage, run inside the host's root (read-only, tmpfs where it
# writes): loads the USB and SCSI modules, builds the gadget in configfs with one
# FunctionFS function, starts rendalo-usbdrive on it, binds the gadget to dummy_hcd's
# controller, waits for the kernel to attach the drive as /dev/srN, runs the job's
# command and powers off. Every wait is bounded; a failure leaves code 125 and one line.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root
uptime_ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }
echo "booted_ms=$(uptime_ms)" >/mnt/booted
cp /mnt/booted /mnt/times
# shellcheck disable=SC1091
source /mnt/job

finish() {
  sync
  busybox poweroff -f
}
give_up() {
  echo "$*" >>/mnt/output
  echo 125 >/mnt/rc
  finish
}

# The host's entropy (virtio-rng): without it the kernel's random pool is ready only
# many seconds after boot under TCG, and whatever asks for random bytes waits for it.
modprobe virtio-rng 2>/dev/null
modprobe -a dummy_hcd libcomposite usb_f_fs sr_mod sg || give_up "cannot load the USB gadget and SCSI modules"
modprobe usb-storage delay_use=0 || give_up "cannot load usb-storage"
mount -t configfs none /sys/kernel/config 2>/dev/null

server_pid=""
if [ "$with_drive" = 1 ]; then
  gadget=/sys/kernel/config/usb_gadget/rendalo
  mkdir -p $gadget || give_up "configfs has no usb_gadget"
  echo 0x1d6b >$gadget/idVendor
  echo 0x0104 >$gadget/idProduct
  echo 0x0200 >$gadget/bcdUSB
  mkdir -p $gadget/strings/0x409 $gadget/configs/c.1/strings/0x409
  echo "Rendalo" >$gadget/strings/0x409/manufacturer
  echo "Virtual drive" >$gadget/strings/0x409/product
  echo "0001" >$gadget/strings/0x409/serialnumber
  echo "Drive" >$gadget/configs/c.1/strings/0x409/configuration
  mkdir $gadget/functions/ffs.drive || give_up "cannot make the FunctionFS function"
  ln -s $gadget/functions/ffs.drive $gadget/configs/c.1/
  mkdir -p /run/ffs
  mount -t functionfs drive /run/ffs || give_up "cannot mount FunctionFS"
  # shellcheck disable=SC2086
  "$server" --ffs /run/ffs --ready /run/ffs-ready --state /mnt/state --log /mnt/commands $drive_opts \
    >/mnt/server.log 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do [ -f /run/ffs-ready ] && break; kill -0 $server_pid 2>/dev/null || break; sleep 0.1; done
  [ -f /run/ffs-ready ] || give_up "rendalo-usbdrive did not start: $(tail -1 /mnt/server.log)"
  udc=$(ls /sys/class/udc | head -1)
  echo "$udc" >$gadget/UDC || give_up "cannot bind the gadget to $udc"
  echo "bound_ms=$(uptime_ms)" >>/mnt/times
  sr=""
  for _ in $(seq 600); do
    for block in /sys/block/sr*; do
      [ -e "$block" ] && [ -b "/dev/${block##*/}" ] && sr=${block##*/}
    done
    [ -n "$sr" ] && break
    sleep 0.1
  done
  [ -n "$sr" ] || give_up "the kernel did not attach the drive within 60 s"
  sg=$(ls /sys/block/$sr/device/scsi_generic 2>/dev/null | head -1)
  export RENDALO_SR=/dev/$sr RENDALO_SG=/dev/$sg
  echo "attached_ms=$(uptime_ms)" >>/mnt/times
  if [ -n "$poll_ms" ]; then
    echo "$poll_ms" >/sys/block/$sr/events_poll_msecs || give_up "cannot set the media polling"
  fi
fi

if [ "${qemu_cdrom:-}" = 1 ]; then
  # QEMU's own ATAPI drive on the board's IDE controller.
  modprobe -a ata_piix sr_mod sg || give_up "cannot load the IDE and SCSI modules"
  for _ in $(seq 300); do [ -b /dev/sr0 ] && break; sleep 0.1; done
  [ -b /dev/sr0 ] || give_up "the kernel did not attach QEMU's drive within 30 s"
  export RENDALO_SR=/dev/sr0 RENDALO_SG=/dev/$(ls /sys/block/sr0/device/scsi_generic | head -1)
  echo "attached_ms=$(uptime_ms)" >>/mnt/times
fi

cd "$workdir" || give_up "no folder $workdir in the guest"
echo "command_start_ms=$(uptime_ms)" >>/mnt/times
"${command[@]}" >>/mnt/output 2>&1 </dev/null
rc=$?
echo "command_end_ms=$(uptime_ms)" >>/mnt/times

if [ -n "$server_pid" ]; then
  kill -TERM "$server_pid"
  for _ in $(seq 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
fi
dmesg >/mnt/dmesg 2>/dev/null
echo "$rc" >/mnt/rc
finish
