#!/bin/bash
# Runs in the guest (as the command of guest_run.sh, as root): what a desktop does to the
# drive around an update, and what the update makes of it. Everything is printed for
# kernel_case.sh to judge.
#
#   hold_session.sh polling BUILD_BIN
#       samples the kernel's media polling of the drive every 0.1 s while the update runs
#       as root; prints "samples: ..." (each run of equal values once) and "after: N".
#   hold_session.sh held BUILD_BIN
#       the update while another program holds the drive (an O_EXCL open), then while the
#       disc in the drive is mounted at /tmp/disc.
#   hold_session.sh user BUILD_BIN QT_PROGRAM
#       as the unprivileged user nobody: the real window without access to the drive
#       (its boxes read from the screen), then the update with an access-list entry for
#       nobody on the drive.
# Every update run is "== NAME" followed by its output and "exit: CODE".
set -u
mode=$1
bin=$2
here=$(cd "$(dirname "$0")" && pwd)
sr=${RENDALO_SR:?}
poll=/sys/block/${sr##*/}/events_poll_msecs

update() {  # update NAME COMMAND...
  local name=$1
  shift
  echo "== $name"
  "$@" 2>&1
  echo "exit: $?"
}
as_nobody() {
  setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
    env HOME=/tmp/home-nobody PATH=/usr/bin:/bin "$@"
}

case $mode in
polling)
  echo "before: $(cat "$poll")"
  (while :; do cat "$poll"; sleep 0.1; done) >/tmp/samples &
  sampler=$!
  update root "$bin/rendalo-kernel-update"
  sleep 1  # a few samples after the update, too
  kill "$sampler"
  wait "$sampler" 2>/dev/null
  echo "samples: $(uniq /tmp/samples | tr '\n' ' ')"
  echo "after: $(cat "$poll")"
  ;;
held)
  /usr/bin/python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK | os.O_EXCL)
print("holding", flush=True)
time.sleep(600)' "$sr" >/tmp/holder.out 2>&1 &
  holder=$!
  for _ in $(seq 100); do grep -q holding /tmp/holder.out && break; sleep 0.1; done
  echo "other program: $(cat /tmp/holder.out)"
  update in-use "$bin/rendalo-kernel-update"
  kill "$holder"
  wait "$holder" 2>/dev/null
  mkdir -p /tmp/disc
  if mount -t iso9660 -o ro "$sr" /tmp/disc; then
    echo "mounted: $(ls /tmp/disc | tr '\n' ' ')"
    update mounted "$bin/rendalo-kernel-update"
    umount /tmp/disc
  else
    echo "mount failed"
  fi
  echo "polling after: $(cat "$poll")"
  ;;
user)
  program=$3
  mkdir -p /tmp/home-nobody
  chown nobody:nogroup /tmp/home-nobody
  echo "drive: $(stat -c '%U:%G %a' "$sr")"
  update window-without-access as_nobody bash "$here/qt_session.sh" "$program" \
    "box:WARNING:OK:120" "box:Drive access:OK:30" "box:ERROR:OK:30"
  setfacl -m u:nobody:rw "$sr"
  echo "access list: $(getfacl -cp "$sr" 2>/dev/null | grep '^user:nobody')"
  update with-access as_nobody "$bin/rendalo-kernel-update"
  echo "polling after: $(cat "$poll")"
  ;;
*)
  echo "hold_session.sh: no mode $mode" >&2
  exit 2
  ;;
esac
