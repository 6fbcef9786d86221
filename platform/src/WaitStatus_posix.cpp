/*
 * Maps waitid's si_code and si_status, plus what the host sent, to an ExitDetail and the exit code
 * a run reports.
 */
#include "WaitStatus.h"

#include <signal.h>
#include <sys/wait.h>

namespace spawnlink::os::detail {

WaitOutcome DecodeWaitStatus(int code, int status, const StopSent& stop) noexcept {
  WaitOutcome outcome;
  ExitDetail& d = outcome.detail;
  d.known = true;
  d.stop_requested = stop.kill;
  d.stop_asked = stop.ask;
  if (code == CLD_EXITED) {
    d.exited = true;
    d.status = status;
    // Rebuilds the classic wait-status layout with the exit status in bits 8 to 15, so exit 3
    // gives 0x300.
    d.raw = static_cast<std::uint32_t>(status & 0xff) << 8;
  } else {
    d.signal = status;
    d.core_dumped = code == CLD_DUMPED;
    switch (d.signal) {
      case SIGSEGV:
      case SIGBUS:
      case SIGILL:
      case SIGFPE:
      case SIGABRT:
      case SIGTRAP:
      case SIGSYS:
        d.crashed = true;
        break;
      default:
        break;
    }
    // The signal goes in the low 7 bits and 0x80 marks a core dump, so signal 11 with a core gives
    // 0x8b.
    d.raw = static_cast<std::uint32_t>(status & 0x7f) | (d.core_dumped ? 0x80u : 0u);
  }
  d.ended_by_stop =
      !d.exited && stop.kill && (d.signal == SIGKILL || (stop.ask && d.signal == SIGTERM));
  if (d.ended_by_stop) {
    outcome.exit_code = stop.code;
  } else if (d.exited) {
    outcome.exit_code = static_cast<std::uint32_t>(d.status);
  } else {
    // Signal 15 wraps to 0xFFFFFFF1.
    outcome.exit_code = static_cast<std::uint32_t>(-d.signal);
  }
  return outcome;
}

}  // namespace spawnlink::os::detail
