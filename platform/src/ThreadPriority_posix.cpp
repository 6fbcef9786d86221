// Thread priorities on Linux: tpIdle is the SCHED_IDLE policy; the others are SCHED_OTHER with a
// per-thread nice value (Linux applies setpriority on a thread id to that thread alone).
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "ThreadPriorityMapping.h"

namespace spawnlink::detail {
namespace {

int NiceFor(TThreadPriority priority) {
  switch (priority) {
    case TThreadPriority::tpLowest:
      return 10;
    case TThreadPriority::tpLower:
      return 5;
    case TThreadPriority::tpHigher:
      return -5;
    case TThreadPriority::tpHighest:
      return -10;
    case TThreadPriority::tpTimeCritical:
      return -20;
    default:
      return 0;
  }
}

[[noreturn]] void Refused(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

}  // namespace

std::uint64_t CurrentThreadId() noexcept {
  return static_cast<std::uint64_t>(::gettid());
}

void ApplyThreadPriority(std::uint64_t thread_id, TThreadPriority priority) {
  const pid_t tid = static_cast<pid_t>(thread_id);
  sched_param param{};
  if (priority == TThreadPriority::tpIdle) {
    if (::sched_setscheduler(tid, SCHED_IDLE, &param) != 0) Refused("sched_setscheduler");
    return;
  }
  int policy = ::sched_getscheduler(tid);
  if (policy < 0) Refused("sched_getscheduler");
  if (policy != SCHED_OTHER && ::sched_setscheduler(tid, SCHED_OTHER, &param) != 0) {
    Refused("sched_setscheduler");
  }
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) != 0) {
    Refused("setpriority");
  }
}

}  // namespace spawnlink::detail
