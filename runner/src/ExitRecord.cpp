#include "ExitRecord.h"

namespace spawnlink {
namespace {

TStopCause StopCauseOf(TStopSchedule::Cause cause) noexcept {
  switch (cause) {
    case TStopSchedule::Cause::kRequested:
      return TStopCause::scTerminate;
    case TStopSchedule::Cause::kTimedOut:
      return TStopCause::scTimeout;
    case TStopSchedule::Cause::kDestroyed:
      return TStopCause::scDestroyed;
    case TStopSchedule::Cause::kNone:
      break;
  }
  return TStopCause::scNone;
}

TExitReason StopReasonOf(TStopSchedule::Cause cause) noexcept {
  switch (cause) {
    case TStopSchedule::Cause::kTimedOut:
      return TExitReason::erTimedOut;
    case TStopSchedule::Cause::kDestroyed:
      return TExitReason::erDestroyed;
    case TStopSchedule::Cause::kRequested:
    case TStopSchedule::Cause::kNone:
      break;
  }
  return TExitReason::erTerminated;
}

}  // namespace

TExitInfo ExitInfoOf(const os::ExitDetail& detail, TStopSchedule::Cause cause, bool failed) {
  TExitInfo info;
  info.Stop = StopCauseOf(cause);
  info.ExitStatus = detail.exited ? detail.status : 0;
  info.Signal = detail.signal;
  info.CoreDumped = detail.core_dumped;
  info.RawStatus = detail.raw;
  info.UsageKnown = detail.usage_known;
  info.UserTime = detail.user_time;
  info.SystemTime = detail.system_time;
  info.PeakMemory = detail.peak_memory;
  // The run's stop was sent while the child still ran (its end not seen yet).
  const bool reached = cause != TStopSchedule::Cause::kNone && detail.stop_requested;
  // A time-out that asked the child to stop has ended the run, whatever the child did then: an
  // exit after the request may be its answer. After nothing but a kill, an exit status can only
  // have come first.
  const bool timed_out = cause == TStopSchedule::Cause::kTimedOut && detail.stop_asked;
  if (failed) {
    info.Reason = TExitReason::erRunFailed;
  } else if (reached && (detail.ended_by_stop || timed_out)) {
    // A child whose own exit crossed a stop, or that answered Terminate's request by exiting,
    // is reported as it exited, with its own code.
    info.Reason = StopReasonOf(cause);
  } else if (!detail.known) {
    info.Reason = TExitReason::erUnknown;
  } else if (detail.crashed) {
    info.Reason = TExitReason::erCrashed;
  } else if (detail.exited) {
    info.Reason = TExitReason::erExited;
  } else {
    info.Reason = TExitReason::erSignaled;
  }
  return info;
}

std::uint32_t ExitCodeOf(const TExitInfo& exit, std::uint32_t child_code) noexcept {
  switch (exit.Reason) {
    case TExitReason::erRunFailed:
      return static_cast<std::uint32_t>(RunFailedExitCode);
    case TExitReason::erTerminated:
    case TExitReason::erTimedOut:
    case TExitReason::erDestroyed:
      return 0;
    default:
      break;
  }
  return child_code;
}

}  // namespace spawnlink
