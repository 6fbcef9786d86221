#pragma once
// What both window benchmarks (window_bench.cpp on Qt, window_bench_windows.cpp on Win32) share:
// their command line, the lines the pane must end up with, how late a tick of the loop's timer
// came, and the summary they print.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace spawnlink::demo::bench {

// The loop's timer: armed again each time it fires, each shot measures one wait of the loop.
inline constexpr int kTickMs = 10;
// How long a flood may take before the benchmark gives up.
inline constexpr int kGiveUpSeconds = 300;

// The flood: bench-writer LINES LENGTH.
struct TFloodSize {
  long Lines = 1000000;
  long Length = 80;
};

// The flood of `window-bench [LINES [LENGTH]]`; nothing (after the usage on standard error) for
// a bad one.
std::optional<TFloodSize> ParseFloodSize(int argc, char** argv);

// The lines the pane ends with: "Execute", each line twice, "Exit[ExitCode:0]"; of them, the last
// `History` when the pane keeps no more.
constexpr std::size_t ExpectedPaneLines(const TFloodSize& Size, std::size_t History) noexcept {
  const auto all = static_cast<std::size_t>(2 * Size.Lines + 2);
  return all < History ? all : History;
}

// How late a tick of a `tick_ms` timer came after `waited_ms` since it was armed; never below 0.
double LatenessMs(double waited_ms, double tick_ms) noexcept;

// What a run of the flood gave.
struct TFloodResult {
  TFloodSize Size;
  std::size_t Shown = 0;           // the pane's lines at the end
  bool Exact = false;              // exactly the expected lines, the last one the exit
  double ShownSeconds = -1;        // from the click until every line showed; -1: never
  std::vector<double> LatenessMs;  // each tick's
  std::string_view MemoryName;     // the name of the memory figure in the summary
  long MemoryMiB = 0;
  std::size_t History = 0;  // the most lines the pane keeps
  double CopyMs = -1;       // Select All and Copy of the full pane at the end
};

// The targets a flood is judged by.
struct TFloodTargets {
  double Seconds;  // every line shown within
  double P99Ms;    // the timer's p99 lateness under
};

// Prints the summary line and the targets' verdicts; the exit status: 0 when the pane ended up
// with exactly the expected lines.
int ReportFlood(TFloodResult& Result, const TFloodTargets& Targets);

}  // namespace spawnlink::demo::bench
