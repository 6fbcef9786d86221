// When lines reach the host: a silent child wakes nobody, a slow handler gets the host's loop
// back between slices of a batch, and a line after a silence arrives at once.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/MainThread.h>

#include "ChildWait.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(Delivery, ASilentChildWakesNobody) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "sleep:3000", "out:done\\r\\n"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // The worker may still be finishing the cycle that brought the line; then nothing happens
  // until the child writes again, after the 2 s counted here.
  ASSERT_FALSE(run.RunUntil([] { return false; }, std::chrono::milliseconds(200)));
  const std::uint64_t before = os::ChildWaitRounds();
  ASSERT_FALSE(run.RunUntil([] { return false; }, std::chrono::seconds(2)));
  const std::uint64_t wakes = os::ChildWaitRounds() - before;
  EXPECT_LE(wakes, 1u) << "the worker woke " << wakes << " times in 2 s of silence";
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_TRUE(run.HasEvent("out:done"));
}

// A host whose line handler is slow still gets its loop back often: a large batch is delivered
// in slices of about 10 ms of handlers, each its own call on the main thread, in order.
TEST(Delivery, ASlowHandlerGetsTheHostsLoopBackBetweenSlicesOfABatch) {
  RunRecorder run;
  run.Use("child-script", {"burst:1500:40"});
  int lines = 0;
  int in_this_call = 0;
  int most_in_one_call = 0;
  bool in_order = true;
  run.link.SetOnGetStdOut([&](std::uint32_t, const String& text) {
    in_order = in_order && text == std::string(40, 'x');
    ++lines;
    ++in_this_call;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(run.link.Execute());
  // Each CheckSynchronize call is one turn of the host's loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.exits == 0 && std::chrono::steady_clock::now() < until) {
    in_this_call = 0;
    CheckSynchronize(std::chrono::milliseconds(100));
    most_in_one_call = std::max(most_in_one_call, in_this_call);
  }
  ASSERT_EQ(run.exits, 1);
  EXPECT_EQ(lines, 1500);
  EXPECT_TRUE(in_order);
  // One batch holds some thousands of these lines; a slice, a few tens (more on a busy machine).
  EXPECT_LT(most_in_one_call, 300);
}

TEST(Delivery, ALineAfterASecondOfSilenceArrivesAtOnce) {
  // Each line holds the steady clock's time just before the child wrote it; its delay is the
  // time in its event minus that.
  RunRecorder run;
  std::vector<std::chrono::nanoseconds> delays;
  run.link.SetOnGetStdOut([&](std::uint32_t, const String& text) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    delays.push_back(now - std::chrono::nanoseconds(std::stoll(text)));
  });
  run.Use("child-script", {"sleep:1000", "stamp", "sleep:1000", "stamp", "sleep:1000", "stamp"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  ASSERT_EQ(delays.size(), 3u);
  std::sort(delays.begin(), delays.end());
  // Unloaded it is well under a millisecond (under Wine too); the bound leaves room for a
  // machine busy with other builds. A worker that looked only every 16 ms after a silence would
  // make the middle one about 8 ms more; ASilentChildWakesNobody is the exact check of that.
  EXPECT_LT(delays[1], std::chrono::milliseconds(8))
      << "delays " << delays[0].count() << " " << delays[1].count() << " " << delays[2].count()
      << " ns";
}

}  // namespace
}  // namespace spawnlink
