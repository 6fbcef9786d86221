#pragma once
// TStopSchedule: when and how a run's child is stopped. A stop request (Terminate) or the run's
// time-out asks the child to stop when the run has a grace and kills it once the grace has
// passed, or kills it at once; a second request during a stop kills at once. The engine's thread
// applies the schedule at each cycle and waits no longer than its next deadline. The schedule
// reads no clock: each call is given the time it is made at (`Now`), as the loop read it.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "Process.h"

namespace spawnlink {

class TStopSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  // Why the child was stopped, if it was: the first cause is the one reported.
  enum class Cause : std::uint8_t { kNone, kRequested, kTimedOut, kDestroyed };

  // Counts the run's time-out (0: none) from `Start`. Grace and time-out are taken as at least 0
  // and at most a century.
  TStopSchedule(os::Process& Process, std::chrono::milliseconds Grace,
                std::chrono::milliseconds Timeout, Clock::time_point Start = Clock::now());

  // Any thread: a stop is requested; the engine's thread applies it at its next cycle. The
  // request is the run's cause from now on (unless an earlier one is), also when the child's end
  // is seen before the stop is applied.
  void Request() noexcept {
    Note(Cause::kRequested);
    ++FRequests;
  }
  // Any thread: `cause` is the run's cause unless an earlier one is (a kill sent past the
  // schedule: the component's destruction).
  void Note(Cause cause) noexcept {
    Cause none = Cause::kNone;
    FCause.compare_exchange_strong(none, cause);
  }
  // Any thread: why the child was stopped.
  Cause StopCause() const noexcept { return FCause.load(); }

  // The engine's thread: starts the stops that requests and the time-out call for, and kills once a
  // grace has passed, at `Now`. True when the time-out started a stop in this call.
  bool Apply(Clock::time_point Now);
  // The engine's thread: the child has been killed (or is to be no matter what).
  void KillNow();
  bool Killed() const noexcept { return FKilled; }
  // The engine's thread: how long a wait that starts at `Now` may last before a deadline needs it
  // (negative: none).
  std::chrono::milliseconds UntilNextDeadline(Clock::time_point Now) const;

 private:
  void Begin(Cause cause, Clock::time_point now);

  os::Process& FProcess;
  const std::chrono::milliseconds FGrace;
  const std::chrono::milliseconds FTimeout;  // 0: none
  const Clock::time_point FTimeoutAt;        // meaningful when FTimeout > 0
  std::atomic<unsigned> FRequests{0};
  std::atomic<Cause> FCause{Cause::kNone};
  // The engine's thread's own.
  unsigned FRequestsSeen = 0;
  bool FStopping = false;  // asked to stop, to be killed at FKillAt
  bool FKilled = false;
  Clock::time_point FKillAt;
};

}  // namespace spawnlink
