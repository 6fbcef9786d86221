#!/usr/bin/env bash
# Runs the scale benchmark: many children at once in one host, for four hosts (bench-scale-
# spawnlink, bench-scale-qprocess when Qt 6 was found, bench-scale-libuv when libuv was found,
# and the one-thread epoll yardstick bench-scale-epoll), at N = 1, 10, 100 and 1000 children at
# once and for both workloads. The hosts run interleaved: each round runs spawnlink, qprocess,
# libuv, epoll for one workload and N, then the next. Then it prints the medians per host,
# workload and N, the ratios (host CPU spawnlink/qprocess and libuv/qprocess, wall
# spawnlink/epoll, qprocess/epoll and libuv/epoll, peak RSS spawnlink/qprocess) and the same as a
# Markdown table. Builds nothing. HOSTS (environment) replaces the list of hosts, e.g.
# HOSTS="spawnlink epoll"; each name H runs BIN_DIR/bench-scale-H. COUNTS and WORKLOADS replace
# the lists of N and of workloads (COUNTS="100 1000" WORKLOADS=long).
#
#   bench/scale-bench.sh BIN_DIR [ROUNDS]        (ROUNDS defaults to 3)
#
# Workloads (see bench/ScaleWorkload.h):
#   long   N children at once, each `bench-writer 2000 80`
#   short  SHORT_RUNS runs of `bench-writer 20 80` through N slots, but at least 2 N, so that
#          every slot starts a second child; SHORT_RUNS (environment) defaults to 500. 2,000 runs
#          at every N take about 12 s per host and N on the development machine, whose starts are
#          slow, which makes the whole script last over 10 minutes.
# The output's own lines (`run ...`, `median ...`, `ratio ...`) are what bench/scale-plot.sh
# reads. Exit status: 0 when every run worked and delivered every line.
set -u

bin=${1:?usage: scale-bench.sh BIN_DIR [ROUNDS]}
rounds=${2:-3}
short_runs=${SHORT_RUNS:-500}
bin=$(cd "$bin" && pwd) || exit 2
for p in bench-writer bench-scale-spawnlink bench-scale-epoll; do
  [[ -x $bin/$p ]] || { echo "scale-bench.sh: $bin/$p is missing" >&2; exit 2; }
done
hosts=(spawnlink)
if [[ -x $bin/bench-scale-qprocess ]]; then
  hosts+=(qprocess)
else
  echo "note: bench-scale-qprocess was not built (Qt 6 Core missing); its rows stay out" >&2
fi
if [[ -x $bin/bench-scale-libuv ]]; then
  hosts+=(libuv)
else
  echo "note: bench-scale-libuv was not built (libuv missing); its rows stay out" >&2
fi
hosts+=(epoll)
if [[ -n ${HOSTS:-} ]]; then
  read -r -a hosts <<<"$HOSTS"
  for host in "${hosts[@]}"; do
    [[ -x $bin/bench-scale-$host ]] || { echo "scale-bench.sh: $bin/bench-scale-$host is missing" >&2; exit 2; }
  done
fi
read -r -a counts <<<"${COUNTS:-1 10 100 1000}"
read -r -a workloads <<<"${WORKLOADS:-long short}"

# N = 1000 holds 3 pipes (and, for some hosts, a pidfd and an eventfd) per child: 4,000 to 5,000
# descriptors. Raise the soft limit to the hard one when it is lower than that.
need=6000
if (($(ulimit -n) < need)); then
  hard=$(ulimit -Hn)
  if [[ $hard == unlimited ]] || ((hard >= need)); then
    ulimit -n "$need"
  else
    ulimit -n "$hard"
    echo "note: the descriptor limit is $hard; N = 1000 may fail" >&2
  fi
fi

records=$(mktemp)
trap 'rm -f "$records"' EXIT
failures=0
began=$(date +%s)

echo "scale benchmark: $rounds rounds, hosts: ${hosts[*]}, short runs: max($short_runs, 2 N)"
echo "started $(date -u '+%Y-%m-%d %H:%M:%S UTC') on $(nproc) cores, $(uname -sr), load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg), descriptor limit $(ulimit -n)"

for ((round = 1; round <= rounds; round++)); do
  for workload in "${workloads[@]}"; do
    for n in "${counts[@]}"; do
      args=(--workload "$workload" --n "$n")
      if [[ $workload == short ]]; then
        runs=$short_runs
        ((runs >= 2 * n)) || runs=$((2 * n))
        args+=(--runs "$runs")
      fi
      for host in "${hosts[@]}"; do
        out=$(timeout 600 "$bin/bench-scale-$host" "${args[@]}" </dev/null)
        rc=$?
        out=$(tail -n 1 <<<"$out")
        if ((rc != 0)) || [[ $out != host=* ]]; then
          echo "FAILED round $round $host ${args[*]} (status $rc): $out" >&2
          failures=$((failures + 1))
          continue
        fi
        echo "run round=$round $out" | tee -a "$records"
      done
    done
  done
  echo "round $round of $rounds done after $(($(date +%s) - began)) s" >&2
done

# The medians per host, workload and N (the middle value; the mean of the two middle ones for an
# even count), then the ratios per workload and N.
awk -v hosts="${hosts[*]}" -v counts="${counts[*]}" -v workloads="${workloads[*]}" '
function field(line, key,    i, n, parts, kv) {
  n = split(line, parts, " ")
  for (i = 1; i <= n; i++) {
    split(parts[i], kv, "=")
    if (kv[1] == key) return kv[2]
  }
  return ""
}
function median(list,    n, v, i, j, t) {
  n = split(list, v, " ")
  if (n == 0) return ""
  for (i = 1; i <= n; i++) v[i] += 0
  for (i = 2; i <= n; i++) {
    t = v[i]
    for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]
    v[j + 1] = t
  }
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function ratio(a, b) { return (a == "" || b == "" || b + 0 == 0) ? "-" : sprintf("%.2f", a / b) }
{
  key = field($0, "host") SUBSEP field($0, "workload") SUBSEP field($0, "n")
  count[key]++
  runs[key] = field($0, "runs")
  split("wall cpu threads fds rss_kib", keys, " ")
  for (k in keys) list[key, keys[k]] = list[key, keys[k]] " " field($0, keys[k])
}
END {
  nh = split(hosts, h, " "); nc = split(counts, c, " "); nw = split(workloads, w, " ")
  split("wall cpu threads fds rss_kib", keys, " ")
  print ""
  for (i = 1; i <= nw; i++) for (j = 1; j <= nc; j++) for (k = 1; k <= nh; k++) {
    key = h[k] SUBSEP w[i] SUBSEP c[j]
    if (!(key in count)) continue
    for (m = 1; m <= 5; m++) med[key, keys[m]] = median(list[key, keys[m]])
    printf "median host=%s workload=%s n=%s runs=%s rounds=%d wall=%.3f cpu=%.3f threads=%d fds=%d rss_kib=%d\n",
      h[k], w[i], c[j], runs[key], count[key], med[key, "wall"], med[key, "cpu"],
      med[key, "threads"], med[key, "fds"], med[key, "rss_kib"]
  }
  print ""
  for (i = 1; i <= nw; i++) for (j = 1; j <= nc; j++) {
    s = "spawnlink" SUBSEP w[i] SUBSEP c[j]; q = "qprocess" SUBSEP w[i] SUBSEP c[j]
    e = "epoll" SUBSEP w[i] SUBSEP c[j]; u = "libuv" SUBSEP w[i] SUBSEP c[j]
    printf "ratio workload=%s n=%s cpu_spawnlink_qprocess=%s cpu_libuv_qprocess=%s wall_spawnlink_epoll=%s wall_qprocess_epoll=%s wall_libuv_epoll=%s rss_spawnlink_qprocess=%s\n",
      w[i], c[j], ratio(med[s, "cpu"], med[q, "cpu"]), ratio(med[u, "cpu"], med[q, "cpu"]),
      ratio(med[s, "wall"], med[e, "wall"]), ratio(med[q, "wall"], med[e, "wall"]),
      ratio(med[u, "wall"], med[e, "wall"]), ratio(med[s, "rss_kib"], med[q, "rss_kib"])
  }
  print ""
  print "| workload | N | runs | host | wall s | host CPU s | threads | fds | peak RSS KiB |"
  print "|---|---:|---:|---|---:|---:|---:|---:|---:|"
  for (i = 1; i <= nw; i++) for (j = 1; j <= nc; j++) for (k = 1; k <= nh; k++) {
    key = h[k] SUBSEP w[i] SUBSEP c[j]
    if (!(key in count)) continue
    printf "| %s | %s | %s | %s | %.3f | %.3f | %d | %d | %d |\n", w[i], c[j], runs[key], h[k],
      med[key, "wall"], med[key, "cpu"], med[key, "threads"], med[key, "fds"], med[key, "rss_kib"]
  }
  print ""
  print "| workload | N | CPU spawnlink / qprocess | CPU libuv / qprocess | wall spawnlink / epoll | wall qprocess / epoll | wall libuv / epoll | RSS spawnlink / qprocess |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|"
  for (i = 1; i <= nw; i++) for (j = 1; j <= nc; j++) {
    s = "spawnlink" SUBSEP w[i] SUBSEP c[j]; q = "qprocess" SUBSEP w[i] SUBSEP c[j]
    e = "epoll" SUBSEP w[i] SUBSEP c[j]; u = "libuv" SUBSEP w[i] SUBSEP c[j]
    printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", w[i], c[j],
      ratio(med[s, "cpu"], med[q, "cpu"]), ratio(med[u, "cpu"], med[q, "cpu"]),
      ratio(med[s, "wall"], med[e, "wall"]), ratio(med[q, "wall"], med[e, "wall"]),
      ratio(med[u, "wall"], med[e, "wall"]), ratio(med[s, "rss_kib"], med[q, "rss_kib"])
  }
}' < <(sed 's/^run round=[0-9]* //' "$records")

echo
echo "finished after $(($(date +%s) - began)) s, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "$failures failed runs"
((failures == 0))
