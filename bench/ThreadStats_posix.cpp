// Per-thread scheduler figures from /proc/self/task/*/status and .../schedstat (Linux).
#include "ThreadStats.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>

namespace spawnlink::bench {
namespace {

// Calls `visit(tid, task_folder)` for every thread of this process alive now.
template <typename Visit>
void ForEachTask(Visit&& visit) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    visit(std::stol(entry->d_name), std::string("/proc/self/task/") + entry->d_name);
  }
  closedir(dir);
}

}  // namespace

bool ThreadStatsSupported() noexcept {
  return true;
}

// On Linux the main thread's id is the process id.
long MainThreadId() noexcept {
  return static_cast<long>(getpid());
}

std::map<long, ThreadSwitches> ReadThreadSwitches() {
  std::map<long, ThreadSwitches> threads;
  ForEachTask([&](long tid, const std::string& folder) {
    std::ifstream status(folder + "/status");
    ThreadSwitches t;
    std::string key;
    while (status >> key) {
      if (key == "Name:") {
        status >> t.name;
      } else if (key == "voluntary_ctxt_switches:") {
        status >> t.voluntary;
      } else if (key == "nonvoluntary_ctxt_switches:") {
        status >> t.nonvoluntary;
      } else {
        std::getline(status, key);
      }
    }
    threads[tid] = t;
  });
  return threads;
}

std::map<long, ThreadTimes> ReadThreadTimes() {
  std::map<long, ThreadTimes> threads;
  ForEachTask([&](long tid, const std::string& folder) {
    std::ifstream stat(folder + "/schedstat");
    ThreadTimes t;
    if (stat >> t.run_ns >> t.wait_ns >> t.slices) threads[tid] = t;
  });
  return threads;
}

}  // namespace spawnlink::bench
