#!/usr/bin/env bash
# Runs one command in a QEMU guest that boots Debian's own kernel, with a virtual drive
# attached to that kernel as a USB optical drive (rendalo-usbdrive behind dummy_hcd and a
# FunctionFS gadget). The guest sees this machine's root filesystem read-only over
# virtio-9p, so it runs the very binaries of the build; it writes only to tmpfs and to
# the output folder, which is shared with it.
#
#   guest_run.sh --server PATH --out DIR [--timeout S] [--drive "OPTIONS"] [--poll-ms N]
#                [--no-drive] [--qemu-cdrom ISO [--monitor SOCKET]] -- COMMAND...
#
# The drive's options are rendalo-usbdrive's (those of rendalo-demo). --qemu-cdrom attaches
# QEMU's own ATAPI drive (IDE) with ISO as its disc instead of the USB drive; --monitor
# opens QEMU's monitor on a unix socket, through which the host changes that disc. --poll-ms sets the
# kernel's media polling of the drive before COMMAND runs. COMMAND runs as root with
# RENDALO_SR (/dev/srN) and RENDALO_SG (/dev/sgN) set, in the folder this script was
# called from. Afterwards DIR holds:
#   output      what COMMAND printed (standard output and error)
#   rc          its exit code
#   state       the drive's end state (rendalo-usbdrive --state)
#   commands    every command wrapper the drive received
#   console     the guest's serial console
#   times       boot and run times in milliseconds
# The script's own exit code is COMMAND's; 125 and one line on standard error when the
# guest could not boot, could not attach the drive, or ran out of time.
set -euo pipefail

timeout_s=180
drive_opts=""
poll_ms=""
server=""
out=""
with_drive=1
qemu_cdrom=""
monitor=""
while (($#)); do
  case "$1" in
    --timeout) timeout_s=$2; shift 2 ;;
    --drive) drive_opts=$2; shift 2 ;;
    --poll-ms) poll_ms=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-drive) with_drive=0; shift ;;
    --qemu-cdrom) qemu_cdrom=$2; with_drive=0; shift 2 ;;
    --monitor) monitor=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "guest_run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$out" ] || { [ "$with_drive" = 1 ] && [ -z "$server" ]; } || (($# == 0)); then
  echo "usage: guest_run.sh --server PATH --out DIR [--timeout S] [--drive OPTIONS] [--poll-ms N] -- COMMAND..." >&2
  exit 2
fi

fail() {
  echo "guest: $*" >&2
  exit 125
}

here=$(cd "$(dirname "$0")" && pwd)
for tool in qemu-system-x86_64 cpio busybox modinfo; do
  command -v "$tool" >/dev/null || PATH=$PATH:/sbin:/usr/sbin command -v "$tool" >/dev/null ||
    fail "$tool is missing (bash scripts/deps.sh installs it)"
done
export PATH=$PATH:/sbin:/usr/sbin

# The newest kernel that has both its image and its modules.
kernel=""
for image in $(ls -v /boot/vmlinuz-* 2>/dev/null | tac); do
  version=${image#/boot/vmlinuz-}
  if [ -r "$image" ] && [ -f "/lib/modules/$version/modules.dep" ]; then
    kernel=$image
    break
  fi
done
[ -n "$kernel" ] || fail "no readable /boot/vmlinuz-* with modules in /lib/modules (install linux-image-amd64)"

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/{output,rc,state,commands,console,times,job,booted}
cache=${RENDALO_GUEST_CACHE:-${TMPDIR:-/tmp}/rendalo-guest-$(id -u)}
mkdir -p "$cache"

# The initramfs: busybox and the modules that reach the 9p root; everything else comes
# from that root. Built once per kernel version and first stage.
stage1_sum=$(cat "$here/guest_init_stage1.sh" "$0" | sha1sum | cut -c1-12)
initrd=$cache/initramfs-$version-$stage1_sum.cpio.gz
if [ ! -s "$initrd" ]; then
  stage=$(mktemp -d)
  mkdir -p "$stage"/{bin,dev,proc,sys,newroot,lib/modules}
  cp "$(command -v busybox)" "$stage/bin/busybox"
  declare -A seen=()
  order=()
  add_module() {
    local name=$1 dep
    [ -n "${seen[$name]:-}" ] && return
    seen[$name]=1
    for dep in $(modinfo -k "$version" -F depends "$name" | tr ',' ' '); do add_module "$dep"; done
    local file
    file=$(modinfo -k "$version" -F filename "$name")
    case "$file" in
      (builtin|"") return ;;
      (*.ko.xz) xz -dc "$file" >"$stage/lib/modules/$name.ko" ;;
      (*.ko.zst) zstd -qdc "$file" >"$stage/lib/modules/$name.ko" ;;
      (*) cp "$file" "$stage/lib/modules/$name.ko" ;;
    esac
    order+=("$name")
  }
  for module in virtio_pci 9pnet_virtio 9p; do add_module "$module"; done
  printf '%s\n' "${order[@]}" >"$stage/lib/modules/order"
  cp "$here/guest_init_stage1.sh" "$stage/init"
  chmod +x "$stage/init"
  (cd "$stage" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd.tmp"
  mv "$initrd.tmp" "$initrd"
  rm -rf "$stage"
fi

# KVM, where it works; TCG otherwise. A KVM device that exists but never runs a guest
# is found once, by a guest that must power off within a few seconds.
accel_file=$cache/accel
if [ ! -s "$accel_file" ]; then
  accel=tcg
  if [ -w /dev/kvm ]; then
    probe_dir=$(mktemp -d)
    if timeout 8 qemu-system-x86_64 -accel kvm -m 256 -nographic -nodefaults -no-reboot \
      -kernel "$kernel" -initrd "$initrd" -append "console=ttyS0 quiet panic=-1 rendalo.probe=1" \
      -serial file:"$probe_dir/console" >/dev/null 2>&1 && grep -q "rendalo-guest-probe-ok" "$probe_dir/console"; then
      accel=kvm
    fi
    rm -rf "$probe_dir"
  fi
  echo "$accel" >"$accel_file"
fi
accel=$(cat "$accel_file")

# The job the guest's second stage reads from the output share.
{
  printf 'workdir=%q\n' "$PWD"
  printf 'with_drive=%q\n' "$with_drive"
  printf 'server=%q\n' "$server"
  printf 'drive_opts=%q\n' "$drive_opts"
  printf 'poll_ms=%q\n' "$poll_ms"
  printf 'qemu_cdrom=%q\n' "$([ -n "$qemu_cdrom" ] && echo 1)"
  printf 'command=('
  printf '%q ' "$@"
  printf ')\n'
} >"$out/job"

# The guest lays tmpfs over the folders where it writes (/tmp, /run, /root, /home...);
# whatever this run needs from under them (the sources, the build, the folder it was
# called from) it shows again at the same place. Shortest first, so a folder inside
# another kept one is already there.
keep=$(printf '%s\n' "$(cd "$here/../.." && pwd)" "$PWD" "${server:+$(dirname "$server")}" |
  awk 'NF' | awk '{ print length, $0 }' | sort -n | cut -d' ' -f2- | uniq | paste -sd: -)

extra=()
if [ -n "$qemu_cdrom" ]; then
  # shellcheck disable=SC2054  # the commas are QEMU's
  extra+=(-drive "if=none,id=cd,file=$qemu_cdrom,media=cdrom,readonly=on" -device ide-cd,drive=cd,bus=ide.1)
fi
[ -z "$monitor" ] || extra+=(-monitor "unix:$monitor,server,nowait")
cpus=1
[ "$accel" = kvm ] && cpus=2
started=$(date +%s%N)
set +e
timeout --kill-after=5 "$timeout_s" qemu-system-x86_64 -accel "$accel" -m 2048 -smp "$cpus" \
  -nographic -nodefaults -no-reboot \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 quiet loglevel=4 panic=-1 rendalo.stage2=$here/guest_init.sh rendalo.keep=$keep" \
  -serial file:"$out/console" \
  -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
  -fsdev local,id=out,path="$out",security_model=none,multidevs=remap \
  -device virtio-9p-pci,fsdev=out,mount_tag=out -device virtio-rng-pci "${extra[@]}" >"$out/qemu.log" 2>&1
qemu_rc=$?
set -e
ended=$(date +%s%N)
wall_ms=$(((ended - started) / 1000000))
echo "wall_ms=$wall_ms accel=$accel" >>"$out/times"

if [ ! -f "$out/booted" ]; then
  fail "the guest did not boot (qemu exit $qemu_rc after ${wall_ms} ms, accel $accel; console in $out/console)"
fi
if [ ! -f "$out/rc" ]; then
  if [ "$qemu_rc" = 124 ] || [ "$qemu_rc" = 137 ]; then
    fail "the guest ran out of its ${timeout_s} s (console in $out/console)"
  fi
  fail "the guest stopped before its command ended (qemu exit $qemu_rc; console in $out/console)"
fi
rc=$(cat "$out/rc")
[ "$rc" != 125 ] || fail "$(tail -1 "$out/output" 2>/dev/null || echo "the guest failed (code $rc)")"
cat "$out/output" 2>/dev/null || true
exit "$rc"
