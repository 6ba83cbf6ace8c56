#!/usr/bin/env bash
# The real rendalo.exe under Wine, driven by rendalo-clicker.exe as a user would drive it:
#
#   end_to_end.sh TEMPLATE BINDIR OUTDIR SCENARIO
#
# SCENARIO is one of aspi-update, registry-switch, pass-through-no-drive,
# missing-aspi-library, second-instance, refused-segment-write, busy-after-trigger,
# failed-read-back. Each runs in a fresh prefix and compares
# everything the user saw (boxes, caption, status text, log) with the expected
# transcript, and the program's exit status with 0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../support/wine/wine_env.sh"

template=$1
bin=$2
out=$3
scenario=$4
mkdir -p "$out"
use_fresh_prefix "$template"
work=$(mktemp -d "$out/$scenario.XXXXXX")
trap 'stop_wine; rm -rf "$FRESH_PREFIX" "$work"' EXIT

RENDALO_PID=
start_rendalo() {
  wine "$bin/rendalo.exe" &
  RENDALO_PID=$!
}

# Waits for the rendalo.exe started last to end and puts its exit status into
# RENDALO_STATUS; fails the test when it hangs. It must run in this shell, not in a
# command substitution: a subshell cannot wait for this shell's child, and would report
# a status of -1 whenever the program was still ending when it started.
RENDALO_STATUS=
rendalo_status() {
  local waited=0
  while kill -0 "$RENDALO_PID" 2>/dev/null; do
    if ((waited >= 120)); then
      echo "FAIL: rendalo.exe did not end" >&2
      exit 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
  RENDALO_STATUS=0
  wait "$RENDALO_PID" || RENDALO_STATUS=$?
}

# Runs the clicker's steps; its transcript is appended to $work/seen.
click() {
  set +e
  wine "$bin/rendalo-clicker.exe" "$@" | tr -d '\r' >>"$work/seen"
  local status=${PIPESTATUS[0]}
  set -e
  if ((status != 0)); then
    echo "FAIL: the clicker stopped; the user saw:" >&2
    cat "$work/seen" >&2
  fi
  return "$status"
}

expect_seen() {
  if ! diff -u "$1" "$work/seen"; then
    echo "FAIL: the user saw something else (- expected, + seen)" >&2
    exit 1
  fi
}

expect_equal() {  # what, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected '$2', got '$3'" >&2
    exit 1
  fi
}

notice_lines() {
  cat <<'LINES'
log [Important Notice: ]
log [1. Before flashing, ensure that there is no media in the drive.]
log [2. Do not restart or shut down your system until it prompts you]
log [    to do so.]
log [    Turning off your system in the midst of flashing will damage]
log [    your drive.]
LINES
}

warning_box='box [WARNING] This flash tool only supports\n\n VELK    QZT-0108A        \n\nDo you want to continue ?'
error_box="box [ERROR] Can't find the device to upgrade !!"
drive_key='Enum\SCSI\VELK____QZT-0108A_______1\0000'

# A CD-RW drive behind WNASPI32.DLL whose update fails as the drive's faults make it (the
# RENDALO_SIM_* variables are set by the caller): the user starts it, the log ends with
# LAST_LINE, no box follows (no restart is offered), and Start, Exit and the drive list
# are enabled again. The failure's own log lines come on stdin.
#   failed_update LAST_LINE COMMITS  (COMMITS: what the drive's report must hold)
failed_update() {
  local last_line=$1 commits=$2
  install_aspi_library "$bin/WNASPI32.DLL"
  report_windows_98 rendalo.exe
  export RENDALO_SIM_KIND=cdrw RENDALO_SIM_REPORT="Z:$work/drive-report"
  start_rendalo
  click "timeout:${CLICK_TIMEOUT_MS:-120000}" "box:WARNING:OK" main "press:1009" "log:$last_line" \
    "sleep:1000" windows dump idle "press:1010" gone
  {
    echo "$warning_box"
    echo "main [QZT-0108A Firmware Updater]"
    echo "window TForm1 [QZT-0108A Firmware Updater]"
    echo "caption [QZT-0108A Firmware Updater]"
    echo "status [VELK    QZT-0108A        1.00]"
    notice_lines
    sed 's/.*/log [&]/'
    echo "enabled Start 1 Exit 1 list 1"
    echo "gone"
  } >"$work/expected"
  expect_seen "$work/expected"
  rendalo_status
  expect_equal "exit status" 0 "$RENDALO_STATUS"
  expect_equal "firmware commits the drive saw" "$commits" "$(cat "$work/drive-report" 2>/dev/null)"
}

case $scenario in
refused-segment-write)
  # The drive refuses the third segment (block 2) with ILLEGAL REQUEST, INVALID FIELD IN
  # CDB; the ASPI layer reports SS_ERR (4) for it. Nothing is committed.
  export RENDALO_SIM_FAULTS=write:sense=5/24/0@2
  failed_update "Err:Flash Fail!!" "" <<'LINES'
Flashing ..
Status:0x4 ; Err:Flash command(M) has problems.
Err:Flash Fail!!
LINES
  ;;

busy-after-trigger)
  # The drive commits the firmware and is still rebooting (NOT READY, BECOMING READY)
  # when the program's 120 seconds are over. The program measures them on the system's
  # clock, so this scenario takes its two minutes of real time.
  export RENDALO_SIM_REBOOT_MS=200000 CLICK_TIMEOUT_MS=200000
  failed_update "Err:Flash Fail!!" "commit 1" <<'LINES'
Flashing ..
Time Out Status:2;Status:1;Debug:Trigger_SenseCode:2 : 4 : 1;
Err:Flash error,time out 120 Sec
Err:Flash Fail!!
LINES
  ;;

failed-read-back)
  # The firmware is committed and the drive comes back, but a read of the read-back
  # (the 100th firmware-chunk read after the probe) fails with MEDIUM ERROR.
  export RENDALO_SIM_FAULTS=read:sense=3/11/0@100
  failed_update "Err:Verify NG !!" "commit 1" <<'LINES'
Flashing ..
Flash Complete!!
Err:Verify NG !!
LINES
  ;;

aspi-update)
  # Windows 98, a CD-RW drive behind WNASPI32.DLL: the whole update, answered as a
  # user would, then Exit. The window is photographed after the update.
  install_aspi_library "$bin/WNASPI32.DLL"
  report_windows_98 rendalo.exe
  export RENDALO_SIM_KIND=cdrw RENDALO_SIM_REPORT="Z:$work/drive-report"
  start_rendalo
  click "box:WARNING:OK" main "press:1009" "log:Firmware Verify ok!!" "box:Warning:Cancel" dump \
    "shot:Z:$out/window-after-update.bmp" "press:1010" gone
  {
    echo "$warning_box"
    echo "main [QZT-0108A Firmware Updater]"
    echo "box [Warning] Reboot this computer right now ?"
    echo "caption [QZT-0108A Firmware Updater]"
    echo "status [VELK    QZT-0108A        1.00]"
    notice_lines
    echo "log [Flashing ..]"
    echo "log [Flash Complete!!]"
    echo "log [Firmware Verify ok!!]"
    echo "shot"
    echo "gone"
  } >"$work/expected"
  expect_seen "$work/expected"
  rendalo_status
  expect_equal "exit status" 0 "$RENDALO_STATUS"
  expect_equal "firmware commits the drive saw" "commit 1" "$(cat "$work/drive-report")"
  ;;

registry-switch)
  # A drive of the FamilyWHigh family (INQUIRY bytes 38, 39: "W", "M") on the ASPI path,
  # with its AutoInsertNotification switched on in the registry. The first Start switches
  # it off and asks to restart (Cancel): no flash. The next Start finds it off, flashes,
  # and switches it on again.
  install_aspi_library "$bin/WNASPI32.DLL"
  report_windows_98 rendalo.exe
  wine reg add "HKLM\\$drive_key" /v RevisionLevel /t REG_SZ /d 1.00 /f >/dev/null
  wine reg add "HKLM\\$drive_key" /v AutoInsertNotification /t REG_BINARY /d 01 /f >/dev/null
  export RENDALO_SIM_KIND=cdrw RENDALO_SIM_BYTE39=M RENDALO_SIM_REPORT="Z:$work/drive-report"
  start_rendalo
  click "box:WARNING:OK" main "press:1009" "box:Warning:Cancel" "sleep:1000" dump \
    "reg:$drive_key:AutoInsertNotification" "press:1009" "log:Firmware Verify ok!!" \
    "box:Warning:Cancel" dump "reg:$drive_key:AutoInsertNotification" "press:1010" gone
  {
    echo "$warning_box"
    echo "main [QZT-0108A Firmware Updater]"
    echo "box [Warning] The OS will be Rebooted.\n after restart finish, Don't forget to execute this update tool again!! "
    echo "caption [QZT-0108A Firmware Updater]"
    echo "status [VELK    QZT-0108A        1.00]"
    notice_lines
    echo "reg AutoInsertNotification type 3 bytes 00"
    echo "box [Warning] Reboot this computer right now ?"
    echo "caption [QZT-0108A Firmware Updater]"
    echo "status [VELK    QZT-0108A        1.00]"
    notice_lines
    echo "log [Flashing ..]"
    echo "log [Flash Complete!!]"
    echo "log [Firmware Verify ok!!]"
    echo "reg AutoInsertNotification type 3 bytes 01"
    echo "gone"
  } >"$work/expected"
  expect_seen "$work/expected"
  rendalo_status
  expect_equal "exit status" 0 "$RENDALO_STATUS"
  expect_equal "firmware commits the drive saw" "commit 1" "$(cat "$work/drive-report")"
  ;;

pass-through-no-drive)
  # The NT platform with a CD-ROM drive letter whose device is no drive: its INQUIRY
  # fails at the pass-through call, the failure is shown, and nothing matches.
  mkdir -p "$work/disc"
  wine reg add 'HKLM\Software\Wine\Drives' /v d: /t REG_SZ /d cdrom /f >/dev/null
  ln -s "$work/disc" "$WINEPREFIX/dosdevices/d:"
  wineserver -k || true
  wineserver -w
  start_rendalo
  click "box:Error:OK" "box:WARNING:OK" "box:ERROR:OK" gone
  {
    echo "box [Error] Request not supported.\\n\\n"
    echo "$warning_box"
    echo "$error_box"
    echo "gone"
  } >"$work/expected"
  expect_seen "$work/expected"
  rendalo_status
  expect_equal "exit status" 0 "$RENDALO_STATUS"
  ;;

missing-aspi-library)
  # Windows 98 without WNASPI32.DLL: the library is reported missing, then the start-up
  # checks find no drive and the program ends.
  install_aspi_library ""
  report_windows_98 rendalo.exe
  start_rendalo
  click "box:Error:OK" "box:WARNING:OK" "box:ERROR:OK" gone
  {
    echo "box [Error] WNASPI32.DLL not found"
    echo "$warning_box"
    echo "$error_box"
    echo "gone"
  } >"$work/expected"
  expect_seen "$work/expected"
  rendalo_status
  expect_equal "exit status" 0 "$RENDALO_STATUS"
  ;;

second-instance)
  # A second start while the first one waits in its notice: it ends at once with 0 and
  # shows nothing; the first goes on undisturbed.
  install_aspi_library "$bin/WNASPI32.DLL"
  report_windows_98 rendalo.exe
  export RENDALO_SIM_KIND=cdrw
  start_rendalo
  click "see:WARNING" windows
  started=$(date +%s)
  second=0
  timeout 60 wine "$bin/rendalo.exe" || second=$?
  elapsed=$(($(date +%s) - started))
  expect_equal "second instance's exit status" 0 "$second"
  if ((elapsed > 20)); then
    echo "FAIL: the second instance took ${elapsed}s to end" >&2
    exit 1
  fi
  click windows "box:WARNING:OK" main "press:1010" gone
  {
    echo "$warning_box"
    echo "window #32770 [WARNING]"
    echo "window #32770 [WARNING]"
    echo "$warning_box"
    echo "main [QZT-0108A Firmware Updater]"
    echo "gone"
  } >"$work/expected"
  expect_seen "$work/expected"
  rendalo_status
  expect_equal "first instance's exit status" 0 "$RENDALO_STATUS"
  ;;

*)
  echo "unknown scenario $scenario" >&2
  exit 2
  ;;
esac
echo "PASS: $scenario"
