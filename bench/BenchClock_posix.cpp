// The benchmark clocks on POSIX: CLOCK_MONOTONIC and getrusage.
#include "BenchClock.h"

#include <errno.h>
#include <sys/resource.h>
#include <time.h>

namespace spawnlink::bench {

std::int64_t MonotonicNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNs(std::int64_t deadline_ns) noexcept {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadline_ns / 1000000000);
  deadline.tv_nsec = static_cast<long>(deadline_ns % 1000000000);
  // With TIMER_ABSTIME the deadline stays fixed, so a wait interrupted by a signal (EINTR,
  // returned rather than set in errno) resumes toward the same instant instead of lengthening.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

double CpuSeconds() noexcept {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Microseconds are added before dividing: user 1 s 500000 µs plus system 0 s 250000 µs gives 1 +
  // 750000 / 1e6 = 1.75.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace spawnlink::bench
