#pragma once
// The console's own exit status, derived from the end of the run.
#include <cstdint>
#include <system_error>

namespace spawnlink::console {

// The status when the child could not be started: as shells do, 126 when the program was found
// but cannot be executed, 127 when it was not found, the line cannot be parsed, or anything else
// kept it from starting.
inline constexpr int kStartFailedStatus = 127;
inline constexpr int kCannotExecuteStatus = 126;

inline int StartFailedStatusOf(const std::error_code& error) noexcept {
  if (error == std::errc::permission_denied || error == std::errc::executable_format_error ||
      error == std::errc::is_a_directory) {
    return kCannotExecuteStatus;
  }
#ifdef _WIN32
  // ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH
  if (error.category() == std::system_category() &&
      (error.value() == 5 || error.value() == 193 || error.value() == 216)) {
    return kCannotExecuteStatus;
  }
#endif
  return kStartFailedStatus;
}

// The child's exit code when it is 0 to 255; 128 + N when signal N ended it (exit code -N);
// 1 for any other code.
constexpr int ExitStatusOf(std::int32_t exit_code) noexcept {
  if (exit_code >= 0 && exit_code <= 255) return exit_code;
  if (exit_code < 0 && exit_code >= -127) return 128 - exit_code;
  return 1;
}

}  // namespace spawnlink::console
