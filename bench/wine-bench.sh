#!/usr/bin/env bash
# Runs the Windows build of spawnlink-bench under Wine and prints the figures of its Windows
# section: throughput of 20,000 lines of 100 bytes and of 2,000,000 lines of 80 bytes (median of
# ROUNDS runs), the latency of 200 lines 5 ms apart (p50/p99 of the median run), and the CPU that
# a silent child costs the host and the Wine server over 5 s (from /proc, user + system). Uses the
# WINEPREFIX given (default: a folder of its own under /tmp) and one Wine server for all runs.
#
#   bench/wine-bench.sh BIN_DIR [ROUNDS]     (ROUNDS defaults to 5)
set -u
bin=${1:?usage: wine-bench.sh BIN_DIR [ROUNDS]}
rounds=${2:-5}
bin=$(cd "$bin" && pwd) || exit 2
export WINEPREFIX=${WINEPREFIX:-/tmp/spawnlink-wine-bench} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot -i </dev/null >/dev/null 2>&1
bench=$bin/spawnlink-bench.exe
writer=$bin/bench-writer.exe

# The median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The value of KEY=... in a result line.
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }

throughput() {
  local lines=$1 length=$2 out mbs=()
  for ((r = 0; r < rounds; r++)); do
    out=$(wine "$bench" -- "$writer" "$lines" "$length" </dev/null | tail -n 1)
    echo "  $out" >&2
    mbs+=("$(awk -v b="$(field bytes <<<"$out")" -v s="$(field seconds <<<"$out")" \
      'BEGIN {printf "%.1f", b / s / 1e6}')")
  done
  echo "throughput ${lines}x${length}B: median $(printf '%s\n' "${mbs[@]}" | median) MB/s over $rounds runs"
}

latency() {
  local out p50=() p99=()
  for ((r = 0; r < rounds; r++)); do
    out=$(wine "$bench" --latency -- "$writer" --latency 200 5 </dev/null | tail -n 1)
    echo "  $out" >&2
    p50+=("$(field p50_us <<<"$out")")
    p99+=("$(field p99_us <<<"$out")")
  done
  echo "latency 200 lines 5 ms apart: p50 median $(printf '%s\n' "${p50[@]}" | median) us," \
    "p99 median $(printf '%s\n' "${p99[@]}" | median) us over $rounds runs"
}

# The newest process of this prefix whose command line matches PATTERN (other builds may run Wine
# with prefixes of their own at the same time).
of_prefix() {
  local pid found=
  for pid in $(pgrep -f "$1"); do
    grep -qxzF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && found=$pid
  done
  echo "$found"
}

# user + system clock ticks of a process.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

idle() {
  # A child that writes one line, is silent for 9 s, then writes another.
  wine "$bench" -- "$writer" --latency 2 9000 </dev/null >/dev/null &
  local runner=$!
  sleep 2
  local host server
  host=$(of_prefix 'spawnlink-bench.exe')
  server=$(of_prefix 'wineserver')
  if [[ -z $host || -z $server ]]; then
    echo "idle: host or server not found" >&2
    wait "$runner"
    return
  fi
  local h0 s0 h1 s1 hz
  hz=$(getconf CLK_TCK)
  h0=$(ticks "$host"); s0=$(ticks "$server")
  sleep 5
  h1=$(ticks "$host"); s1=$(ticks "$server")
  wait "$runner"
  awk -v h=$((h1 - h0)) -v s=$((s1 - s0)) -v hz="$hz" 'BEGIN {
    printf "idle 5 s with a silent child: host %.2f%% of a core, wineserver %.2f%% of a core\n",
      100 * h / hz / 5, 100 * s / hz / 5}'
}

echo "spawnlink-bench under $(wine --version), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
throughput 20000 100
throughput 2000000 80
latency
idle
