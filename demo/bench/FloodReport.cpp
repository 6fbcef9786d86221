/*
 * Reads the benchmark's command line into a flood size, clamps how late a timer tick came at zero,
 * and prints a run's summary line and target verdicts, returning the exit status; both benchmarks
 * call ParseFloodSize first, LatenessMs on each tick and ReportFlood last.
 */
#include "FloodReport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchStats.h"

namespace spawnlink::demo::bench {

std::optional<TFloodSize> ParseFloodSize(int argc, char** argv) {
  TFloodSize size;
  // std::atol yields 0 for text that is no number, so such an argument fails the check below.
  if (argc > 1) size.Lines = std::atol(argv[1]);
  if (argc > 2) size.Length = std::atol(argv[2]);
  if (size.Lines <= 0 || size.Length < 2) {
    std::fprintf(stderr, "usage: window-bench [LINES [LENGTH]]  (LENGTH >= 2)\n");
    return std::nullopt;
  }
  return size;
}

double LatenessMs(double waited_ms, double tick_ms) noexcept {
  // A tick waited 12.5 ms on a 10 ms timer is 2.5 ms late; one that came after 9.8 ms counts as 0.
  return std::max(0.0, waited_ms - tick_ms);
}

int ReportFlood(TFloodResult& Result, const TFloodTargets& Targets) {
  using spawnlink::bench::Percentile;
  const double p50 = Percentile(Result.LatenessMs, 50);
  const double p99 = Percentile(Result.LatenessMs, 99);
  const double worst = Percentile(Result.LatenessMs, 100);
  const std::string memory_name(Result.MemoryName);
  std::printf(
      "window-bench lines=%ld length=%ld shown_lines=%zu expected=%zu seconds=%.2f "
      "lateness_ms p50=%.1f p99=%.1f max=%.1f ticks=%zu %s=%ld history=%zu copy_ms=%.1f\n",
      Result.Size.Lines, Result.Size.Length, Result.Shown,
      ExpectedPaneLines(Result.Size, Result.History), Result.ShownSeconds, p50, p99, worst,
      Result.LatenessMs.size(), memory_name.c_str(), Result.MemoryMiB, Result.History,
      Result.CopyMs);
  // A ShownSeconds of -1 means the lines never all showed, so it can never meet the time target.
  const bool in_time =
      Result.Exact && Result.ShownSeconds >= 0 && Result.ShownSeconds < Targets.Seconds;
  std::printf("targets: all shown within %g s: %s; p99 lateness under %g ms: %s\n", Targets.Seconds,
              in_time ? "met" : "missed", Targets.P99Ms, p99 < Targets.P99Ms ? "met" : "missed");
  // Only Exact decides the status; missed targets are printed but still return 0.
  return Result.Exact ? 0 : 1;
}

}  // namespace spawnlink::demo::bench
