#!/usr/bin/env bash
# Runs the benchmark: the three readers (bench-minimal, spawnlink-bench, bench-qprocess) on the
# same workloads, interleaved (each round runs every reader once per workload, in a rotating
# order), then prints the medians, each reader's ratio to the minimal reader, the targets, and the
# idle check. spawnlink-bench also runs two workloads in terminal mode (--terminal), printed as the
# reader "terminal" beside the pipe rows with their ratio to the minimal reader's pipe figures; the
# other readers have no terminal mode. Builds nothing.
#
#   bench/run-bench.sh BIN_DIR [ROUNDS]     (ROUNDS defaults to 5)
#
# BIN_DIR is the build's bin folder (it holds bench-writer, bench-minimal, spawnlink-bench and,
# when Qt 6 was found, bench-qprocess). Exit status: 0 when every run worked and counted exactly.
set -u

bin=${1:?usage: run-bench.sh BIN_DIR [ROUNDS]}
rounds=${2:-5}
bin=$(cd "$bin" && pwd) || exit 2
for p in bench-writer bench-minimal spawnlink-bench; do
  [[ -x $bin/$p ]] || { echo "run-bench.sh: $bin/$p is missing" >&2; exit 2; }
done

readers=(minimal spawnlink)
declare -A program=([minimal]=bench-minimal [spawnlink]=spawnlink-bench [qprocess]=bench-qprocess)
if [[ -x $bin/bench-qprocess ]]; then
  readers+=(qprocess)
else
  echo "note: bench-qprocess was not built (Qt 6 Core missing); its column stays empty" >&2
fi

writer=$bin/bench-writer
# name | reader arguments | expected lines | expected bytes (empty: not checked) | the one reader
# that runs it (empty: all). In terminal mode each LF the child writes arrives as CR LF, one byte
# more per line than through a pipe.
workloads=(
  "lines80|-- $writer 2000000 80|2000000|160000000|"
  "lines4000|-- $writer 200000 4000|200000|800000000|"
  "both|-- $writer --both 1000000 80|2000000|160000000|"
  "latency|--latency -- $writer --latency 200 5|200||"
  "starts|--spawn 500 -- /bin/true|||"
  "lines80-tty|--terminal -- $writer 2000000 80|2000000|162000000|spawnlink"
  "latency-tty|--terminal --latency -- $writer --latency 200 5|200||spawnlink"
)

records=$(mktemp)
trap 'rm -f "$records"' EXIT
failures=0

echo "spawnlink benchmark: $rounds rounds, readers: ${readers[*]}"
echo "started $(date -u '+%Y-%m-%d %H:%M:%S UTC') on $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

for ((round = 0; round < rounds; round++)); do
  for w in "${workloads[@]}"; do
    IFS='|' read -r name args want_lines want_bytes only <<<"$w"
    these=("${readers[@]}")
    [[ -z $only ]] || these=("$only")
    n=${#these[@]}
    for ((k = 0; k < n; k++)); do
      reader=${these[(round + k) % n]}
      # shellcheck disable=SC2086  # the arguments are words on purpose
      out=$(timeout 300 "$bin/${program[$reader]}" $args </dev/null 2>/dev/null | tail -n 1)
      rc=${PIPESTATUS[0]}
      ok=1
      [[ $rc -eq 0 && -n $out ]] || ok=0
      if [[ -n $want_lines && " $out " != *" lines=$want_lines "* ]]; then ok=0; fi
      if [[ -n $want_bytes && " $out " != *" bytes=$want_bytes "* ]]; then ok=0; fi
      if ((!ok)); then
        echo "FAILED round $((round + 1)) $name $reader (status $rc): $out" >&2
        failures=$((failures + 1))
        continue
      fi
      echo "$name $reader $out" >>"$records"
    done
  done
  echo "round $((round + 1)) of $rounds done" >&2
done

# values WORKLOAD READER KEY: KEY of every round, in ascending order.
values() {
  awk -v w="$1" -v r="$2" -v k="$3" '
    $1 == w && $2 == r { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }
  ' "$records" | sort -g
}
# median WORKLOAD READER KEY: the median (lower middle for an even count) of KEY over the rounds.
median() { values "$@" | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
# best WORKLOAD READER KEY: the smallest KEY over the rounds.
best() { values "$@" | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

echo "medians over the rounds; best_s is the fastest round, best_vs_min its ratio to the minimal reader's"
echo "terminal: spawnlink-bench --terminal (CR LF lines through a pseudo-terminal), against the"
echo "minimal reader's pipe figures; the minimal reader and QProcess have no terminal mode"
printf '%-10s %-10s %9s %11s %8s %7s %10s %10s %8s %11s\n' workload reader seconds lines/s MB/s cpu_s vs_minimal cpu_vs_min best_s best_vs_min
# flood_row WORKLOAD READER RECORDED_WORKLOAD RECORDED_READER: one row, ratios to the minimal
# reader's WORKLOAD; nothing when no run of it worked.
flood_row() {
  local s l b c t
  s=$(median "$3" "$4" seconds)
  [[ -n $s ]] || return 0
  l=$(median "$3" "$4" lines)
  b=$(median "$3" "$4" bytes)
  c=$(median "$3" "$4" cpu)
  t=$(best "$3" "$4" seconds)
  awk -v w="$1" -v r="$2" -v s="$s" -v l="$l" -v b="$b" -v c="$c" \
    -v x="$(ratio "$(median "$1" minimal seconds)" "$s")" \
    -v y="$(ratio "$c" "$(median "$1" minimal cpu)")" -v t="$t" \
    -v z="$(ratio "$(best "$1" minimal seconds)" "$t")" \
    'BEGIN { printf "%-10s %-10s %9.4f %11.0f %8.1f %7.3f %10s %10s %8.4f %11s\n", w, r, s, l / s, b / s / 1e6, c, x, y, t, z }'
}
for w in lines80 lines4000 both; do
  for r in "${readers[@]}"; do flood_row "$w" "$r" "$w" "$r"; done
  [[ $w != lines80 ]] || flood_row lines80 terminal lines80-tty spawnlink
done
echo
printf '%-10s %-10s %10s %10s %10s %12s\n' workload reader p50_us p99_us max_us p50_vs_min
base=$(median latency minimal p50_us)
# latency_row READER RECORDED_WORKLOAD RECORDED_READER: one row, its p50 against the minimal
# reader's; nothing when no run of it worked.
latency_row() {
  local p50
  p50=$(median "$2" "$3" p50_us)
  [[ -n $p50 ]] || return 0
  printf '%-10s %-10s %10s %10s %10s %12s\n' latency "$1" "$p50" "$(median "$2" "$3" p99_us)" \
    "$(median "$2" "$3" max_us)" "$(ratio "$p50" "$base")"
}
for r in "${readers[@]}"; do latency_row "$r" latency "$r"; done
latency_row terminal latency-tty spawnlink
echo
printf '%-10s %-10s %10s %10s %10s %12s\n' workload reader median_us p90_us max_us vs_minimal
base=$(median starts minimal median_us)
for r in "${readers[@]}"; do
  m=$(median starts "$r" median_us)
  [[ -n $m ]] || continue
  printf '%-10s %-10s %10s %10s %10s %12s\n' starts "$r" "$m" "$(median starts "$r" p90_us)" \
    "$(median starts "$r" max_us)" "$(ratio "$m" "$base")"
done

# check NAME VALUE OP LIMIT: one target line.
check() {
  local verdict
  verdict=$(awk -v v="$2" -v op="$3" -v t="$4" 'BEGIN {
    if (v == "-" || v == "") { print "n/a"; exit }
    ok = (op == ">=") ? (v + 0 >= t + 0) : (v + 0 <= t + 0); print ok ? "met" : "MISSED" }')
  printf '  %-52s %8s  (target %s %s)  %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
echo
echo "targets (ratios of medians from this run):"
sp() { median "$1" spawnlink "$2"; }
check "80-byte lines: speed vs minimal" "$(ratio "$(median lines80 minimal seconds)" "$(sp lines80 seconds)")" ">=" 0.8
check "80-byte lines: speed vs QProcess" "$(ratio "$(median lines80 qprocess seconds)" "$(sp lines80 seconds)")" ">=" 3
check "4,000-byte lines: speed vs minimal" "$(ratio "$(median lines4000 minimal seconds)" "$(sp lines4000 seconds)")" ">=" 1.8
check "both streams busy: speed vs minimal" "$(ratio "$(median both minimal seconds)" "$(sp both seconds)")" ">=" 0.8
check "both streams busy: speed vs QProcess" "$(ratio "$(median both qprocess seconds)" "$(sp both seconds)")" ">=" 2
check "latency: p50 vs minimal" "$(ratio "$(sp latency p50_us)" "$(median latency minimal p50_us)")" "<=" 1.3
check "latency: p99 vs minimal" "$(ratio "$(sp latency p99_us)" "$(median latency minimal p99_us)")" "<=" 2
check "starts: median vs minimal" "$(ratio "$(sp starts median_us)" "$(median starts minimal median_us)")" "<=" 1.05
echo
echo "idle check: spawnlink-bench --idle 5 -- /bin/sleep 30 (context switches over 5 s)"
idle=$(timeout 60 "$bin/spawnlink-bench" --idle 5 -- /bin/sleep 30 </dev/null 2>&1)
idle_rc=$?
sed 's/^/  /' <<<"$idle"
worker=$(tail -n 1 <<<"$idle" | tr ' ' '\n' | sed -n 's/^worker_switches=//p')
if [[ $idle_rc -eq 0 && $worker == 0 ]]; then
  echo "  silent child: the worker did not wake (0 switches)  met"
else
  echo "  silent child: worker switches ${worker:-?} (status $idle_rc)  MISSED"
  failures=$((failures + 1))
fi

echo
echo "finished $(date -u '+%Y-%m-%d %H:%M:%S UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg); failures: $failures"
((failures == 0))
