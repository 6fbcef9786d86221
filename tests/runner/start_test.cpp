// Starting a run: a missing program, Execute during a run or from OnExit, and what the
// operations do while idle.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(Start, MissingProgramReportsCreateProcess) {
  RunRecorder run;
  run.link.SetCommandLine("no-such-program-anywhere");
  // The failed start fires OnExecute and then an error event carrying 2, and Execute returns
  // false.
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
  EXPECT_FALSE(run.link.IsRunning());
  // Nothing further arrives later.
  run.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(run.events.size(), 2u);
}

TEST(Start, ExecuteDuringARunFiresOnExecuteAndLeavesTheRunAlone) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "echo"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  const std::uint32_t pid = run.link.dwProcessID();
  // A second Execute returns false and fires OnExecute again, but the child's id is unchanged.
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events, (Events{"execute", "out:ready", "execute"}));
  EXPECT_EQ(run.link.dwProcessID(), pid);
  // The first child still answers.
  ASSERT_TRUE(run.link.SendLine("still"));
  // The echoed text keeps a CR, which the recorder writes as \r. SendLine's line end reached the
  // child, and only its LF split the line.
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[still\\r]"); }));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Start, IdleOperationsDoNothing) {
  RunRecorder run;
  // While idle, SendLine returns false and Terminate records no event.
  EXPECT_FALSE(run.link.SendLine("x"));
  run.link.Terminate();
  EXPECT_TRUE(run.events.empty());
}

TEST(Start, ANewRunCanStartFromOnExit) {
  RunRecorder run;
  run.Use("child-script", {"out:one\\r\\n", "exit:1"});
  bool restarted = false;
  // `director` is the link itself. Inside OnExit it is no longer running, so Execute can start a
  // second child. The `restarted` flag stops that second exit from starting a third one.
  run.link.SetOnExit([&](TSpawnlink& director, std::int32_t code) {
    run.events.push_back("exit:" + std::to_string(code));
    ++run.exits;
    if (restarted) return;
    restarted = true;
    EXPECT_FALSE(director.IsRunning());
    director.SetOption(testing::Child("child-script", {"out:two\\r\\n", "exit:2"}).option);
    EXPECT_TRUE(director.Execute());
  });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
  // The second run's events follow the first run's exit, in the same order.
  EXPECT_EQ(run.events, (Events{"execute", "out:one", "exit:1", "execute", "out:two", "exit:2"}));
}

}  // namespace
}  // namespace spawnlink
