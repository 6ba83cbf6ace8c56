#!/bin/sh
# Starts the Linux program, then a second one while the first runs: the second must end
# at once with status 0. The first waits at its start-up notice meanwhile.
set -u
program="$1"
export QT_QPA_PLATFORM=offscreen
"$program" >/dev/null 2>&1 &
first=$!
sleep 1
if ! kill -0 "$first" 2>/dev/null; then
  echo "the first instance did not stay up"
  exit 1
fi
start=$(date +%s)
timeout 10 "$program" >/dev/null 2>&1
second=$?
elapsed=$(( $(date +%s) - start ))
kill "$first" 2>/dev/null
wait "$first" 2>/dev/null
if [ "$second" -ne 0 ] || [ "$elapsed" -gt 3 ]; then
  echo "second instance: status $second after ${elapsed}s"
  exit 1
fi
# With the first one gone, a new start runs normally (it stays up at its notice).
"$program" >/dev/null 2>&1 &
third=$!
sleep 1
if ! kill -0 "$third" 2>/dev/null; then
  echo "a start after the first instance ended did not run"
  exit 1
fi
kill "$third"
wait "$third" 2>/dev/null
echo "second instance ended at once with status 0"
