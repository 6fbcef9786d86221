// Thread priorities on Windows: the THREAD_PRIORITY_* values, set on the thread by its id.
#include "ThreadPriorityMapping.h"
#include "Win32Handles.h"

namespace spawnlink::detail {
namespace {

int PriorityFor(TThreadPriority priority) {
  switch (priority) {
    case TThreadPriority::tpIdle:
      return THREAD_PRIORITY_IDLE;
    case TThreadPriority::tpLowest:
      return THREAD_PRIORITY_LOWEST;
    case TThreadPriority::tpLower:
      return THREAD_PRIORITY_BELOW_NORMAL;
    case TThreadPriority::tpHigher:
      return THREAD_PRIORITY_ABOVE_NORMAL;
    case TThreadPriority::tpHighest:
      return THREAD_PRIORITY_HIGHEST;
    case TThreadPriority::tpTimeCritical:
      return THREAD_PRIORITY_TIME_CRITICAL;
    default:
      return THREAD_PRIORITY_NORMAL;
  }
}

}  // namespace

std::uint64_t CurrentThreadId() noexcept {
  return ::GetCurrentThreadId();
}

void ApplyThreadPriority(std::uint64_t thread_id, TThreadPriority priority) noexcept {
  // A priority the system refuses leaves the thread as it is, the closest it may be.
  HANDLE opened = ::OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(thread_id));
  if (opened == nullptr) return;
  os::UniqueHandle thread(os::AsNative(opened));
  (void)::SetThreadPriority(opened, PriorityFor(priority));
}

}  // namespace spawnlink::detail
