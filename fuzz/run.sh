#!/usr/bin/env bash
# Runs every libFuzzer target of a build made with -DSPEECHKIT_FUZZ=ON and
# fails when any of them finds a crash, a sanitizer report, a leak, an
# input that runs over its time, or memory over the limit. Builds nothing.
#
#   fuzz/run.sh BUILD_DIR
#
# Settings (environment):
#   FUZZ_TOTAL_SECONDS  wall time of the whole run, default 540
#   FUZZ_JOBS           targets run at once, default: cores - 1, at most 8
#   FUZZ_TIMEOUT        seconds one input may take, default 10
#   FUZZ_RSS_MB         memory limit of a target in MB, default 1536
#
# Each target starts from its seed corpus in BUILD_DIR/fuzz/corpus/<name>;
# new inputs go to BUILD_DIR/fuzz/work/<name>, crashing ones and the log to
# BUILD_DIR/fuzz/artifacts/<name>.
set -u

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
total=${FUZZ_TOTAL_SECONDS:-540}
timeout=${FUZZ_TIMEOUT:-10}
rss=${FUZZ_RSS_MB:-1536}

targets=()
for exe in "$build"/bin/fuzz_*; do
  [ -x "$exe" ] && targets+=("$exe")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/bin (configure with -DSPEECHKIT_FUZZ=ON and build)" >&2
  exit 2
fi

cores=$(nproc 2>/dev/null || echo 2)
default_jobs=$(( cores > 1 ? cores - 1 : 1 ))
[ "$default_jobs" -gt 8 ] && default_jobs=8
jobs=${FUZZ_JOBS:-$default_jobs}
[ "$jobs" -gt ${#targets[@]} ] && jobs=${#targets[@]}
[ "$jobs" -lt 1 ] && jobs=1
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
seconds=$(( total / rounds ))
[ "$seconds" -lt 5 ] && seconds=5
echo "fuzzing ${#targets[@]} targets, $jobs at a time, $seconds s each" \
     "(timeout ${timeout} s an input, ${rss} MB)"

# Runs one target; its verdict goes to artifacts/<name>/result.
fuzz_one() {
  local exe=$1 name
  name=$(basename "$exe")
  name=${name#fuzz_}
  local work="$build/fuzz/work/$name" art="$build/fuzz/artifacts/$name"
  local seeds="$build/fuzz/corpus/$name" dict="$build/fuzz/dict/$name.dict"
  rm -rf "$work" "$art"
  mkdir -p "$work" "$art" "$seeds"
  local args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss"
              -malloc_limit_mb="$rss" -print_final_stats=1 -close_fd_mask=1
              -artifact_prefix="$art/")
  [ -f "$dict" ] && args+=(-dict="$dict")
  local log="$art/log" rc
  # A hang the per-input timeout misses still ends the run.
  timeout --kill-after=30 $(( seconds + 120 )) \
    env ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}" \
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    "$exe" "${args[@]}" "$work" "$seeds" >"$log" 2>&1
  rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  local verdict=ok
  if [ $rc -ne 0 ]; then
    verdict="FAILED (exit $rc)"
  elif grep -qE '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error: )' "$log"; then
    verdict="FAILED (sanitizer report)"
  elif [ -z "$runs" ]; then
    verdict="FAILED (no statistics)"
  fi
  echo "$name|${runs:-0}|$verdict" >"$art/result"
}

running=0
for exe in "${targets[@]}"; do
  fuzz_one "$exe" &
  running=$(( running + 1 ))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$(( running - 1 ))
  fi
done
wait

failed=0
for exe in "${targets[@]}"; do
  name=$(basename "$exe")
  name=${name#fuzz_}
  art="$build/fuzz/artifacts/$name"
  IFS='|' read -r _ runs verdict <"$art/result" || { runs=0; verdict="FAILED (no result)"; }
  printf '%-24s %12s runs  %s\n' "fuzz_$name" "$runs" "$verdict"
  if [ "$verdict" != ok ]; then
    failed=1
    echo "---- tail of $art/log" >&2
    tail -n 40 "$art/log" >&2
    ls "$art" | grep -vE '^(log|result)$' | sed "s|^|  artifact: $art/|" >&2
  fi
done
exit $failed
