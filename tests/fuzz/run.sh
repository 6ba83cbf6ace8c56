#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset for a bounded time, starting from its
# checked-in corpus, and prints one line per target: executions, inputs a second (as
# libFuzzer counts them: executions over the run's wall-clock time) and findings. Exits
# non-zero when any target found anything; the input that broke it is kept under
# build/fuzz/findings/<target>/ until the next run (add it to tests/fuzz/corpus/<target>/
# with a test that shows the fault once it is fixed).
#
#   bash tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60, all targets)
#
# Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -uo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then targets=(container hostile_drive vokinfo usbdrive); fi

bin=build/fuzz/tests/fuzz
findings_root=build/fuzz/findings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
passed=0
failed=0
for target in "${targets[@]}"; do
  program=$bin/fuzz_$target
  if [ ! -x "$program" ]; then
    echo "fuzz_$target: not built (cmake --preset fuzz && cmake --build --preset fuzz)"
    status=1
    failed=$((failed + 1))
    continue
  fi
  findings=$findings_root/$target
  rm -rf "$findings"
  mkdir -p "$findings" "$work/$target"
  # A target's dictionary (tests/fuzz/dict/<target>.dict), where it has one: the command,
  # status and sense bytes it meets.
  dictionary=()
  if [ -f "tests/fuzz/dict/$target.dict" ]; then dictionary=(-dict="tests/fuzz/dict/$target.dict"); fi
  # New inputs go to the scratch directory; the checked-in corpus is only read.
  "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=70000 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${dictionary[@]}" \
    "$work/$target" "tests/fuzz/corpus/$target" >"$work/$target.log" 2>&1
  result=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$target.log" | tail -n 1)
  found=$(find "$findings" -type f | wc -l)
  echo "fuzz_$target: ${executions:-?} executions in ${seconds} s (${per_second:-?} inputs a second), $found findings"
  if ((result != 0 || found != 0)); then
    status=1
    failed=$((failed + 1))
    grep -E "broken invariant|ERROR|SUMMARY|Test unit written" "$work/$target.log" | head -n 20
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
