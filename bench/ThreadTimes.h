#pragma once
// Scheduler times of each thread of this process, from /proc/self/task/*/schedstat: how long it
// ran, how long it waited, runnable, for a processor, and how many times it was put on one.
// The waiting time shows how much a thread lost to the other threads and programs of the machine.
#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

namespace spawnlink::bench {

struct ThreadTimes {
  std::uint64_t run_ns = 0;
  std::uint64_t wait_ns = 0;
  std::uint64_t slices = 0;
};

// Thread id -> its times, for every thread alive now.
inline std::map<long, ThreadTimes> ReadThreadTimes() {
  std::map<long, ThreadTimes> threads;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
    ThreadTimes t;
    if (stat >> t.run_ns >> t.wait_ns >> t.slices) threads[std::stol(entry->d_name)] = t;
  }
  closedir(dir);
  return threads;
}

}  // namespace spawnlink::bench
