// Lines sent to the child's input.
#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;

TEST(Input, LinesArriveInOrderEndedByCrLfWhateverTheSeparator) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.Use("child-script", {"out:ready\\n", "echo", "out:done\\n"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // Queued in the same turn of the loop: both arrive, each with CR LF.
  ASSERT_TRUE(run.link.SendLine("x"));
  ASSERT_TRUE(run.link.SendLine("y"));
  ASSERT_TRUE(run.link.SendLine(""));
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[\\r]\r"); }));
  EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "out:ready", "out:[x\\r]\r",
                                                  "out:[y\\r]\r", "out:[\\r]\r"}));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Input, AChildThatNeverReadsDoesNotBlockTheHost) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // Far more than any pipe holds; each call only queues.
  const std::string line(64 * 1024, 'i');
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(run.link.SendLine(line));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Input, AChildThatClosedItsInputLosesLinesButNotTheHost) {
  RunRecorder run;
  run.Use("child-script", {"close-in", "out:closed\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:closed"); }));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(run.link.SendLine("into the void"));
  run.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(run.link.IsRunning());
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Input, QueuedInputIsBoundedAndFreedWithTheRun) {
  RunRecorder run;
  EXPECT_EQ(run.link.InputQueueLimit(), std::size_t{64} << 20);
  run.link.SetInputQueueLimit(std::size_t{1} << 20);
  run.Use("child-script", {"out:ready\\r\\n", "hang"});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
    // Each line costs a quarter of the limit with its CR LF; the child's input pipe takes far
    // less than one line, so the fifth cannot fit.
    const std::string line((std::size_t{256} << 10) - 2, 'q');
    int accepted = 0;
    for (int i = 0; i < 8; ++i) accepted += run.link.SendLine(line);
    EXPECT_EQ(accepted, 4);
    EXPECT_FALSE(run.link.SendLine(std::string(std::size_t{2} << 20, 'q')));
    run.link.Terminate();
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == round + 1; }));
    run.events.clear();
  }
}

}  // namespace
}  // namespace spawnlink
