// The record of a run's end: who stopped the run and how the child ended, and the exit code
// OnExit reports, for each way an end and a stop can meet.
#include <cstdint>

#include <gtest/gtest.h>

#include "ExitRecord.h"
#include "Process.h"
#include "StopSchedule.h"

namespace spawnlink {
namespace {

using Cause = TStopSchedule::Cause;

// What the system reports of a child that exited with `status`, or that `signal` ended, after
// what the host sent it: `sent` a kill or a request, `asked` the request (SIGTERM) among them.
os::ExitDetail Ended(std::int32_t status, int signal, bool sent, bool asked, bool by_stop) {
  os::ExitDetail detail;
  detail.known = true;
  detail.exited = signal == 0;
  detail.status = status;
  detail.signal = signal;
  detail.stop_requested = sent;
  detail.stop_asked = asked;
  detail.ended_by_stop = by_stop;
  return detail;
}

TEST(ExitRecord, WhoStoppedTheRunAndHowTheChildEndedAreBothKept) {
  struct Case {
    const char* what;
    os::ExitDetail detail;
    Cause cause;
    std::uint32_t child_code;  // the process's own exit code
    TExitReason reason;
    TStopCause stop;
    std::int32_t exit_code;  // OnExit's
    std::int32_t status;     // ExitStatus
  };
  constexpr bool kSent = true, kAsked = true, kByStop = true;
  const Case cases[] = {
      {"an exit", Ended(3, 0, false, false, false), Cause::kNone, 3, TExitReason::erExited,
       TStopCause::scNone, 3, 3},
      // The time-out.
      {"an exit answering the time-out's request", Ended(3, 0, kSent, kAsked, false),
       Cause::kTimedOut, 3, TExitReason::erTimedOut, TStopCause::scTimeout, 0, 3},
      {"an exit 0 answering the time-out's request", Ended(0, 0, kSent, kAsked, false),
       Cause::kTimedOut, 0, TExitReason::erTimedOut, TStopCause::scTimeout, 0, 0},
      {"the time-out's request's signal", Ended(0, 15, kSent, kAsked, kByStop), Cause::kTimedOut, 0,
       TExitReason::erTimedOut, TStopCause::scTimeout, 0, 0},
      {"a crash after the time-out's request", Ended(0, 11, kSent, kAsked, false), Cause::kTimedOut,
       static_cast<std::uint32_t>(-11), TExitReason::erTimedOut, TStopCause::scTimeout, 0, 0},
      {"the time-out's kill", Ended(0, 9, kSent, false, kByStop), Cause::kTimedOut, 0,
       TExitReason::erTimedOut, TStopCause::scTimeout, 0, 0},
      {"an exit after nothing but the time-out's kill", Ended(3, 0, kSent, false, false),
       Cause::kTimedOut, 3, TExitReason::erExited, TStopCause::scTimeout, 3, 3},
      {"an exit seen before the time-out sent anything", Ended(3, 0, false, false, false),
       Cause::kTimedOut, 3, TExitReason::erExited, TStopCause::scTimeout, 3, 3},
      // Terminate.
      {"an exit answering Terminate's request", Ended(3, 0, kSent, kAsked, false),
       Cause::kRequested, 3, TExitReason::erExited, TStopCause::scTerminate, 3, 3},
      {"Terminate's kill", Ended(0, 9, kSent, false, kByStop), Cause::kRequested, 0,
       TExitReason::erTerminated, TStopCause::scTerminate, 0, 0},
      {"Terminate after the end was seen", Ended(3, 0, false, false, false), Cause::kRequested, 3,
       TExitReason::erExited, TStopCause::scTerminate, 3, 3},
      // The destruction.
      {"the destruction's kill", Ended(0, 9, kSent, false, kByStop), Cause::kDestroyed, 0,
       TExitReason::erDestroyed, TStopCause::scDestroyed, 0, 0},
      {"an exit that came before the destruction's kill", Ended(3, 0, kSent, false, false),
       Cause::kDestroyed, 3, TExitReason::erExited, TStopCause::scDestroyed, 3, 3},
      // Windows: the termination gives the code it was given (0), and is the only stop.
      {"Windows: the time-out's termination", Ended(0, 0, kSent, false, kByStop), Cause::kTimedOut,
       0, TExitReason::erTimedOut, TStopCause::scTimeout, 0, 0},
      {"Windows: an exit code other than the termination's", Ended(3, 0, kSent, false, false),
       Cause::kTimedOut, 3, TExitReason::erExited, TStopCause::scTimeout, 3, 3},
      // A signal that nobody sent.
      {"a foreign SIGTERM", Ended(0, 15, false, false, false), Cause::kNone,
       static_cast<std::uint32_t>(-15), TExitReason::erSignaled, TStopCause::scNone, -15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TExitInfo exit = ExitInfoOf(c.detail, c.cause, false);
    EXPECT_EQ(exit.Reason, c.reason);
    EXPECT_EQ(exit.Stop, c.stop);
    EXPECT_EQ(exit.ExitStatus, c.status);
    EXPECT_EQ(exit.Signal, c.detail.signal);
    EXPECT_EQ(static_cast<std::int32_t>(ExitCodeOf(exit, c.child_code)), c.exit_code);
  }
}

TEST(ExitRecord, AFailedRunAndALostStatusKeepTheirOwnReasons) {
  const TExitInfo failed = ExitInfoOf(Ended(0, 9, true, false, true), Cause::kTimedOut, true);
  EXPECT_EQ(failed.Reason, TExitReason::erRunFailed);
  EXPECT_EQ(static_cast<std::int32_t>(ExitCodeOf(failed, 0)), RunFailedExitCode);
  os::ExitDetail lost;  // reaped elsewhere, nothing sent
  EXPECT_EQ(ExitInfoOf(lost, Cause::kNone, false).Reason, TExitReason::erUnknown);
  lost.stop_requested = lost.stop_asked = lost.ended_by_stop = true;  // after the time-out's stop
  EXPECT_EQ(ExitInfoOf(lost, Cause::kTimedOut, false).Reason, TExitReason::erTimedOut);
}

}  // namespace
}  // namespace spawnlink
