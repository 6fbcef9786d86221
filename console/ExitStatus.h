#pragma once
// The console's own exit status, derived from the end of the run. Every status the console
// exits with is decided here.
#include <cstdint>
#include <system_error>

#include <spawnlink/SpawnlinkTypes.h>
#include <spawnlink/StartError.h>

#include "ConsoleSystem.h"

namespace spawnlink::console {

// The console's own failures: its output failed, the run failed after its start, or its loop
// broke down.
inline constexpr int kConsoleFailedStatus = 1;
// A bad command line: an unknown option, a bad value, a missing PROGRAM.
inline constexpr int kUsageErrorStatus = 2;
// The run's time-out (--timeout) stopped the child, as timeout(1) reports it.
inline constexpr int kTimedOutStatus = 124;
// The status when the child could not be started: as shells do, 126 when the program was found
// but cannot be executed, 127 when it was not found, the line cannot be parsed, or anything else
// but its working folder (125) kept it from starting (a file for one of its streams included).
inline constexpr int kStartFailedStatus = 127;
inline constexpr int kCannotExecuteStatus = 126;

// The working folder (--cwd) could not be entered, so nothing was started: as env(1) reports it.
inline constexpr int kWorkingDirectoryFailedStatus = 125;

inline int StartFailedStatusOf(const std::error_code& error) noexcept {
  if (IsWorkingDirectoryError(error)) return kWorkingDirectoryFailedStatus;
  // A file for one of its streams (--input, --output, --error) could not be opened: the program
  // was never tried, whatever the file's error says.
  for (const StreamFile stream : {StreamFile::kInput, StreamFile::kOutput, StreamFile::kErrOut}) {
    if (IsStreamFileError(error, stream)) return kStartFailedStatus;
  }
  if (error == std::errc::permission_denied || error == std::errc::executable_format_error ||
      error == std::errc::is_a_directory || IsSystemCannotExecuteError(error)) {
    return kCannotExecuteStatus;
  }
  return kStartFailedStatus;
}

// 128 + N for signal N, as shells report a death by signal.
constexpr int SignalStatusOf(int signal_number) noexcept {
  return signal_number > 0 && signal_number <= 127 ? 128 + signal_number : kConsoleFailedStatus;
}

// The status a child's own exit code gives: itself when it is 0 to 255 (a status a POSIX parent
// can see whole); 1 for any other code (a Windows code that does not fit).
constexpr int OwnStatusOf(std::int32_t exit_code) noexcept {
  return exit_code >= 0 && exit_code <= 255 ? exit_code : kConsoleFailedStatus;
}

// The child's exit code as OnExit reports it, when nothing more is known of the run's end: the
// code when it is 0 to 255; 128 + N when signal N ended it (exit code -N); 1 for any other code.
constexpr int ExitStatusOf(std::int32_t exit_code) noexcept {
  if (exit_code < 0 && exit_code >= -127) return SignalStatusOf(-exit_code);
  return OwnStatusOf(exit_code);
}

// The status of a run that started, from how it ended (`exit`, the runner's LastExit), the exit
// code OnExit reported, and `stop_signal`, the signal on which the console stopped the child (0
// when it did not).
// - exited by itself: its own status;
// - ended by signal N (a crash included): 128 + N; a Windows crash (an exception status, no
//   signal): 1, as for any code that does not fit in a status;
// - stopped by the console on signal N: 128 + N (130 for SIGINT, 143 for SIGTERM); stopped for
//   another reason (its output failed): 1;
// - stopped by the time-out: 124, also when the child answered the time-out's request (with a
//   grace) by exiting or died of that request's signal;
// - a run that failed after its start, whose status was lost, or that its component's
//   destruction ended: 1.
// A runner that has no details of the run's end (erNone) leaves the exit code and the stop.
constexpr int ExitStatusOf(const TExitInfo& exit, std::int32_t exit_code,
                           int stop_signal) noexcept {
  switch (exit.Reason) {
    case TExitReason::erExited:
      return OwnStatusOf(exit.ExitStatus);
    case TExitReason::erSignaled:
    case TExitReason::erCrashed:
      return exit.Signal != 0 ? SignalStatusOf(exit.Signal) : kConsoleFailedStatus;
    case TExitReason::erTerminated:
      return stop_signal != 0 ? SignalStatusOf(stop_signal) : kConsoleFailedStatus;
    case TExitReason::erTimedOut:
      return kTimedOutStatus;
    case TExitReason::erDestroyed:
    case TExitReason::erRunFailed:
    case TExitReason::erUnknown:
      return kConsoleFailedStatus;
    case TExitReason::erNone:
      break;
  }
  return stop_signal != 0 ? SignalStatusOf(stop_signal) : ExitStatusOf(exit_code);
}

}  // namespace spawnlink::console
