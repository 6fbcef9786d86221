// Runs of real children: what arrives, in which order, on which thread, and how a run ends.
#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(Run, LinesReachSinkThenEventOnTheMainThreadInOrder) {
  RunRecorder run;
  run.Use("child-script", {"out:a\\r\\nb\\r\\n", "err:e1\\r\\ne2\\r\\n", "exit:3"});
  ASSERT_TRUE(run.link.Execute());
  EXPECT_TRUE(run.link.IsRunning());
  ASSERT_TRUE(run.RunUntilExit());
  // Standard output and error each keep their own order; the run ends with the exit code.
  Events out, err;
  for (const auto& e : run.events) {
    if (e.rfind("out:", 0) == 0) out.push_back(e);
    if (e.rfind("err:", 0) == 0) err.push_back(e);
  }
  EXPECT_EQ(out, (Events{"out:a", "out:b"}));
  EXPECT_EQ(err, (Events{"err:e1", "err:e2"}));
  EXPECT_EQ(run.events.front(), "execute");
  EXPECT_EQ(run.events.back(), "exit:3");
  EXPECT_EQ(run.out_sink.Count(), 2u);
  EXPECT_EQ(run.err_sink.Count(), 2u);
  EXPECT_FALSE(run.off_main_thread);
  EXPECT_FALSE(run.sink_after_event);
  EXPECT_FALSE(run.HasEvent("running-in-exit"));
  EXPECT_FALSE(run.link.IsRunning());
  EXPECT_EQ(run.link.hProcess(), 0u);
  // The id of the child that just ended stays readable, and is the one the lines carried.
  EXPECT_NE(run.link.dwProcessID(), 0u);
  EXPECT_EQ(run.link.dwProcessID(), run.text_pid);
}

TEST(Run, SeparatorChoiceAndTheUnfinishedLastLine) {
  struct Case {
    TLFChar separator;
    const char* output;
    Events lines;
  };
  const Case cases[] = {
      {TLFChar::CRLF, "a\\r\\n\\r\\nb", {"out:a", "out:", "out:b"}},
      {TLFChar::CRLF, "a\\nb\\n", {"out:a\nb\n"}},
      {TLFChar::LF, "a\\nb\\r\\n", {"out:a", "out:b\r"}},
      {TLFChar::LFLF, "a\\n\\nb", {"out:a", "out:b"}},
      {TLFChar::CRLF, "a\\0b\\r\\nc\\r\\n", {std::string("out:a\0b", 7), "out:c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    RunRecorder run;
    run.link.SetLineFeedChar(c.separator);
    run.Use("child-script", {std::string("out:") + c.output});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    Events expected{"execute"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("exit:0");
    EXPECT_EQ(run.events, expected);
  }
}

TEST(Run, ChildThatEndsAtOnceKeepsEverything) {
  // Many lines written just before the end, by a child that is gone long before 100 ms.
  RunRecorder run;
  run.Use("child-script", {"flood:50000:100", "err:last", "exit:9"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.out_sink.Count(), 50000u);
  EXPECT_EQ(run.out_sink[49999], std::string(100, 'x'));
  EXPECT_EQ(run.err_sink.Count(), 1u);  // the unterminated remainder
  EXPECT_EQ(run.exit_code, 9);
}

TEST(Run, TheLastLineBeforeAnImmediateEndIsNeverLost) {
  // The end and the last write race with the worker's wait; run it often enough to meet the race.
  RunRecorder run;
  run.Use("child-script", {"out:last\\r\\n", "err:tail"});
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == i; }));
    ASSERT_EQ(run.out_sink.Count(), static_cast<std::size_t>(i)) << "run " << i;
    ASSERT_EQ(run.err_sink.Count(), static_cast<std::size_t>(i)) << "run " << i;
  }
}

TEST(Run, MissingProgramReportsCreateProcess) {
  RunRecorder run;
  run.link.SetCommandLine("no-such-program-anywhere");
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events, (Events{"execute", "error:2"}));
  EXPECT_FALSE(run.link.IsRunning());
  // Nothing further arrives later.
  run.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(run.events.size(), 2u);
}

TEST(Run, ExecuteDuringARunFiresOnExecuteAndLeavesTheRunAlone) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "echo"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  const std::uint32_t pid = run.link.dwProcessID();
  EXPECT_FALSE(run.link.Execute());
  EXPECT_EQ(run.events, (Events{"execute", "out:ready", "execute"}));
  EXPECT_EQ(run.link.dwProcessID(), pid);
  // The first child still answers.
  ASSERT_TRUE(run.link.SendLine("still"));
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[still\\r]"); }));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Run, IdleOperationsDoNothing) {
  RunRecorder run;
  EXPECT_FALSE(run.link.SendLine("x"));
  run.link.Terminate();
  EXPECT_TRUE(run.events.empty());
}

TEST(Run, TerminateFiresFirstThenExitWithCodeZero) {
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

TEST(Run, ANewRunCanStartFromOnExit) {
  RunRecorder run;
  run.Use("child-script", {"out:one\\r\\n", "exit:1"});
  bool restarted = false;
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
  EXPECT_EQ(run.events, (Events{"execute", "out:one", "exit:1", "execute", "out:two", "exit:2"}));
}

TEST(Run, SettingsChangedDuringARunApplyToTheNextOne) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "echo"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  run.Use("child-script", {"out:second\\r\\n"});
  ASSERT_TRUE(run.link.SendLine("first"));
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[first\\r]"); }));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
  EXPECT_TRUE(run.HasEvent("out:second"));
}

TEST(Run, HandlerExceptionsOfStartEventsReachTheCaller) {
  RunRecorder run;
  run.link.SetOnExecute([](TSpawnlink&) { throw std::runtime_error("from OnExecute"); });
  EXPECT_THROW(run.link.Execute(), std::runtime_error);
  EXPECT_FALSE(run.link.IsRunning());
}

TEST(Run, ExceptionInALineEventEndsTheRunCleanly) {
  RunRecorder run;
  run.Use("child-script", {"out:boom\\r\\n", "hang"});
  run.link.SetOnGetStdOut([](std::uint32_t, const String&) { throw std::runtime_error("boom"); });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_FALSE(run.link.IsRunning());
  EXPECT_EQ(run.exit_code, 0);  // killed, not reported as still running
}

}  // namespace
}  // namespace spawnlink
