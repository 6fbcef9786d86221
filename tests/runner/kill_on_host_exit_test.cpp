// KillOnHostExit turned off: the child may outlive the host, and its run is as any other.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(KillOnHostExit, AChildMayOutliveTheHostWhenAskedTo) {
  RunRecorder run;
  run.Use("child-script", {"out:ran\\r\\n"});
  run.link.SetKillOnHostExit(false);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:ran", "exit:0"}));
}

}  // namespace
}  // namespace spawnlink
