// Many runs at once in one host, all on the same engine: bursts, stops, time-outs, failed starts
// and destruction inside events, mixed. Every run gets every line and every event once, in its
// own order, and nothing of the others.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessThread.h"
#include "Pump.h"
#include "RunRecorder.h"
#include "ThreadCensus.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::RunRecorder;
using Events = std::vector<std::string>;

#ifdef _WIN32
// Under Wine a start takes a tenth of a second or more, and when a few dozen children start at
// once, one may take longer than 300 ms to write its first line: the time-out comes later there,
// so that it still follows that line.
constexpr int kRuns = 30;
constexpr std::chrono::milliseconds kRunTimeOut(3000);
#else
constexpr int kRuns = 100;
constexpr std::chrono::milliseconds kRunTimeOut(300);
#endif
constexpr int kBurstLines = 300;

enum class Kind { kBurst, kTerminate, kTimeOut, kFailedStart, kDestroyed, kCount };

TEST(ManyRuns, EveryRunGetsEveryLineAndEveryEventOnceWhateverTheOthersDo) {
  std::vector<std::unique_ptr<RunRecorder>> runs;
  std::vector<bool> destroyed(kRuns, false);
  std::vector<bool> started(kRuns, false);
  for (int i = 0; i < kRuns; ++i) {
    auto run = std::make_unique<RunRecorder>();
    RunRecorder& r = *run;
    switch (static_cast<Kind>(i % static_cast<int>(Kind::kCount))) {
      case Kind::kBurst:
        r.Use("child-script",
              {"burst:" + std::to_string(kBurstLines) + ":40", "exit:" + std::to_string(i % 7)});
        break;
      case Kind::kTerminate:
        r.Use("child-script", {"out:up\\r\\n", "hang"});
        r.link.SetOnGetStdOut([&r](std::uint32_t, const String& line) {
          r.events.push_back("out:" + line);
          r.link.Terminate();
        });
        break;
      case Kind::kTimeOut:
        r.Use("child-script", {"out:up\\r\\n", "hang"});
        r.link.SetTimeout(kRunTimeOut);
        break;
      case Kind::kFailedStart:
        r.Use("spawnlink-no-such-program", {});
        break;
      case Kind::kDestroyed:
        r.Use("child-script", {"out:up\\r\\n", "hang"});
        // The component goes inside its own event: nothing more may reach the recorder.
        r.link.SetOnGetStdOut([&runs, &destroyed, i](std::uint32_t, const String&) {
          destroyed[i] = true;
          runs[static_cast<std::size_t>(i)].reset();
        });
        break;
      case Kind::kCount:
        break;
    }
    runs.push_back(std::move(run));
  }
  for (int i = 0; i < kRuns; ++i) started[i] = runs[static_cast<std::size_t>(i)]->link.Execute();

  const auto all_done = [&] {
    for (int i = 0; i < kRuns; ++i) {
      const auto& run = runs[static_cast<std::size_t>(i)];
      if (!run) continue;
      if (started[i] && run->exits == 0) return false;
    }
    return true;
  };
  ASSERT_TRUE(testing::PumpUntil(all_done, 120s));

  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const auto& run = runs[static_cast<std::size_t>(i)];
    switch (static_cast<Kind>(i % static_cast<int>(Kind::kCount))) {
      case Kind::kBurst: {
        ASSERT_TRUE(started[i]);
        ASSERT_EQ(run->events.size(), static_cast<std::size_t>(kBurstLines + 2));
        EXPECT_EQ(run->events.front(), "execute");
        for (int line = 1; line <= kBurstLines; ++line) {
          EXPECT_EQ(run->events[static_cast<std::size_t>(line)], "out:" + std::string(40, 'x'));
        }
        EXPECT_EQ(run->events.back(), "exit:" + std::to_string(i % 7));
        EXPECT_FALSE(run->off_main_thread);
        EXPECT_FALSE(run->sink_after_event);
        break;
      }
      case Kind::kTerminate:
        EXPECT_EQ(run->events, (Events{"execute", "out:up", "terminate", "exit:0"}));
        EXPECT_EQ(run->link.LastExit().Reason, TExitReason::erTerminated);
        break;
      case Kind::kTimeOut:
        EXPECT_EQ(run->events, (Events{"execute", "out:up", "terminate", "exit:0"}));
        EXPECT_EQ(run->link.LastExit().Reason, TExitReason::erTimedOut);
        break;
      case Kind::kFailedStart:
        EXPECT_FALSE(started[i]);
        EXPECT_EQ(run->events, (Events{"execute", "error:2"}));
        break;
      case Kind::kDestroyed:
        EXPECT_TRUE(destroyed[i]);
        EXPECT_EQ(run, nullptr);
        break;
      case Kind::kCount:
        break;
    }
  }
  runs.clear();
  // The runs of destroyed components release themselves once their children have ended.
  EXPECT_TRUE(testing::PumpUntil([] { return TProcessThread::Count() == 0; }, 30s));
}

// More children at once than one wait of the system can watch (64 handles on Windows), all alive
// together: one engine thread serves them all, nothing costs a thread per run, and each run gets
// its line, the answer to its input and its exit once.
TEST(ManyRuns, TwoHundredChildrenAtOnceShareOneEngineThread) {
  constexpr int kAtOnce = 200;
  const std::size_t threads_before = testing::ThreadCount();
  std::vector<std::unique_ptr<RunRecorder>> runs;
  for (int i = 0; i < kAtOnce; ++i) {
    auto run = std::make_unique<RunRecorder>();
    run->Use("child-script", {"out:up\\r\\n", "echo", "exit:" + std::to_string(i % 7)});
    runs.push_back(std::move(run));
  }
  for (auto& run : runs) ASSERT_TRUE(run->link.Execute());
  const auto all = [&](const auto& done) {
    return [&] {
      for (const auto& run : runs) {
        if (!done(*run)) return false;
      }
      return true;
    };
  };
  // Every child is up and waits for its input: all of them run now.
  ASSERT_TRUE(testing::PumpUntil(all([](RunRecorder& r) { return r.HasEvent("out:up"); }), 240s));
  EXPECT_EQ(testing::ThreadsNamed("spawnlink-io"), 1u);
  const std::size_t threads_during = testing::ThreadCount();
  EXPECT_LT(threads_during, threads_before + kAtOnce / 10)
      << threads_before << " threads before the runs, " << threads_during << " during them";
  for (auto& run : runs) {
    ASSERT_TRUE(run->link.SendLine("go"));
    ASSERT_TRUE(run->link.CloseInput());
  }
  ASSERT_TRUE(testing::PumpUntil(all([](RunRecorder& r) { return r.exits > 0; }), 240s));
  for (int i = 0; i < kAtOnce; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(runs[static_cast<std::size_t>(i)]->events,
              (Events{"execute", "out:up", "out:[go\\r]", "exit:" + std::to_string(i % 7)}));
  }
}

}  // namespace
}  // namespace spawnlink
