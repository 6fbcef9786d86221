// Stops with a grace on POSIX, where the child is asked with SIGTERM first: a child that answers
// it, one that ignores it, and a second stop during the grace; and ends by signal.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::RunRecorder;
using Events = std::vector<std::string>;

// Starts child-term in `mode` with a grace and returns once it has set up its SIGTERM handling.
void StartReady(RunRecorder& run, const char* mode, std::chrono::milliseconds grace) {
  run.Use("child-term", {mode});
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetTerminateGrace(grace);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
}

// A child that answers Terminate's request by exiting has ended by itself: its own status is
// its exit code, as the system reports it, and LastExit tells that a stop was asked for.
TEST(StopPosix, AChildThatAnswersTheRequestEndsByItselfAndItsLastLineArrives) {
  RunRecorder run;
  StartReady(run, "trap", 60s);
  run.link.Terminate();
  // Well within the grace: it ended on the request, not by the kill at its end.
  ASSERT_TRUE(run.RunUntilExit(20s));
  EXPECT_EQ(run.events, (Events{"execute", "out:ready", "terminate", "out:last words", "exit:3"}));
  const TExitInfo& exit = run.link.LastExit();
  EXPECT_EQ(exit.Reason, TExitReason::erExited);
  EXPECT_EQ(exit.Stop, TStopCause::scTerminate);
  EXPECT_EQ(exit.ExitStatus, 3);
  EXPECT_EQ(exit.Signal, 0);
}

TEST(StopPosix, AChildThatIgnoresTheRequestIsKilledWhenTheGraceHasPassed) {
  RunRecorder run;
  StartReady(run, "ignore", 300ms);
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erTerminated);
  EXPECT_EQ(run.link.LastExit().Signal, SIGKILL);
}

TEST(StopPosix, ASecondTerminateDuringTheGraceKillsAtOnce) {
  RunRecorder run;
  StartReady(run, "ignore", std::chrono::hours(1));
  run.link.Terminate();
  // The child is asked and ignores it; it would run for the hour's grace.
  EXPECT_FALSE(run.RunUntil([&] { return run.exits > 0; }, 300ms));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.link.LastExit().Signal, SIGKILL);
  EXPECT_EQ(run.events, (Events{"execute", "out:ready", "terminate", "exit:0"}));
}

// The time-out asks with the grace too, and the run has timed out whatever the child answers:
// by exiting (its status kept), or by the request's signal.
TEST(StopPosix, ATimeOutAsksWithTheGraceAndTheAnsweredRunStillTimedOut) {
  struct Case {
    const char* mode;
    Events events;
    std::int32_t status;
    int signal;
  };
  const Case cases[] = {
      {"trap", {"execute", "out:ready", "terminate", "out:last words", "exit:0"}, 3, 0},
      {"default", {"execute", "out:ready", "terminate", "exit:0"}, 0, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    RunRecorder run;
    run.link.SetTimeout(300ms);
    StartReady(run, c.mode, 60s);
    ASSERT_TRUE(run.RunUntilExit(20s));  // well within the grace
    EXPECT_EQ(run.events, c.events);
    const TExitInfo& exit = run.link.LastExit();
    EXPECT_EQ(exit.Reason, TExitReason::erTimedOut);
    EXPECT_EQ(exit.Stop, TStopCause::scTimeout);
    EXPECT_EQ(exit.ExitStatus, c.status);
    EXPECT_EQ(exit.Signal, c.signal);
  }
}

// Whether the child `pid` of this process has ended: a zombie (it is not reaped here), or gone.
bool HasEnded(std::uint32_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
    return info.si_pid != 0;
  }
  return errno == ECHILD;  // already reaped
}

// A time-out does not wait for the main thread: while a handler holds it (and the worker has
// the next batch waiting for it), the child is still stopped at its time. The handler looks for
// that end for up to 20 s, far longer than the time-out.
TEST(StopPosix, ATimeOutActsWhileAHandlerHoldsTheMainThread) {
  RunRecorder run;
  run.Use("child-script", {"out:first\\r\\n", "sleep:50", "out:second\\r\\n", "hang"});
  run.link.SetTimeout(300ms);
  bool ended_in_handler = false;
  run.link.SetOnGetStdOut([&](std::uint32_t pid, const String& text) {
    if (text != "first") return;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!ended_in_handler && std::chrono::steady_clock::now() < until) {
      ended_in_handler = HasEnded(pid);
      std::this_thread::sleep_for(5ms);
    }
  });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit(60s));
  EXPECT_TRUE(ended_in_handler);
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erTimedOut);
}

// Runs share the engine, but not their waits: while one run's handler holds the main thread,
// another run's time-out still ends that run's child at its time.
TEST(StopPosix, AHandlerThatHoldsTheMainThreadDoesNotDelayAnotherRunsTimeOut) {
  RunRecorder timed;
  timed.Use("child-script", {"hang"});
  timed.link.SetTimeout(300ms);
  RunRecorder holding;
  holding.Use("child-script", {"out:first\\r\\n", "hang"});
  bool ended_in_handler = false;
  holding.link.SetOnGetStdOut([&](std::uint32_t, const String&) {
    const std::uint32_t pid = timed.link.dwProcessID();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!ended_in_handler && std::chrono::steady_clock::now() < until) {
      ended_in_handler = HasEnded(pid);
      std::this_thread::sleep_for(5ms);
    }
    holding.link.Terminate();
  });
  ASSERT_TRUE(timed.link.Execute());
  ASSERT_TRUE(holding.link.Execute());
  ASSERT_TRUE(holding.RunUntilExit(60s));
  ASSERT_TRUE(timed.RunUntilExit(60s));
  EXPECT_TRUE(ended_in_handler);
  EXPECT_EQ(timed.link.LastExit().Reason, TExitReason::erTimedOut);
}

TEST(StopPosix, ASignalNotSentByTheComponentIsReportedAsSuch) {
  struct Case {
    int signal;
    TExitReason reason;
  };
  for (const Case c :
       {Case{SIGTERM, TExitReason::erSignaled}, Case{SIGINT, TExitReason::erSignaled},
        Case{SIGABRT, TExitReason::erCrashed}}) {
    SCOPED_TRACE(c.signal);
    RunRecorder run;
    run.Use("child-raise", {std::to_string(c.signal)});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.exit_code, -c.signal);
    const TExitInfo& exit = run.link.LastExit();
    EXPECT_EQ(exit.Reason, c.reason);
    EXPECT_EQ(exit.Signal, c.signal);
    EXPECT_EQ(exit.ExitStatus, 0);
    EXPECT_EQ(exit.RawStatus & 0x7f, static_cast<unsigned>(c.signal));
    EXPECT_EQ((exit.RawStatus & 0x80) != 0, exit.CoreDumped);
  }
}

}  // namespace
}  // namespace spawnlink
