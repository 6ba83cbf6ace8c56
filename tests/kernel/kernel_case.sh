#!/usr/bin/env bash
# One end-to-end case through the kernel: boots the guest (guest_run.sh) with a virtual
# drive attached as a USB optical drive, runs a real program against it, and judges the
# run from the outside: what the program printed or showed, and the drive's end state
# (rendalo-usbdrive --state).
#
#   kernel_case.sh CASE BUILD_DIR RUN_DIR
#
# RUN_DIR keeps everything of the run (console, the drive's command log, end state,
# screenshots). Each check that fails prints one line; the case fails when any did.
set -uo pipefail

case_name=$1
build=$(cd "$2" && pwd)
run=$3
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin
server=$bin/rendalo-usbdrive
rm -rf "$run"
mkdir -p "$run"

failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  else
    echo "ok: $1: $3"
  fi
}
state() { sed -n "s/^$1=//p" "$run/state" 2>/dev/null; }
guest() {  # guest [guest_run options] -- COMMAND...
  local started ended
  started=$(date +%s%N)
  bash "$here/guest_run.sh" --server "$server" --out "$run" "$@" >"$run/guest.out" 2>"$run/guest.err"
  guest_rc=$?
  ended=$(date +%s%N)
  echo "guest run: $(((ended - started) / 1000000)) ms, exit $guest_rc; $(tr '\n' ' ' <"$run/times")"
  if [ "$guest_rc" = 125 ]; then
    cat "$run/guest.err"
    exit 1
  fi
}
expect_file() {  # expect_file WHAT EXPECTED_FILE ACTUAL_FILE
  if diff -u "$2" "$3" >"$run/diff.txt"; then
    echo "ok: $1 is the exact transcript"
  else
    echo "FAIL: $1 differs from the transcript:"
    cat "$run/diff.txt"
    failures=$((failures + 1))
  fi
}
# The end state of a drive that took the carried firmware and gave all of it back.
expect_carried_committed() {
  check "commits" 1 "$(state commits)"
  check "carried firmware committed" yes "$(state carried_committed)"
  check "firmware sum" "$(state carried_checksum)" "$(state firmware_sum)"
  check "identity after the commit" "VELK    QZT-0108A       " "$(state identity)"
  check "revision after the commit" "1.10" "$(state revision)"
  # Reads come in whole chunks: at least every byte of the firmware comes back.
  local carried read_back
  carried=$(state carried_bytes)
  read_back=$(state read_back_bytes)
  if [ -n "$read_back" ] && [ -n "$carried" ] && ((read_back >= carried)); then
    echo "ok: firmware read back after the commit: $read_back bytes of $carried"
  else
    echo "FAIL: firmware read back after the commit: [$read_back] bytes of $carried"
    failures=$((failures + 1))
  fi
}

case $case_name in
probe)
  # rendalo-probe lists the USB drive with the virtual drive's identity, revision, bytes
  # 38-39, the capability flags of its kind and its tray, and says the carried firmware
  # matches it.
  guest --drive "--kind combo --revision 1.05 --byte38 B --byte39 C" -- "$bin/rendalo-probe"
  cat >"$run/expected" <<'EOF'
carried firmware: "VELK    QZT-0108A       1.10"
1 drive the updater would see
[0] A: /dev/sr0
    identity "VELK    QZT-0108A       " revision "1.05"
    inquiry bytes 38-39: 42 43 ("BC")
    capabilities: dvd-rom no, combo yes, dvd-writer no, family-w-high no
    tray closed, medium absent; not ready, sense 02/3A/01 (no medium, tray closed)
    carried firmware: matches
EOF
  cat "$run/output"
  check "probe exit code" 0 "$guest_rc"
  expect_file "the probe's listing" "$run/expected" "$run/output"
  check "commits" 0 "$(state commits)"
  check "refused wrappers" 0 "$(state refused_wrappers)"
  ;;

memory-update)
  # The window's logic on in-memory controls over the real Linux host facilities: the
  # whole log and every box, word for word as on the virtual host.
  "$build/tools/demo/rendalo-demo" --headless --fast >"$run/virtual-host.txt" 2>&1
  expect_file "the same update on the virtual host" "$here/expected/update.txt" "$run/virtual-host.txt"
  guest -- "$bin/rendalo-kernel-update"
  cat "$run/output"
  check "exit code" 0 "$guest_rc"
  expect_file "the run's log and boxes" "$here/expected/update.txt" "$run/output"
  expect_carried_committed
  ;;

qt-update)
  # The real rendalo on Xvfb, driven as a user: model notice OK, Start, restart offer
  # Cancel, Exit. The log is read from the window (accessibility bus) and the window is
  # photographed (window-after-update.png).
  title="QZT-0108A Firmware Updater"
  guest --timeout 300 -- bash "$here/qt_session.sh" "$build/app/qt/rendalo" "box:WARNING:OK:120" \
    "press:$title:Start:60" "box:Warning:Cancel:240" "log:$title" "shot:$title:/mnt/window-after-update.png" \
    boxes "press:$title:Exit"
  cat >"$run/expected" <<'EOF'
box [WARNING] This flash tool only supports   VELK    QZT-0108A          Do you want to continue ? -> OK
press [QZT-0108A Firmware Updater] Start
box [Warning] Reboot this computer right now ? -> Cancel
log [Important Notice: ]
log [1. Before flashing, ensure that there is no media in the drive.]
log [2. Do not restart or shut down your system until it prompts you]
log [    to do so.]
log [    Turning off your system in the midst of flashing will damage]
log [    your drive.]
log [Flashing ..]
log [Flash Complete!!]
log [Firmware Verify ok!!]
shot [QZT-0108A Firmware Updater] 447x473
boxes open: 0
press [QZT-0108A Firmware Updater] Exit
program exit: 0
EOF
  cat "$run/output"
  check "exit code" 0 "$guest_rc"
  expect_file "what the user saw and did" "$run/expected" "$run/output"
  check "screenshot kept" yes "$([ -s "$run/window-after-update.png" ] && echo yes || echo no)"
  expect_carried_committed
  ;;

wine-update | wine-never-answered)
  # rendalo.exe under Wine in the guest, its drive D: mapped to the kernel's device: the
  # Windows program's pass-through requests meet the kernel through Wine's SG_IO. The
  # prefix is made here on the host, and overlaid in the guest.
  windows_bin=${RENDALO_WINDOWS_BIN:-$build/../windows/bin}
  if [ ! -x "$windows_bin/rendalo.exe" ] || [ ! -f "$windows_bin/rendalo-clicker.exe" ]; then
    echo "SKIP: no Windows build at $windows_bin (cmake --build --preset windows)"
    exit 77
  fi
  windows_bin=$(cd "$windows_bin" && pwd)
  started=$(date +%s%N)
  bash "$here/../support/wine/with_display.sh" "$here/../support/wine/make_wine_template.sh" "$run/wine-template" >/dev/null ||
    { echo "FAIL: no Wine prefix"; exit 1; }
  echo "Wine prefix made on the host: $((($(date +%s%N) - started) / 1000000)) ms"
  if [ "$case_name" = wine-update ]; then
    drive="" steps=("log:Firmware Verify ok!!" "box:Warning:Cancel")
  else
    # Windows reports a pass-through request that timed out as delivered.
    drive="--fault write:hang@3" steps=("log:Err:Verify NG !!")
  fi
  # The run folder is the guest's /mnt.
  # Wine in a guest under TCG is slow, and slower still on a busy machine: each of the
  # player's waits may last as long as the guest's own bound allows.
  guest --timeout 600 --drive "$drive" -- bash "$here/wine_session.sh" /mnt/wine-template "$windows_bin" \
    "timeout:540000" "box:WARNING:OK" main "press:1009" "log:Flashing .." "${steps[@]}" dump "press:1010" gone
  rm -rf "$run/wine-template"
  cat "$run/output"
  grep -v -e '^wine set-up: ' -e '^rendalo.exe run: ' "$run/output" >"$run/seen"
  {
    echo 'box [WARNING] This flash tool only supports\n\n VELK    QZT-0108A        \n\nDo you want to continue ?'
    echo "main [QZT-0108A Firmware Updater]"
    [ "$case_name" = wine-update ] && echo "box [Warning] Reboot this computer right now ?"
    echo "caption [QZT-0108A Firmware Updater]"
    echo "status [VELK    QZT-0108A        1.00]"
    sed -n '/^Important Notice/,/your drive\.$/p' "$here/expected/update.txt" | sed 's/.*/log [&]/'
    echo "log [Flashing ..]"
    echo "log [Flash Complete!!]"
    if [ "$case_name" = wine-update ]; then
      echo "log [Firmware Verify ok!!]"
    else
      echo "log [Err:Verify NG !!]"
    fi
    echo "gone"
    echo "rendalo.exe exit: 0"
  } >"$run/expected"
  expect_file "what the user saw" "$run/expected" "$run/seen"
  check "exit code" 0 "$guest_rc"
  if [ "$case_name" = wine-update ]; then
    expect_carried_committed
  else
    check "commits" 0 "$(state commits)"
    check "port resets seen by the device (disable, enable)" "1 2" "$(state disables) $(state enables)"
  fi
  ;;

media-polling)
  # The kernel polls the drive for media events every 2 s, as a desktop sets it, during
  # the whole update: the update still ends verified, with the same transcript.
  guest --poll-ms 2000 -- "$bin/rendalo-kernel-update"
  cat "$run/output"
  check "exit code" 0 "$guest_rc"
  expect_file "the run's log and boxes" "$here/expected/update.txt" "$run/output"
  expect_carried_committed
  # GET EVENT STATUS of the kernel's own (6 or 10 bytes; the updater's are 12).
  polls=$(grep -c 'cb=4a[0-9a-f]\{18\} ' "$run/commands")
  echo "media event polls by the kernel: $polls"
  check "the kernel polled during the update" yes "$( ((polls >= 5)) && echo yes || echo no)"
  ;;

fault-*)
  # A fault of the drive during a whole update by the window's logic over the Linux host:
  # the run must end, never verified, and say why, with one box at most; the drive's end
  # state tells what it was left with. Where the kernel reports the fault as the virtual
  # host does, the lines after Start are held to the virtual host's (rendalo-demo with the
  # same drive); where it does not, to what the kernel path shows, and the note says why.
  tail_after_start() { sed -n '/^Pressing Start$/,$p' "$1" | tail -n +2; }
  case $case_name in
    fault-refused-write) drive="--fault write:sense=5/24/00@2" same_as_virtual=yes ;;
    fault-busy-after-trigger) drive="--reboot-ms 130000" same_as_virtual=yes ;;
    fault-vanish) drive="--fault write:vanish@3" same_as_virtual=no ;;
    fault-power-loss) drive="--fault write:powerloss@3" same_as_virtual=no ;;
    fault-never-answered) drive="--fault write:hang@3" same_as_virtual=no ;;
    *) echo "kernel_case.sh: no case $case_name" >&2; exit 2 ;;
  esac
  # shellcheck disable=SC2086
  "$build/tools/demo/rendalo-demo" --headless --fast $drive >"$run/virtual-host.txt" 2>&1
  guest --timeout 330 --drive "$drive" -- "$bin/rendalo-kernel-update"
  cat "$run/output"
  check "exit code (not verified)" 1 "$guest_rc"
  check "verified" no "$(grep -qx 'Firmware Verify ok!!' "$run/output" && echo yes || echo no)"
  tail_after_start "$run/output" >"$run/after-start.txt"
  case $case_name in
    fault-vanish | fault-power-loss)
      # The command in flight ends with the USB device gone: usb-storage fails it with
      # DID_ERROR, where the virtual host says the device is not connected.
      printf '%s\n' "Flashing .." \
        "[Error] The command did not reach the drive (host status 07h, host adapter error)  -> OK" \
        "Status:0x0 ; Err:Flash command(M) has problems." "Err:Flash Fail!!" >"$run/expected" ;;
    fault-never-answered)
      # SG_IO ends the command at its 60 s time-out with DID_TIME_OUT, after the kernel's
      # error handling reset the USB port; the virtual host reports it as delivered.
      printf '%s\n' "Flashing .." \
        "[Error] The command did not reach the drive (host status 03h, timed out)  -> OK" \
        "Status:0x0 ; Err:Flash command(M) has problems." "Err:Flash Fail!!" >"$run/expected" ;;
    *)
      tail_after_start "$run/virtual-host.txt" >"$run/expected" ;;
  esac
  expect_file "the lines after Start" "$run/expected" "$run/after-start.txt"
  echo "boxes after Start: $(grep -c '^\[' "$run/after-start.txt")"
  case $case_name in
    fault-refused-write)
      check "commits" 0 "$(state commits)"
      ;;
    fault-busy-after-trigger)
      check "commits" 1 "$(state commits)"
      check "carried firmware committed (never seen back)" yes "$(state carried_committed)"
      ;;
    fault-vanish | fault-power-loss)
      check "drive gone" yes "$(state gone)"
      check "commits" 0 "$(state commits)"
      check "carried firmware committed" no "$(state carried_committed)"
      ;;
    fault-never-answered)
      check "commits" 0 "$(state commits)"
      # usb-storage recovers from the time-out by resetting the port: the function is
      # disabled and enabled again, and the class reset is never sent.
      check "port resets seen by the device (disable, enable)" "1 2" "$(state disables) $(state enables)"
      check "class resets" 0 "$(state class_resets)"
      ;;
  esac
  ;;

hold-polling | hold-refused | user-access)
  # What a desktop does to the drive around an update (hold_session.sh in the guest). Each
  # update run in the output is "== NAME", its lines, "exit: CODE".
  section() { sed -n "/^== $1\$/,/^exit: /p" "$run/output" | sed '1d;$d'; }
  section_exit() { sed -n "/^== $1\$/,/^exit: /p" "$run/output" | sed -n 's/^exit: //p'; }
  after_start() { sed -n '/^Pressing Start$/,$p' | tail -n +2; }
  case $case_name in
  hold-polling)
    # The kernel polls every 2 s, as a desktop sets it; the update as root pauses the
    # polling from Start to its end and puts 2000 back.
    guest --timeout 150 --poll-ms 2000 -- bash "$here/hold_session.sh" polling "$bin"
    cat "$run/output"
    check "exit code" 0 "$guest_rc"
    section root >"$run/update.txt"
    check "update exit" 0 "$(section_exit root)"
    expect_file "the update's log and boxes" "$here/expected/update.txt" "$run/update.txt"
    check "polling before" 2000 "$(sed -n 's/^before: //p' "$run/output")"
    check "polling sampled before, during and after the update" "2000 0 2000" \
      "$(sed -n 's/^samples: //p' "$run/output" | xargs)"
    check "polling after" 2000 "$(sed -n 's/^after: //p' "$run/output")"
    # No poll of the kernel's (GET EVENT STATUS of 6 or 10 bytes) from the first vendor
    # write (frame 5A 00 38 56 45 A0) to the last vendor command (the read-back).
    first=$(grep -n 'cb=5a00385645a0' "$run/commands" | head -1 | cut -d: -f1)
    last=$(grep -n 'cb=5a00..5645' "$run/commands" | tail -1 | cut -d: -f1)
    polls=$(sed -n "${first:-1},${last:-0}p" "$run/commands" | grep -c 'cb=4a[0-9a-f]\{18\} ')
    echo "kernel polls in the whole run: $(grep -c 'cb=4a[0-9a-f]\{18\} ' "$run/commands")"
    check "kernel polls during the flash" 0 "$polls"
    expect_carried_committed
    ;;
  hold-refused)
    # Another program holds the drive (O_EXCL), then the disc in it is mounted: each update
    # stops at Start with one line naming the device, before any vendor command.
    mkdir -p "$run/disc-files"
    echo "a data disc" >"$run/disc-files/readme.txt"
    xorriso -as mkisofs -quiet -V RENDALO -o "$run/disc.iso" "$run/disc-files" 2>"$run/xorriso.log" ||
      { echo "FAIL: no disc image (xorriso)"; exit 1; }
    # The run folder is the guest's /mnt.
    guest --timeout 150 --poll-ms 2000 --drive "--disc /mnt/disc.iso" -- bash "$here/hold_session.sh" held "$bin"
    cat "$run/output"
    check "exit code" 0 "$guest_rc"
    check "the other program's O_EXCL open" holding "$(sed -n 's/^other program: //p' "$run/output")"
    check "in use: update exit" 1 "$(section_exit in-use)"
    check "in use: the lines after Start" "Err:/dev/sr0 is in use by another program !!" \
      "$(section in-use | after_start)"
    check "the disc mounted in the guest" "readme.txt" "$(sed -n 's/^mounted: //p' "$run/output" | xargs)"
    check "mounted: update exit" 1 "$(section_exit mounted)"
    check "mounted: the lines after Start" "Err:/dev/sr0 is mounted at /tmp/disc, unmount it first !!" \
      "$(section mounted | after_start)"
    # Vendor frames (5A 00 pp 56 45) of the flash page 38h: none reached the drive.
    check "polling after the refused updates (as the desktop set it)" 2000 \
      "$(sed -n 's/^polling after: //p' "$run/output")"
    check "flash-page vendor commands received" 0 "$(grep -c 'cb=5a00385645' "$run/commands")"
    check "commits" 0 "$(state commits)"
    ;;
  user-access)
    # As the unprivileged user nobody: the real window without access to the drive shows,
    # after the model notice, the box naming it; with an access-list entry the whole update succeeds, and the one
    # line about the polling says it stays on.
    # The kernel polls every 2 s, as a desktop sets it; nobody may not change that.
    guest --timeout 240 --poll-ms 2000 -- bash "$here/hold_session.sh" user "$bin" "$build/app/qt/rendalo"
    cat "$run/output"
    check "exit code" 0 "$guest_rc"
    check "the window without access: session exit" 0 "$(section_exit window-without-access)"
    section window-without-access | grep -v '^rendalo: ' >"$run/window.txt"
    cat >"$run/expected-window" <<'EOF'
box [WARNING] This flash tool only supports   VELK    QZT-0108A          Do you want to continue ? -> OK
box [Drive access] /dev/sr0 cannot be opened (Permission denied). Start Rendalo as the user logged in at the desktop, whom systemd-logind gives access to the drive (uaccess), or join the cdrom group (sudo adduser $USER cdrom) and log in again. -> OK
box [ERROR] Can't find the device to upgrade !! -> OK
program exit: 0
EOF
    expect_file "what the user without access saw" "$run/expected-window" "$run/window.txt"
    check "the access-list entry" "user:nobody:rw-" "$(sed -n 's/^access list: //p' "$run/output")"
    check "with access: update exit" 0 "$(section_exit with-access)"
    sed "/^Pressing Start\$/a Note: the kernel's media polling of /dev/sr0 stays on (Permission denied)" \
      "$here/expected/update.txt" >"$run/expected-update"
    section with-access >"$run/update.txt"
    expect_file "the unprivileged update's log and boxes" "$run/expected-update" "$run/update.txt"
    check "polling after (never changed)" 2000 "$(sed -n 's/^polling after: //p' "$run/output")"
    expect_carried_committed
    ;;
  esac
  ;;

qemu-drive-changes)
  # QEMU's own ATAPI drive (IDE, a DVD-ROM reader) as a real peer: while the guest runs
  # rendalo-probe again and again, the host ejects and changes its disc from QEMU's
  # monitor. Every listing either states the drive's true facts or says which read
  # failed; a listing that exits 0 has read everything.
  for name in a b; do
    mkdir -p "$run/disc-$name"
    echo "disc $name" >"$run/disc-$name/readme.txt"
    xorriso -as mkisofs -quiet -V "DISC_$name" -o "$run/$name.iso" "$run/disc-$name" 2>>"$run/xorriso.log" ||
      { echo "FAIL: no disc image (xorriso)"; exit 1; }
  done
  mkdir -p "$run/probes"
  # A unix socket's path must be short.
  sockets=$(mktemp -d)
  python3 "$here/monitor_changes.py" "$sockets/monitor" "$run/probes/1.rc" 20 "$run/a.iso" "$run/b.iso" \
    >"$run/changes.txt" 2>&1 &
  changer=$!
  # The run folder is the guest's /mnt.
  guest --timeout 120 --qemu-cdrom "$run/a.iso" --monitor "$sockets/monitor" -- bash -c '
    end=$((SECONDS + 24)) i=0
    while ((SECONDS < end)); do
      i=$((i + 1))
      "$1" >/mnt/probes/$i.out 2>&1
      echo $? >/mnt/probes/$i.rc
    done
    echo "probes: $i"' probe-loop "$bin/rendalo-probe"
  wait "$changer"
  changer_rc=$?
  rm -rf "$sockets"
  cat "$run/changes.txt"
  cat "$run/output"
  check "exit code" 0 "$guest_rc"
  check "monitor commands taken" 0 "$changer_rc"
  identity='    identity "QEMU    QEMU DVD-ROM    " revision "2.5+"'
  bytes='    inquiry bytes 38-39: 00 00 ("..")'
  caps='    capabilities: dvd-rom yes, combo no, dvd-writer no, family-w-high no'
  wrong=0 failed_reads=0 complete=0 total=0
  declare -A seen_exit=()
  for rc_file in "$run"/probes/*.rc; do
    out_file=${rc_file%.rc}.out
    rc=$(cat "$rc_file")
    total=$((total + 1))
    seen_exit[$rc]=$((${seen_exit[$rc]:-0} + 1))
    problems=()
    while IFS= read -r line; do
      case $line in
        "    identity "*) [ "$line" = "$identity" ] || problems+=("$line") ;;
        "    inquiry bytes"*) [ "$line" = "$bytes" ] || [[ $line == *"not read ("* ]] || problems+=("$line") ;;
        "    capabilities:"*) [ "$line" = "$caps" ] || [[ $line == *"not read ("* ]] || problems+=("$line") ;;
        *"was not sent"*) problems+=("$line") ;;
      esac
    done <"$out_file"
    case $rc in
      0)
        grep -qxF "$identity" "$out_file" && grep -qxF "$bytes" "$out_file" && grep -qxF "$caps" "$out_file" ||
          problems+=("exit 0 without every fact read")
        complete=$((complete + 1)) ;;
      3) grep -q 'not read (\|failed\|gone:' "$out_file" || problems+=("exit 3 without a failed read")
        failed_reads=$((failed_reads + 1)) ;;
      *) problems+=("exit $rc") ;;
    esac
    if ((${#problems[@]} > 0)); then
      wrong=$((wrong + 1))
      echo "FAIL: probe ${out_file##*/} (exit $rc): ${problems[*]}"
      sed 's/^/      /' "$out_file"
    fi
  done
  echo "probes: $total; exits: $(for k in "${!seen_exit[@]}"; do printf '%s x%s ' "$k" "${seen_exit[$k]}"; done)"
  echo "probes that said a read failed:"
  cat "$run"/probes/*.out | grep -e 'not read (' -e 'gone:' -e 'failed' | sed 's/^ */  /' | sort | uniq -c
  check "probes with a wrong line" 0 "$wrong"
  check "probes during the changes" yes "$( ((total >= 20)) && echo yes || echo no)"
  # The changes reached the probes: some saw the tray open and no disc, some a disc. How
  # many changes landed in the middle of a probe's reads (exit 3) varies from run to run.
  echo "probes that saw a read fail (exit 3): $failed_reads"
  check "probes that saw the disc out" yes "$(grep -lq 'medium absent' "$run"/probes/*.out && echo yes || echo no)"
  check "complete listings between the changes" yes "$( ((complete > 0)) && echo yes || echo no)"
  ;;

*)
  echo "kernel_case.sh: no case $case_name" >&2
  exit 2
  ;;
esac

echo "drive end state:"
sed 's/^/  /' "$run/state" 2>/dev/null
if ((failures > 0)); then
  echo "$failures check(s) failed; everything of the run is in $run"
  exit 1
fi
echo "all checks passed"
