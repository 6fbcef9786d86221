#!/usr/bin/env bash
# Draws the scale benchmark's medians: host CPU and wall time against N (children at once), both
# axes logarithmic, one line per host, one row per workload. The long workload is drawn in
# seconds for the whole run; the short one in milliseconds per run, since its number of runs
# grows with N at N = 1000 (scale-bench.sh runs at least 2 N). Reads the `median ...`
# lines that bench/scale-bench.sh prints (its whole output may be given) and writes a PNG with
# gnuplot (Debian: apt-get install gnuplot-nox).
#
#   bench/scale-plot.sh RESULTS_FILE OUT.png
set -u

results=${1:?usage: scale-plot.sh RESULTS_FILE OUT.png}
out=${2:?usage: scale-plot.sh RESULTS_FILE OUT.png}
command -v gnuplot >/dev/null || { echo "scale-plot.sh: gnuplot is missing" >&2; exit 2; }
grep -q '^median ' "$results" || { echo "scale-plot.sh: no median lines in $results" >&2; exit 2; }

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
hosts=(spawnlink qprocess libuv epoll)

# One file per host and workload: N, wall s, cpu s, runs, wall ms per run, cpu ms per run.
awk -v dir="$data" '
/^median / {
  delete f
  for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
  print f["n"], f["wall"], f["cpu"], f["runs"], 1000 * f["wall"] / f["runs"],
    1000 * f["cpu"] / f["runs"] > (dir "/" f["host"] "-" f["workload"] ".dat")
}' "$results"

# The runs of the short workload per N, for its titles.
short_runs=$(awk '/^median / && / workload=short / && / host=epoll / {
  for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
  printf "%s%s", sep, f["runs"]; sep = "/" }' "$results")

plot_line() {  # plot_line WORKLOAD COLUMN: the plot command for one panel
  local workload=$1 column=$2 sep="" cmd="plot"
  local -A color=([spawnlink]="#c0392b" [qprocess]="#2471a3" [libuv]="#8e44ad" [epoll]="#229954")
  for host in "${hosts[@]}"; do
    local file=$data/$host-$workload.dat
    [[ -s $file ]] || continue
    cmd+="$sep '$file' using 1:$column with linespoints lw 2 pt 7 ps 1.2 lc rgb '${color[$host]}' title '$host'"
    sep=","
  done
  echo "$cmd"
}

tics() {  # tics MANTISSA...: labelled y tics at these values of every decade from 1e-4 to 1e3
  awk -v list="$*" 'BEGIN {
    n = split(list, m, " ")
    for (e = -4; e <= 3; e++) for (i = 1; i <= n; i++) {
      printf "%s\"%g\" %g", sep, m[i] * 10 ^ e, m[i] * 10 ^ e; sep = ", "
    }
  }'
}

{
  echo "set terminal pngcairo size 1400,1000 font 'DejaVu Sans,12'"
  echo "set output '$out'"
  echo "set multiplot layout 2,2 title 'Many runs at once in one host: medians of bench/scale-bench.sh' font ',14'"
  echo "set logscale xy"
  echo "set xrange [0.7:1400]"
  echo "set xtics ('1' 1, '10' 10, '100' 100, '1000' 1000)"
  echo "set grid xtics ytics mytics"
  echo "set key outside right top"
  # The y range fits the data (plus a margin); the long panels span decades and are labelled at
  # 1, 2 and 5 of each, the short ones lie within one or two and are labelled more finely.
  echo "set autoscale yfix"
  echo "set offsets 0, 0, graph 0.08, graph 0.08"
  echo "set ytics ($(tics 1 2 5))"
  echo "set xlabel 'N (children at once)'"
  echo "set title 'long: host CPU (user + sys), N children of 2,000 lines'"
  echo "set ylabel 'host CPU seconds'"
  plot_line long 3
  echo "set title 'long: wall time, N children of 2,000 lines'"
  echo "set ylabel 'wall seconds'"
  plot_line long 2
  echo "set ytics ($(tics 1 1.5 2 3 4 5 6 8))"
  echo "set title \"short: host CPU per run, runs of 20 lines (${short_runs:-?} by N)\""
  echo "set ylabel 'host CPU ms per run'"
  plot_line short 6
  echo "set title \"short: wall time per run, through N slots (${short_runs:-?} runs by N)\""
  echo "set ylabel 'wall ms per run'"
  plot_line short 5
  echo "unset multiplot"
} | gnuplot || exit 1
echo "wrote $out"
