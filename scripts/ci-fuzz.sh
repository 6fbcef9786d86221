#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time, starting from a scratch copy of its seed corpus in
# fuzz/corpus/ (libFuzzer adds what it finds to the copy, never to the repository). Fails when a
# target finds a crash, a sanitizer report or a mismatch with its reference; the failing input is
# kept in the build folder and its path printed.
#
# Usage: ci-fuzz.sh [BUILD_DIR]   (default build-fuzz)
# Environment: SPAWNLINK_FUZZ_SECONDS (per target, default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
seconds=${SPAWNLINK_FUZZ_SECONDS:-60}
targets=(line-splitter command-line)

cmake -S "$root/fuzz" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for target in "${targets[@]}"; do
  work=$dir/run-$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
  echo "--- $target-fuzzer, ${seconds} s"
  status=0
  "$dir/$target-fuzzer" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
    -timeout=10 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/fuzz.log" 2>&1 ||
    status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$work/fuzz.log" || true
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$target-fuzzer failed (status $status); the end of its log:"
    grep -v -E '^#[0-9]+' "$work/fuzz.log" | tail -n 60
    for input in "$work/artifacts/"*; do
      [ -f "$input" ] || continue
      echo "failing input: $input"
      od -An -tx1 "$input" | head -n 8
    done
  fi
done

[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: no failure"
