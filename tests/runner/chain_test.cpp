// One run feeding another: a component's standard output joined to another's standard input by a
// kernel pipe, each run with its own events and end.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/StartError.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;

// The receiver's one line, a CR that a Windows child's text mode adds dropped.
std::string CountLine(const RunRecorder& run) {
  if (run.out_sink.Count() != 1) return "(" + std::to_string(run.out_sink.Count()) + " lines)";
  std::string line = run.out_sink[0];
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// "BYTES LINES" of child-count's line.
std::string BytesAndLines(const RunRecorder& run) {
  const std::string line = CountLine(run);
  return line.substr(0, line.rfind(' '));
}

TEST(Chain, EveryLineOfTheFirstReachesTheSecondAndEachReportsItsOwnEnd) {
  RunRecorder count;
  count.link.SetLineFeedChar(TLFChar::LF);
  count.Use("child-count", {"3"});
  RunRecorder lines;
  lines.link.SetOutputTo(&count.link);
  lines.Use("child-script", {"flood:100000:5", "err:done\\r\\n", "exit:4"});
  EXPECT_EQ(lines.link.OutputTo(), &count.link);
  ASSERT_TRUE(count.link.Execute());
  // Its input is the other run's: the host has none to give.
  EXPECT_FALSE(count.link.SendLine("x"));
  EXPECT_FALSE(count.link.CloseInput());
  ASSERT_TRUE(lines.link.Execute());
  ASSERT_TRUE(count.RunUntil([&] { return count.exits > 0 && lines.exits > 0; }));
  EXPECT_EQ(BytesAndLines(count), "700000 100000");
  EXPECT_EQ(count.exit_code, 3);
  EXPECT_EQ(count.link.LastExit().Reason, TExitReason::erExited);
  // No line of the first passes through the host; its standard error stays its own.
  EXPECT_EQ(lines.events, (std::vector<std::string>{"execute", "err:done", "exit:4"}));
  EXPECT_EQ(lines.link.LastExit().Reason, TExitReason::erExited);
}

TEST(Chain, StoppingTheFirstEndsTheInputOfTheSecond) {
  RunRecorder count;
  count.link.SetLineFeedChar(TLFChar::LF);
  count.Use("child-count", {});
  RunRecorder lines;
  lines.link.SetOutputTo(&count.link);
  lines.Use("child-script", {"out:one\\ntwo\\n", "err:ready\\r\\n", "hang"});
  ASSERT_TRUE(count.link.Execute());
  ASSERT_TRUE(lines.link.Execute());
  ASSERT_TRUE(lines.RunUntil([&] { return lines.HasEvent("err:ready"); }));
  lines.link.Terminate();
  ASSERT_TRUE(count.RunUntil([&] { return count.exits > 0 && lines.exits > 0; }));
  EXPECT_EQ(lines.link.LastExit().Reason, TExitReason::erTerminated);
  // The second ends by itself at the end of its input, having read all that was written.
  EXPECT_EQ(count.link.LastExit().Reason, TExitReason::erExited);
  EXPECT_EQ(BytesAndLines(count), "8 2");
}

TEST(Chain, DestroyingTheSecondEndsTheFirstAtItsNextWrite) {
  auto count = std::make_unique<RunRecorder>();
  count->Use("child-count", {});
  RunRecorder lines;
  lines.link.SetOutputTo(&count->link);
  // Far more than it can write before the second goes.
  lines.Use("child-script", {"err:ready\\r\\n", "flood:100000000:10", "out:never"});
  ASSERT_TRUE(count->link.Execute());
  ASSERT_TRUE(lines.link.Execute());
  ASSERT_TRUE(lines.RunUntil([&] { return lines.HasEvent("err:ready"); }));
  count.reset();
  EXPECT_EQ(lines.link.OutputTo(), nullptr);
  ASSERT_TRUE(lines.RunUntilExit());
  // Its write fails: SIGPIPE ends it on POSIX; elsewhere it sees the failure and exits.
  const TExitInfo& end = lines.link.LastExit();
  EXPECT_TRUE(end.Reason == TExitReason::erSignaled || end.Reason == TExitReason::erExited)
      << static_cast<int>(end.Reason);
  EXPECT_NE(lines.exit_code, 0);
  // A later start has no run to feed.
  EXPECT_FALSE(lines.link.Execute());
  EXPECT_EQ(lines.link.LastError(), StartError::kNoRunToFeed);
}

TEST(Chain, AFeedingStartWithoutAReceiverWaitingForItFailsWithNoChild) {
  struct Case {
    const char* name;
    // What happens before the feeding run starts.
    void (*before)(RunRecorder& receiver, RunRecorder& sender);
  };
  const Case cases[] = {
      {"receiver never started", [](RunRecorder&, RunRecorder&) {}},
      {"receiver started before it was connected",
       [](RunRecorder& receiver, RunRecorder& sender) {
         sender.link.SetOutputTo(nullptr);
         ASSERT_TRUE(receiver.link.Execute());
         sender.link.SetOutputTo(&receiver.link);
       }},
      {"receiver already fed",
       [](RunRecorder& receiver, RunRecorder&) {
         ASSERT_TRUE(receiver.link.Execute());
         RunRecorder first;
         first.link.SetOutputTo(&receiver.link);
         first.Use("child-script", {"hang"});
         ASSERT_TRUE(first.link.Execute());
       }},
      {"receiver ended before it was fed",
       [](RunRecorder& receiver, RunRecorder&) {
         receiver.Use("child-script", {});
         ASSERT_TRUE(receiver.link.Execute());
         ASSERT_TRUE(receiver.RunUntilExit());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecorder receiver;
    receiver.Use("child-count", {});
    RunRecorder sender;
    sender.link.SetOutputTo(&receiver.link);
    sender.Use("child-script", {"out:x"});
    c.before(receiver, sender);
    EXPECT_FALSE(sender.link.Execute());
    EXPECT_EQ(sender.events, (std::vector<std::string>{"execute", "error:2"}));
    EXPECT_EQ(sender.link.LastError(), StartError::kNoRunToFeed);
    EXPECT_EQ(sender.link.dwProcessID(), 0u);
    receiver.link.Terminate();
    ASSERT_TRUE(receiver.RunUntil([&] { return !receiver.link.IsRunning(); }));
  }
}

TEST(Chain, AFeedingStartThatFailsEndsTheInputOfTheSecond) {
  RunRecorder count;
  count.link.SetLineFeedChar(TLFChar::LF);
  count.Use("child-count", {});
  RunRecorder sender;
  sender.link.SetOutputTo(&count.link);
  sender.Use("no-such-program-anywhere", {});
  ASSERT_TRUE(count.link.Execute());
  EXPECT_FALSE(sender.link.Execute());
  ASSERT_TRUE(count.RunUntilExit());
  EXPECT_EQ(BytesAndLines(count), "0 0");
}

}  // namespace
}  // namespace spawnlink
