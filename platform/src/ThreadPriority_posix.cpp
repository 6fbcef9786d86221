// Thread priorities on Linux: tpIdle is the SCHED_IDLE policy; the others are SCHED_OTHER with a
// per-thread nice value (Linux applies setpriority on a thread id to that thread alone). Where the
// system refuses a value, the thread keeps the closest one allowed.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "NiceValue.h"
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

}  // namespace

std::uint64_t CurrentThreadId() noexcept {
  return static_cast<std::uint64_t>(::gettid());
}

void ApplyThreadPriority(std::uint64_t thread_id, TThreadPriority priority) noexcept {
  const pid_t tid = static_cast<pid_t>(thread_id);
  sched_param param{};
  if (priority == TThreadPriority::tpIdle) {
    // Any thread may take the idle policy; where even that is refused, the lowest nice value is
    // the closest.
    if (::sched_setscheduler(tid, SCHED_IDLE, &param) != 0) {
      os::detail::ApplyClosestNice(static_cast<id_t>(tid), 19);
    }
    return;
  }
  // Leaving the idle policy needs an RLIMIT_NICE that an unprivileged host may lack: the thread
  // then stays idle, the closest it may come.
  const int policy = ::sched_getscheduler(tid);
  if (policy < 0) return;
  if (policy != SCHED_OTHER && ::sched_setscheduler(tid, SCHED_OTHER, &param) != 0) return;
  // A nice value below the host's own (a host run under `nice`) may be refused too.
  os::detail::ApplyClosestNice(static_cast<id_t>(tid), NiceFor(priority));
}

}  // namespace spawnlink::detail
