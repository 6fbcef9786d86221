// Standard error merged into standard output.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(Merge, MergedStandardErrorArrivesAsStandardOutputInOrder) {
  RunRecorder run;
  // The error lines interleave with the output lines; the last one has no line end, so it arrives
  // as the unfinished last line when the child ends.
  run.Use("child-script", {"out:1\\r\\n", "err:2\\r\\n", "out:3\\r\\n", "err:4"});
  run.link.SetMergeErrOut(true);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:1", "out:2", "out:3", "out:4", "exit:0"}));
  // The error sink stays empty: merged lines reach only the output side.
  EXPECT_EQ(run.err_sink.Count(), 0u);
}

}  // namespace
}  // namespace spawnlink
