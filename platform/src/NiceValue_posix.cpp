/*
 * Sets a nice value, or the lowest one the soft RLIMIT_NICE lets this caller reach.
 */
#include "NiceValue.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

namespace spawnlink::os::detail {

void ApplyClosestNice(id_t id, int wanted) noexcept {
  if (::setpriority(PRIO_PROCESS, id, wanted) == 0) return;
  if (errno != EACCES && errno != EPERM) return;
  // Unprivileged callers may go down to 20 - RLIMIT_NICE, and never below that.
  int floor = 20;
  rlimit limit;
  if (::getrlimit(RLIMIT_NICE, &limit) == 0) {
    // A limit of 10 allows values down to 10, so asking for 5 gives 10; a limit of 40 or more
    // allows -20.
    floor = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40
                ? -20
                : 20 - static_cast<int>(limit.rlim_cur);
  }
  // A nice value of -1 is valid, so only a changed errno marks a failed read.
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, id);
  if (current == -1 && errno != 0) return;
  const int closest = std::max(wanted, floor);
  if (closest < current) (void)::setpriority(PRIO_PROCESS, id, closest);
}

}  // namespace spawnlink::os::detail
