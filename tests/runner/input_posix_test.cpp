// The end of input with the system's own filters, which read to the end before they finish.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;

TEST(InputPosix, SortFinishesOnceItsInputIsClosed) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetInputLineEnd(TLFChar::LF);
  run.link.SetCommandLine("sort");
  ASSERT_TRUE(run.link.Execute());
  for (const char* fruit : {"pear", "apple", "fig"}) ASSERT_TRUE(run.link.SendLine(fruit));
  // Nothing comes before the end of its input.
  run.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(run.out_sink.Count(), 0u);
  ASSERT_TRUE(run.link.CloseInput());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events,
            (std::vector<std::string>{"execute", "out:apple", "out:fig", "out:pear", "exit:0"}));
}

TEST(InputPosix, CatHandsBackTextWithoutALineEndOnceItsInputIsClosed) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.link.SetCommandLine("cat");
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.SendText("one\ntwo"));
  ASSERT_TRUE(run.link.SendText(" halves"));
  ASSERT_TRUE(run.link.CloseInput());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events,
            (std::vector<std::string>{"execute", "out:one", "out:two halves", "exit:0"}));
}

}  // namespace
}  // namespace spawnlink
