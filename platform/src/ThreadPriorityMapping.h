#pragma once
// Per-thread scheduling priority, for TThread.
#include <cstdint>

#include "Thread.h"

namespace spawnlink::detail {

// The calling thread's system-wide id (the kernel thread id on Linux).
std::uint64_t CurrentThreadId() noexcept;

// Gives the thread `thread_id` the priority, or where the system refuses it (a host under `nice`
// may not go back to a nice value of 0) the closest one allowed; never fails.
void ApplyThreadPriority(std::uint64_t thread_id, TThreadPriority priority) noexcept;

}  // namespace spawnlink::detail
