#pragma once
// Scheduler figures of each thread of this process, for spawnlink-bench's --idle and --threads:
//   - context switches: a thread that blocks and is woken again counts one voluntary switch, so
//     the change over a quiet period shows how often a thread woke up;
//   - times: how long a thread ran, how long it waited, runnable, for a processor, and how many
//     times it was put on one; the waiting time shows how much it lost to the rest of the machine.
// POSIX (Linux) reads them from /proc/self/task/*; ThreadStats_windows.cpp has none of them.
#include <cstdint>
#include <map>
#include <string>

namespace spawnlink::bench {

struct ThreadSwitches {
  std::string name;
  std::uint64_t voluntary = 0;
  std::uint64_t nonvoluntary = 0;
};

struct ThreadTimes {
  std::uint64_t run_ns = 0;
  std::uint64_t wait_ns = 0;
  std::uint64_t slices = 0;
};

// False where this platform offers none of these figures: the readers below then return empty
// maps, and spawnlink-bench refuses --idle and --threads instead of printing them.
bool ThreadStatsSupported() noexcept;

// The id under which the readers list the process's main thread; call it on the main thread.
long MainThreadId() noexcept;

// Thread id -> its name and switch counts, for every thread alive now.
std::map<long, ThreadSwitches> ReadThreadSwitches();

// Thread id -> its times, for every thread alive now.
std::map<long, ThreadTimes> ReadThreadTimes();

}  // namespace spawnlink::bench
