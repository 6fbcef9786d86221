#include "ConsoleSystem.h"

namespace spawnlink::console {

TLFChar SystemTextLineEnd() noexcept {
  return TLFChar::CRLF;
}

bool OpenMissingStandardDescriptors() noexcept {
  return true;
}

void PrepareSignalsForRuns() noexcept {}

bool IsSystemCannotExecuteError(const std::error_code& error) noexcept {
  // ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH
  return error.category() == std::system_category() &&
         (error.value() == 5 || error.value() == 193 || error.value() == 216);
}

}  // namespace spawnlink::console
