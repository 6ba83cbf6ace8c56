#!/bin/bash
# Runs a real window program on Xvfb with an accessibility bus, and drives it as a user
# with window_user.py: qt_session.sh PROGRAM STEP... The program's exit code and the
# steps' lines are printed; the exit code is 0 when every step was done and the program
# ended by itself with 0 after them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# shellcheck source=session_common.sh
source "$here/session_common.sh"
start_xvfb :$((40 + RANDOM % 50)) || exit 1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
# What the program writes on standard error, shown when it ends with a failure.
program_err=$(mktemp)
session() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  "$program" 2>"$program_err" &
  pid=$!
  /usr/bin/python3 "$here/window_user.py" "$@"
  steps=$?
  local end_wait_s=20
  wait_for_exit "$pid" "$end_wait_s"
  if [ "$code" = timeout ]; then
    echo "the program did not end within $end_wait_s s after the last step"
    kill "$pid"
    exit 1
  fi
  echo "program exit: $code"
  [ "$code" = 0 ] || sed 's/^/program stderr: /' "$program_err" | tail -n 10
  [ "$steps" = 0 ] && [ "$code" = 0 ]
}
dbus-run-session -- bash -c "$(declare -f session wait_for_exit); here=$here program=$program program_err=$program_err; session \"\$@\"" session "$@" 2>/dev/null
rc=$?
kill "$xvfb" 2>/dev/null
rm -f "$program_err"
exit $rc
