// Each run works on a copy of its settings: what changes during a run applies to the next one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(NextRun, SettingsChangedDuringARunApplyToTheNextOne) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "echo"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // The running child keeps its echo script; only the next Execute picks up this one.
  run.Use("child-script", {"out:second\\r\\n"});
  ASSERT_TRUE(run.link.SendLine("first"));
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[first\\r]"); }));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  ASSERT_TRUE(run.link.Execute());
  // The recorder counts exits over both runs, so two means the second child has ended too.
  ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
  EXPECT_TRUE(run.HasEvent("out:second"));
}

TEST(NextRun, ASeparatorChangedDuringARunAppliesToTheNextOne) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "sleep:100", "out:a\\nb\\r\\n", "exit:0"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // The 100 ms sleep lets this change land before the child writes its second line, yet that run
  // still cuts on CR LF and gets it whole.
  run.link.SetLineFeedChar(TLFChar::LF);
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_TRUE(run.HasEvent("out:a\nb"));
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
  // With LF alone as the separator, the CR stays at the end of the second piece.
  EXPECT_TRUE(run.HasEvent("out:a"));
  EXPECT_TRUE(run.HasEvent("out:b\r"));
}

}  // namespace
}  // namespace spawnlink
