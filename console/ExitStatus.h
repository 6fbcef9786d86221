#pragma once
// The console's own exit status, derived from the end of the run.
#include <cstdint>

namespace spawnlink::console {

// The status when the child could not be started.
inline constexpr int kStartFailedStatus = 127;

// The child's exit code when it is 0 to 255; 128 + N when signal N ended it (exit code -N);
// 1 for any other code.
constexpr int ExitStatusOf(std::int32_t exit_code) noexcept {
  if (exit_code >= 0 && exit_code <= 255) return exit_code;
  if (exit_code < 0 && exit_code >= -127) return 128 - exit_code;
  return 1;
}

}  // namespace spawnlink::console
