#pragma once
// Clocks shared by the benchmark programs: the monotonic time every reader and the latency child
// agree on, and the CPU time this process has used on all its threads. Each platform has its own
// bench_clock_*.cpp.
#include <cstdint>

namespace spawnlink::bench {

// The system's monotonic clock in nanoseconds, the same in every process of the machine (POSIX:
// CLOCK_MONOTONIC; Windows: the performance counter). The latency child writes this clock.
std::int64_t MonotonicNs() noexcept;

// Sleeps until MonotonicNs() has reached `deadline_ns`.
void SleepUntilNs(std::int64_t deadline_ns) noexcept;

// User + system CPU seconds of this process (every thread, not its children).
double CpuSeconds() noexcept;

inline double Seconds(std::int64_t ns) noexcept {
  return static_cast<double>(ns) / 1e9;
}

}  // namespace spawnlink::bench
