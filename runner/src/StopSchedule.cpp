/*
 * Decides at each call of Apply whether to ask the child to stop, kill it, or keep waiting. Apply
 * checks, in order, for new requests (by comparing the request counter with the count it has
 * already seen), for a grace that has run out, and for a due time-out. Begin records the cause and
 * then either asks the child to stop with a kill deadline or kills it. Once KillNow has run, Apply
 * does nothing more and UntilNextDeadline reports no deadline.
 */
#include "StopSchedule.h"

#include <algorithm>

namespace spawnlink {
namespace {

// Not negative, and short enough (a century) that a deadline computed from it cannot overflow
// the clock.
std::chrono::milliseconds Bounded(std::chrono::milliseconds value) {
  // 24 * 365 * 100 hours, that is 876,000 hours.
  constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365 * 100);
  return std::clamp(value, std::chrono::milliseconds(0), kLongest);
}

}  // namespace

TStopSchedule::TStopSchedule(os::Process& Process, std::chrono::milliseconds Grace,
                             std::chrono::milliseconds Timeout, Clock::time_point Start)
    : FProcess(Process),
      FGrace(Bounded(Grace)),
      FTimeout(Bounded(Timeout)),
      FTimeoutAt(Start + FTimeout) {}

bool TStopSchedule::Apply(Clock::time_point Now) {
  if (FKilled) return false;
  const unsigned requests = FRequests.load();
  if (requests != FRequestsSeen) {
    // A request while a stop is under way (or two at once) does not wait for the grace.
    const bool again = FStopping || requests - FRequestsSeen > 1;
    FRequestsSeen = requests;
    Begin(Cause::kRequested, Now);
    if (again) KillNow();
    return false;
  }
  if (FStopping) {
    if (Now >= FKillAt) KillNow();
    return false;
  }
  // Any cause already noted, a request included, keeps the time-out from starting a stop of its
  // own.
  if (FTimeout.count() > 0 && Now >= FTimeoutAt && FCause.load() == Cause::kNone) {
    Begin(Cause::kTimedOut, Now);
    return true;
  }
  return false;
}

void TStopSchedule::Begin(Cause cause, Clock::time_point now) {
  Note(cause);
  if (FStopping) return;
  // With no grace, or when the child cannot be asked to stop, the child is killed at once.
  if (FGrace.count() > 0 && FProcess.AskToStop(0)) {
    FStopping = true;
    FKillAt = now + FGrace;
    return;
  }
  KillNow();
}

void TStopSchedule::KillNow() {
  FProcess.Kill(0);
  FStopping = false;
  FKilled = true;
}

std::chrono::milliseconds TStopSchedule::UntilNextDeadline(Clock::time_point Now) const {
  if (FKilled) return std::chrono::milliseconds(-1);
  Clock::time_point next = Clock::time_point::max();
  if (FStopping) {
    next = FKillAt;
  } else if (FTimeout.count() > 0 && FCause.load() == Cause::kNone) {
    next = FTimeoutAt;
  }
  if (next == Clock::time_point::max()) return std::chrono::milliseconds(-1);
  // Rounded up so that a wait never ends before the deadline: 0.3 ms left gives 1 ms, and a
  // deadline already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Now);
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace spawnlink
