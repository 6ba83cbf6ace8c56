# Sourced by the guest's window sessions (qt_session.sh, wine_session.sh).

# start_xvfb DISPLAY: starts Xvfb on DISPLAY, exports DISPLAY and returns once the server
# answers. In a guest under TCG on a cold share the server can take many seconds to come
# up, and a window program started before it aborts, so the wait is by time, not by a
# count of tries. Sets xvfb to its pid; on a server that does not answer within 60 s it
# prints one line and returns 1.
start_xvfb() {
  local deadline=$((SECONDS + 60))
  Xvfb "$1" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$1
  until xdpyinfo >/dev/null 2>&1; do
    if ! kill -0 "$xvfb" 2>/dev/null; then
      echo "Xvfb on $1 ended before it answered"
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "Xvfb on $1 did not answer within 60 s"
      kill "$xvfb" 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
}

# wait_for_exit PID SECONDS: waits up to SECONDS for the program PID (a child of this
# shell) to end; sets code to its exit code, or to "timeout" when it is still running.
wait_for_exit() {
  local deadline=$((SECONDS + $2))
  code=timeout
  while ((SECONDS < deadline)); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      code=$?
      return
    fi
    sleep 0.1
  done
}
