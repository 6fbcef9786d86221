/*
 * Lists the living spawnlink-guard processes this process holds a pidfd of: each /proc/self/fdinfo
 * entry with a "Pid:" line names a process whose /proc/PID/stat line is then checked. A directory
 * that cannot be read gives an empty list.
 */
#include "HostGuardPids.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace spawnlink::bench {

std::vector<long> HostGuardPids() {
  std::vector<long> guards;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo", ignored)) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("Pid:", 0) != 0) continue;
      const long pid = std::strtol(line.c_str() + 4, nullptr, 10);
      // pid (comm) state ...: a guard that has ended but is not yet reaped is no guard.
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      if (pid > 0 && std::getline(stat, text) &&
          text.find("(spawnlink-guard)") != std::string::npos &&
          text.size() > text.rfind(')') + 2 && text[text.rfind(')') + 2] != 'Z') {
        guards.push_back(pid);
      }
    }
  }
  return guards;
}

}  // namespace spawnlink::bench
