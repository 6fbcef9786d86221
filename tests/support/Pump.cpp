/*
 * Calls CheckSynchronize in 20 ms rounds until a condition holds or a time limit passes.
 */
#include "Pump.h"

#include <spawnlink/MainThread.h>

namespace spawnlink::testing {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one already true gives true even with a zero
  // limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    CheckSynchronize(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace spawnlink::testing
