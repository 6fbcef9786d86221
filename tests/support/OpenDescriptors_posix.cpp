/*
 * Counts this process's open descriptors by listing the entries of /proc/self/fd.
 */
#include "OpenDescriptors.h"

#include <dirent.h>

namespace spawnlink::testing {

int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

}  // namespace spawnlink::testing
