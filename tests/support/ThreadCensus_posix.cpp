// The threads of this process on Linux: /proc/self/task, each thread's name in its comm file.
#include "ThreadCensus.h"

#include <filesystem>
#include <fstream>

namespace spawnlink::testing {

std::size_t ThreadCount() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    ++count;
  }
  return count;
}

std::size_t ThreadsNamed(const std::string& name) {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name == name) ++count;
  }
  return count;
}

}  // namespace spawnlink::testing
