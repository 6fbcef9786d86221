#pragma once
// Per-thread scheduling priority, for TThread.
#include <cstdint>

#include "Thread.h"

namespace spawnlink::detail {

// The calling thread's system-wide id (the kernel thread id on Linux).
std::uint64_t CurrentThreadId() noexcept;

// Gives the thread `thread_id` the priority; throws std::system_error when the system refuses.
void ApplyThreadPriority(std::uint64_t thread_id, TThreadPriority priority);

}  // namespace spawnlink::detail
