// How runs end: Terminate, the exit details for each kind of end, the time-out and a stop with a
// grace.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::RunRecorder;
using Events = std::vector<std::string>;

int TerminateEvents(const RunRecorder& run) {
  int count = 0;
  for (const std::string& event : run.events) count += event == "terminate";
  return count;
}

TEST(Stop, TerminateFiresFirstThenExitWithCodeZero) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  run.link.Terminate();
  EXPECT_EQ(run.events.back(), "terminate");  // at once, before the child has ended
  EXPECT_TRUE(run.link.IsRunning());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:ready", "terminate", "exit:0"}));
}

TEST(Stop, AStopRightAfterTheStartKeepsWhatTheChildWrote) {
  // A child that writes two lines and ends by itself with 7. Stopped at once, it either ended
  // first (then both lines must arrive) or was killed (exit code 0, and what it wrote arrives).
  RunRecorder run;
  run.Use("child-script", {"out:a\\r\\nb\\r\\n", "exit:7"});
  for (int i = 1; i <= 60; ++i) {
    SCOPED_TRACE(i);
    const std::size_t before = run.out_sink.Count();
    ASSERT_TRUE(run.link.Execute());
    run.link.Terminate();
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == i; }));
    const std::size_t lines = run.out_sink.Count() - before;
    if (run.exit_code == 7) {
      ASSERT_EQ(lines, 2u);
    } else {
      ASSERT_EQ(run.exit_code, 0);
      ASSERT_LE(lines, 2u);
    }
  }
}

TEST(Stop, LastExitTellsHowEachRunEnded) {
  struct Case {
    const char* name;
    void (*use)(RunRecorder&);
    bool terminate;  // Terminate once the child has started
    TExitReason reason;
    std::int32_t status;
    std::int32_t exit_code;  // what OnExit reports
    TStopCause stop;
  };
  const Case cases[] = {
      {"exit 0", [](RunRecorder& r) { r.Use("child-script", {}); }, false, TExitReason::erExited, 0,
       0, TStopCause::scNone},
      {"exit 7", [](RunRecorder& r) { r.Use("child-script", {"exit:7"}); }, false,
       TExitReason::erExited, 7, 7, TStopCause::scNone},
      {"terminated",
       [](RunRecorder& r) {
         r.Use("child-script", {"out:up\\r\\n", "hang"});
       },
       true, TExitReason::erTerminated, 0, 0, TStopCause::scTerminate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecorder run;
    c.use(run);
    EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erNone);
    ASSERT_TRUE(run.link.Execute());
    if (c.terminate) {
      ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:up"); }));
      run.link.Terminate();
    }
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.exit_code, c.exit_code);
    const TExitInfo& exit = run.link.LastExit();
    EXPECT_EQ(exit.Reason, c.reason);
    EXPECT_EQ(exit.Stop, c.stop);
    if (c.reason == TExitReason::erExited) {
      EXPECT_EQ(exit.ExitStatus, c.status);
      EXPECT_EQ(exit.Signal, 0);
    }
  }
}

TEST(Stop, ACrashIsToldApartFromAnExit) {
  RunRecorder run;
  run.Use("child-script", {"crash"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  const TExitInfo& exit = run.link.LastExit();
  EXPECT_EQ(exit.Reason, TExitReason::erCrashed);
#ifdef _WIN32
  EXPECT_EQ(exit.RawStatus, 0xC0000005u);
#else
  EXPECT_EQ(exit.Signal, 11);  // SIGSEGV
  EXPECT_EQ(exit.RawStatus & 0x7f, 11u);
#endif
}

TEST(Stop, ANewRunForgetsTheLastExit) {
  RunRecorder run;
  run.Use("child-script", {"exit:5"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  ASSERT_EQ(run.link.LastExit().ExitStatus, 5);
  run.link.SetCommandLine("no-such-program-anywhere");
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erNone);
}

TEST(Stop, ATimeOutStopsTheRunAsTerminateDoes) {
#ifdef _WIN32
  // Under Wine a child on a loaded machine may take longer than 200 ms to write its first line:
  // the time-out comes later there, so that it still follows that line.
  constexpr auto kTimeOut = 3s;
#else
  constexpr auto kTimeOut = 200ms;
#endif
  RunRecorder run;
  run.Use("child-script", {"out:up\\r\\n", "hang"});
  run.link.SetTimeout(kTimeOut);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:up", "terminate", "exit:0"}));
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erTimedOut);
  EXPECT_EQ(run.link.LastExit().Stop, TStopCause::scTimeout);
}

TEST(Stop, ARunThatEndsInTimeIsNotStopped) {
  RunRecorder run;
  run.Use("child-script", {"exit:4"});
  run.link.SetTimeout(60s);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(TerminateEvents(run), 0);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erExited);
}

// A child that exits by itself just as its time-out comes: whichever wins, OnExit's code, the
// reason and the status agree. Its large heap keeps its exit under way for a while, and the
// time-outs are spread around the moment it exits, so some of them meet an exit already begun.
// With a grace (POSIX) a stop that reaches it first is a request, which its exit may seem to
// answer: the run timed out all the same, the child's status kept.
TEST(Stop, AnExitThatMeetsTheTimeOutIsReportedAsEitherButNeverAsBoth) {
#ifdef _WIN32
  const std::chrono::milliseconds graces[] = {0ms};  // a stop there is immediate
#else
  const std::chrono::milliseconds graces[] = {0ms, 60'000ms};
#endif
  for (const std::chrono::milliseconds grace : graces) {
    SCOPED_TRACE("grace " + std::to_string(grace.count()));
    RunRecorder run;
    run.Use("child-script", {"heap:32", "exit:3"});
    run.link.SetTerminateGrace(grace);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    const auto natural =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
    ASSERT_EQ(run.exit_code, 3);
    int exited = 0;
    int timed_out = 0;
    for (int i = 0; i < 50; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      // From 60 % of the natural run time to all of it, in steps.
      run.link.SetTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(
          natural * 6 / 10 + natural * i / 125 + 1ms));
      const int exits = run.exits;
      ASSERT_TRUE(run.link.Execute());
      ASSERT_TRUE(run.RunUntil([&] { return run.exits > exits; }));
      const TExitInfo& exit = run.link.LastExit();
      if (exit.Reason == TExitReason::erExited) {
        ++exited;
        EXPECT_EQ(run.exit_code, 3);
        EXPECT_EQ(exit.ExitStatus, 3);
        EXPECT_EQ(exit.Signal, 0);
      } else {
        ++timed_out;
        EXPECT_EQ(exit.Reason, TExitReason::erTimedOut);
        EXPECT_EQ(exit.Stop, TStopCause::scTimeout);
        EXPECT_EQ(run.exit_code, 0);
        // Killed, or (with a grace) its exit came after the request.
        EXPECT_TRUE(exit.ExitStatus == 0 || (grace > 0ms && exit.ExitStatus == 3 && !exit.Signal))
            << exit.ExitStatus << " " << exit.Signal;
      }
    }
    RecordProperty(grace > 0ms ? "grace_exited" : "exited", exited);
    RecordProperty(grace > 0ms ? "grace_timed_out" : "timed_out", timed_out);
  }
}

TEST(Stop, ATerminateDuringATimedOutStopFiresOnTerminateOnce) {
  RunRecorder run;
  run.Use("child-script", {"hang"});
  run.link.SetTimeout(100ms);
  run.link.SetTerminateGrace(100ms);
  run.link.SetOnTerminate([&](TSpawnlink& link) {
    run.events.push_back("terminate");
    link.Terminate();  // the stop is under way: this one ends the grace at once
  });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(TerminateEvents(run), 1);
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erTimedOut);
}

TEST(Stop, WithAGraceAChildThatEndsOnTheRequestIsDeliveredToItsEnd) {
  // A child that ends as soon as it is asked to (at once on Windows, which has no such request).
  RunRecorder run;
  run.Use("child-script", {"out:up\\r\\n", "hang"});
  run.link.SetTerminateGrace(60s);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:up"); }));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:up", "terminate", "exit:0"}));
  EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erTerminated);
}

}  // namespace
}  // namespace spawnlink
