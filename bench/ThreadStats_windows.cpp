// Per-thread scheduler figures on Windows: none. The system keeps no per-thread count of wake-ups
// or of time spent runnable that a program can read through documented calls, so spawnlink-bench
// refuses --idle and --threads here (ThreadStatsSupported) and never asks the readers.
#include "ThreadStats.h"

#include <windows.h>

namespace spawnlink::bench {

bool ThreadStatsSupported() noexcept {
  return false;
}

long MainThreadId() noexcept {
  return static_cast<long>(GetCurrentThreadId());
}

std::map<long, ThreadSwitches> ReadThreadSwitches() {
  return {};
}

std::map<long, ThreadTimes> ReadThreadTimes() {
  return {};
}

}  // namespace spawnlink::bench
