#pragma once
// Clocks shared by the benchmark programs: the monotonic time every reader and the latency child
// agree on, and the CPU time this process has used on all its threads.
#include <sys/resource.h>
#include <time.h>

#include <cstdint>

namespace spawnlink::bench {

// CLOCK_MONOTONIC in nanoseconds; the latency child writes the same clock.
inline std::int64_t MonotonicNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double Seconds(std::int64_t ns) noexcept {
  return static_cast<double>(ns) / 1e9;
}

// User + system CPU seconds of this process (every thread, not its children).
inline double CpuSeconds() noexcept {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace spawnlink::bench
