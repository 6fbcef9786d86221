#include "ConsoleSystem.h"

namespace spawnlink::console {

TLFChar SystemTextLineEnd() noexcept {
  return TLFChar::CRLF;
}

bool OpenMissingStandardDescriptors() noexcept {
  return true;
}

void PrepareSignalsForRuns() noexcept {}

bool IsReaderGoneError(const std::error_code& error) noexcept {
  // ERROR_BROKEN_PIPE and ERROR_NO_DATA (the pipe is being closed) both compare equal to it.
  return error == std::errc::broken_pipe;
}

int ReaderGoneStatus() noexcept {
  return 1;
}

bool IsSystemCannotExecuteError(const std::error_code& error) noexcept {
  // ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_EXE_MACHINE_TYPE_MISMATCH
  return error.category() == std::system_category() &&
         (error.value() == 5 || error.value() == 193 || error.value() == 216);
}

}  // namespace spawnlink::console
