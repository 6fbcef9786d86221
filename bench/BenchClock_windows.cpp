// The benchmark clocks on Windows: the performance counter and GetProcessTimes.
#include "BenchClock.h"

#include <windows.h>

namespace spawnlink::bench {
namespace {

std::int64_t CounterFrequency() noexcept {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);  // never fails on XP and later
  return frequency.QuadPart;
}

// FILETIME counts 100 ns units.
double FileTimeSeconds(const FILETIME& time) noexcept {
  ULARGE_INTEGER value{};
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / 1e7;
}

}  // namespace

std::int64_t MonotonicNs() noexcept {
  static const std::int64_t frequency = CounterFrequency();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  // Whole seconds and the remainder apart, so that the product cannot overflow.
  std::int64_t seconds = counter.QuadPart / frequency;
  std::int64_t rest = counter.QuadPart % frequency;
  return seconds * 1000000000 + rest * 1000000000 / frequency;
}

void SleepUntilNs(std::int64_t deadline_ns) noexcept {
  // Sleep takes whole milliseconds and may wake early by up to a tick: sleep again until due.
  for (std::int64_t now = MonotonicNs(); now < deadline_ns; now = MonotonicNs()) {
    Sleep(static_cast<DWORD>((deadline_ns - now + 999999) / 1000000));
  }
}

double CpuSeconds() noexcept {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
  return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

}  // namespace spawnlink::bench
