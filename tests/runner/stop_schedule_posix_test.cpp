// The stop schedule from a table of cases, each a list of steps at times given to the schedule
// (no clock is read, nothing sleeps). A child that hangs stands for the run's child; whether the
// schedule asked it to stop or killed it shows in Killed and the deadline it asks for.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>

#include "BinFolder.h"
#include "Process.h"
#include "StopSchedule.h"

namespace spawnlink {
namespace {

using std::chrono::milliseconds;
using Cause = TStopSchedule::Cause;

struct Step {
  int at;          // ms after the start
  int requests;    // Request calls just before this Apply
  bool timed_out;  // what Apply returns: the time-out started a stop now
  Cause cause;
  bool killed;
  int until;  // UntilNextDeadline at `at` (-1: none)
};

struct Case {
  const char* name;
  int grace;
  int timeout;
  std::vector<Step> steps;
};

const Case kCases[] = {
    {"no time-out, no request: nothing ever",
     0,
     0,
     {{0, 0, false, Cause::kNone, false, -1}, {100000, 0, false, Cause::kNone, false, -1}}},
    {"a time-out without grace kills at its time, once",
     0,
     300,
     {{0, 0, false, Cause::kNone, false, 300},
      {299, 0, false, Cause::kNone, false, 1},
      {300, 0, true, Cause::kTimedOut, true, -1},
      {400, 0, false, Cause::kTimedOut, true, -1}}},
    {"a time-out with grace asks, then kills once the grace has passed",
     100,
     300,
     {{300, 0, true, Cause::kTimedOut, false, 100},
      {399, 0, false, Cause::kTimedOut, false, 1},
      {400, 0, false, Cause::kTimedOut, true, -1}}},
    {"a late first look still starts the stop, its grace counted from then",
     100,
     300,
     {{1000, 0, true, Cause::kTimedOut, false, 100}, {1100, 0, false, Cause::kTimedOut, true, -1}}},
    {"a request asks with grace; the time-out after it changes nothing",
     100,
     300,
     {{50, 1, false, Cause::kRequested, false, 100},
      {150, 0, false, Cause::kRequested, true, -1},
      {300, 0, false, Cause::kRequested, true, -1}}},
    {"a request without grace kills at once", 0, 0, {{10, 1, false, Cause::kRequested, true, -1}}},
    {"a second request during the grace kills at once",
     1000,
     0,
     {{10, 1, false, Cause::kRequested, false, 1000}, {20, 1, false, Cause::kRequested, true, -1}}},
    {"two requests at once kill at once", 1000, 0, {{10, 2, false, Cause::kRequested, true, -1}}},
    {"a request during the time-out's grace kills, the cause stays the time-out",
     1000,
     100,
     {{100, 0, true, Cause::kTimedOut, false, 1000}, {150, 1, false, Cause::kTimedOut, true, -1}}},
    {"a negative time-out and grace are none",
     -5,
     -5,
     {{100000, 0, false, Cause::kNone, false, -1},
      {100001, 1, false, Cause::kRequested, true, -1}}},
};

TEST(StopSchedule, FollowsItsTableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<os::Process> process;
    os::StartInfo info;
    const std::string line = QuoteArgument(testing::BinPath("child-script")) + " hang";
    info.command_line = line;
    ASSERT_FALSE(os::Process::Start(info, process));
    const TStopSchedule::Clock::time_point start{};
    TStopSchedule stops(*process, milliseconds(c.grace), milliseconds(c.timeout), start);
    for (const Step& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at) + " ms");
      const auto now = start + milliseconds(step.at);
      for (int i = 0; i < step.requests; ++i) stops.Request();
      EXPECT_EQ(stops.Apply(now), step.timed_out);
      EXPECT_EQ(stops.StopCause(), step.cause);
      EXPECT_EQ(stops.Killed(), step.killed);
      EXPECT_EQ(stops.UntilNextDeadline(now).count(), step.until);
    }
    // Whatever the case did, a kill now leaves no child behind.
    process->Kill(0);
    EXPECT_EQ(process->Wait(milliseconds(-1)), os::WaitResult::Ended);
  }
}

}  // namespace
}  // namespace spawnlink
