#pragma once
/// @file
/// The priority of the thread that serves a run.
#include <cstdint>

namespace spawnlink {

/// Thread priorities, from lowest to highest. On POSIX tpIdle is SCHED_IDLE and the others are
/// per-thread nice values 10, 5, 0, -5, -10, -20; on Windows the THREAD_PRIORITY_* values
/// -15, -2, -1, 0, 1, 2, 15.
enum class TThreadPriority : std::uint8_t {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

}  // namespace spawnlink
