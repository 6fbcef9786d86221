#pragma once
// Context switches of each thread of this process, read from /proc/self/task/*/status. A thread
// that blocks and is woken again counts one voluntary switch, so the change over a quiet period
// shows how often a thread woke up.
#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

namespace spawnlink::bench {

struct ThreadSwitches {
  std::string name;
  std::uint64_t voluntary = 0;
  std::uint64_t nonvoluntary = 0;
};

// Thread id -> its name and switch counts, for every thread alive now.
inline std::map<long, ThreadSwitches> ReadThreadSwitches() {
  std::map<long, ThreadSwitches> threads;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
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
    threads[std::stol(entry->d_name)] = t;
  }
  closedir(dir);
  return threads;
}

}  // namespace spawnlink::bench
