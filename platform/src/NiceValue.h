#pragma once
// Nice values (POSIX): what a process or thread is given when the value asked for cannot be had.
#include <sys/types.h>

namespace spawnlink::os::detail {

// Gives `id` (a process, or on Linux a single thread by its thread id) the nice value `wanted`,
// or the closest one this process may give: an unprivileged caller may go no lower than its
// RLIMIT_NICE allows (nor, without it, below the value `id` has), so what it already has is kept
// then. Never fails: a value that cannot be had leaves `id` as it is.
void ApplyClosestNice(id_t id, int wanted) noexcept;

}  // namespace spawnlink::os::detail
