#!/bin/bash
# In the guest: rendalo.exe under Wine against the kernel's USB-attached drive, played by
# rendalo-clicker.exe as a user. The prefix made on the host (read-only here) is
# overlaid with tmpfs; drive D: is a CD-ROM drive whose device (d::) is $RENDALO_SR, so
# Wine turns the program's SCSI pass-through requests into SG_IO on it.
#
#   wine_session.sh TEMPLATE WINDOWS_BIN CLICKER_STEP...
set -u
template=$1
bin=$2
shift 2
modprobe overlay || { echo "no overlayfs"; exit 1; }
mkdir -p /tmp/wine/upper /tmp/wine/work /tmp/wine/prefix /tmp/wine/disc
mount -t overlay overlay -o "lowerdir=$template,upperdir=/tmp/wine/upper,workdir=/tmp/wine/work" /tmp/wine/prefix ||
  { echo "cannot overlay the Wine prefix"; exit 1; }
export WINEPREFIX=/tmp/wine/prefix WINEDEBUG=-all WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
ln -s "$RENDALO_SR" "$WINEPREFIX/dosdevices/d::"
ln -s /tmp/wine/disc "$WINEPREFIX/dosdevices/d:"
export XDG_RUNTIME_DIR=/tmp/wine/xdg
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=session_common.sh
source "$here/session_common.sh"
start_xvfb :9 || exit 1
t0=$(date +%s%N)
wine reg add 'HKLM\Software\Wine\Drives' /v d: /t REG_SZ /d cdrom /f >/dev/null 2>&1
wineserver -k 2>/dev/null
wineserver -w
t1=$(date +%s%N)
echo "wine set-up: $(((t1 - t0) / 1000000)) ms" >&2
wine "$bin/rendalo.exe" &
pid=$!
wine "$bin/rendalo-clicker.exe" "$@" | tr -d '\r'
steps=${PIPESTATUS[0]}
wait_for_exit "$pid" 30
t2=$(date +%s%N)
echo "rendalo.exe run: $(((t2 - t1) / 1000000)) ms" >&2
echo "rendalo.exe exit: $code"
wineserver -k 2>/dev/null
kill "$xvfb" 2>/dev/null
[ "$steps" = 0 ] && [ "$code" = 0 ]
