// Terminal mode on POSIX: the child's input and output are a pseudo-terminal, its controlling
// terminal; standard error stays a pipe unless merged.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OpenDescriptors.h"
#include "RunRecorder.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::OpenDescriptorCount;
using testing::RunRecorder;
using Events = std::vector<std::string>;

// A recorder whose child, child-tty with `actions`, runs in terminal mode.
struct TerminalRun : RunRecorder {
  explicit TerminalRun(std::initializer_list<std::string> actions) {
    Use("child-tty", actions);
    link.SetTerminal(true);
  }
};

TEST(TerminalPosix, TheChildHasATerminalOnInputAndOutputAndAPipeOnErrorUnlessMerged) {
  struct Case {
    bool merge;
    Events events;
  };
  const Case cases[] = {
      {false, {"execute", "out:0=tty 1=tty 2=pipe", "out:ctty=yes", "exit:0"}},
      {true, {"execute", "out:0=tty 1=tty 2=tty", "out:ctty=yes", "exit:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.merge ? "merged" : "apart");
    TerminalRun run({"streams"});
    run.link.SetMergeErrOut(c.merge);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.events, c.events);
    EXPECT_EQ(run.link.LastExit().Reason, TExitReason::erExited);
  }
}

TEST(TerminalPosix, ALineThatAPipeWouldHoldArrivesWhileTheChildRuns) {
  // The child keeps running until it reads a line, which is sent only once its first line came.
  TerminalRun run({"buffered:early", "read"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:early"); }, 20s));
  EXPECT_TRUE(run.link.IsRunning());
  ASSERT_TRUE(run.link.SendLine("go"));
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:early", "out:read:go", "exit:0"}));
}

TEST(TerminalPosix, SentLinesAreNotEchoedAndEachLineEndGivesOneLine) {
  // CR LF is sent as the terminal's Enter: the child reads one line either way.
  for (TLFChar line_end : {TLFChar::CRLF, TLFChar::LF, TLFChar::CR}) {
    SCOPED_TRACE(LFCharName(line_end));
    TerminalRun run({"read", "read"});
    run.link.SetInputLineEnd(line_end);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.link.SendLine("hello"));
    ASSERT_TRUE(run.link.SendLine("world"));
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.events, (Events{"execute", "out:read:hello", "out:read:world", "exit:0"}));
  }
}

TEST(TerminalPosix, CloseInputEndsAChildThatReadsToTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string text;  // sent after the lines, with no line end
    Events events;
  };
  const Case cases[] = {
      {"lines", {"a", "b"}, "", {"execute", "out:cat:a", "out:cat:b", "out:end", "exit:0"}},
      {"an unfinished last line",
       {"a"},
       "b",
       {"execute", "out:cat:a", "out:cat:b", "out:end", "exit:0"}},
      {"nothing", {}, "", {"execute", "out:end", "exit:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run({"cat"});
    ASSERT_TRUE(run.link.Execute());
    for (const std::string& line : c.lines) ASSERT_TRUE(run.link.SendLine(line));
    if (!c.text.empty()) {
      ASSERT_TRUE(run.link.SendText(c.text));
    }
    ASSERT_TRUE(run.link.CloseInput());
    EXPECT_FALSE(run.link.SendLine("late"));
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.events, c.events);
  }
}

TEST(TerminalPosix, WhatTheChildWritesJustBeforeItsEndArrivesWhole) {
  for (int i = 0; i < 5; ++i) {
    RunRecorder run;
    run.Use("child-script", {"fill:1048576", "out:\\nlast"});
    run.link.SetTerminal(true);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    ASSERT_EQ(run.out_sink.Count(), 2u) << "run " << i;
    EXPECT_EQ(run.out_sink[0], std::string(1048576, 'x')) << "run " << i;
    EXPECT_EQ(run.out_sink[1], "last") << "run " << i;
  }
}

TEST(TerminalPosix, TheSizeAndAResizeReachTheChild) {
  TerminalRun run({"size", "winch"});
  run.link.SetTerminalSize(100, 30);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:waiting"); }));
  run.link.SetTerminalSize(132, 43);
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.events, (Events{"execute", "out:100x30", "out:waiting", "out:132x43", "exit:0"}));
  EXPECT_EQ(run.link.TerminalColumns(), 132);
  EXPECT_EQ(run.link.TerminalRows(), 43);
}

TEST(TerminalPosix, StopTimeOutAndExitStatusAreReportedAsForPipes) {
  struct Case {
    const char* name;
    std::initializer_list<std::string> actions;
    bool terminate;
    std::chrono::milliseconds timeout;
    TExitReason reason;
    std::int32_t exit_code;
  };
  const Case cases[] = {
      {"stop", {"size", "read"}, true, 0ms, TExitReason::erTerminated, 0},
      {"time-out", {"size", "read"}, false, 200ms, TExitReason::erTimedOut, 0},
      {"own status", {"size", "exit:3"}, false, 0ms, TExitReason::erExited, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(c.actions);
    run.link.SetTimeout(c.timeout);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:80x24"); }));
    if (c.terminate) run.link.Terminate();
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.link.LastExit().Reason, c.reason);
    EXPECT_EQ(run.HasEvent("terminate"), c.reason != TExitReason::erExited);
  }
}

// The events with each run of 20 or more equal bytes written as "<N x C>", so that long lines
// compare and print briefly.
Events Shortened(const Events& events) {
  Events shortened;
  for (const std::string& event : events) {
    std::string text;
    for (std::size_t i = 0; i < event.size();) {
      std::size_t end = i;
      while (end < event.size() && event[end] == event[i]) ++end;
      if (end - i >= 20) {
        text += "<" + std::to_string(end - i) + " x " + event[i] + ">";
      } else {
        text.append(event, i, end - i);
      }
      i = end;
    }
    shortened.push_back(text);
  }
  return shortened;
}

// While the terminal edits lines it holds at most 4,095 bytes of one and would drop the rest
// without a word: a text that would make a line longer is refused whole, also across SendText
// calls and before the start. A child that reads keys takes any length.
TEST(TerminalPosix, ALineLongerThanTheTerminalTakesIsRefusedNotCut) {
  const std::string longest(4095, 'a');
  {
    TerminalRun run({"cat"});
    bool early_refused = false;
    run.link.SetOnExecute([&](TSpawnlink& link) {
      early_refused = !link.SendLine(longest + "b");
      link.SendLine(longest);
    });
    ASSERT_TRUE(run.link.Execute());
    EXPECT_TRUE(early_refused);
    EXPECT_FALSE(run.link.SendLine(std::string(5000, 'b')));
    EXPECT_TRUE(run.link.SendText(std::string(4000, 'c')));
    EXPECT_FALSE(run.link.SendText(std::string(96, 'c')));
    EXPECT_TRUE(run.link.SendText(std::string(95, 'c')));
    EXPECT_TRUE(run.link.SendLine(""));
    EXPECT_TRUE(run.link.SendLine("d"));
    EXPECT_TRUE(run.link.CloseInput());
    ASSERT_TRUE(run.RunUntilExit());
    // (The handler above takes the recorder's place: no "execute".)
    EXPECT_EQ(Shortened(run.events), (Events{"out:cat:<4095 x a>", "out:cat:<4095 x c>",
                                             "out:cat:d", "out:end", "exit:0"}));
  }
  {
    TerminalRun run({"keys", "read"});
    run.link.SetInputLineEnd(TLFChar::LF);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:keys"); }));
    const std::string line(10000, 'k');
    EXPECT_TRUE(run.link.SendLine(line));
    ASSERT_TRUE(run.RunUntilExit());
    EXPECT_EQ(Shortened(run.events),
              (Events{"execute", "out:keys", "out:read:<10000 x k>", "exit:0"}));
  }
}

TEST(TerminalPosix, NoDescriptorIsLeftAfterManyRuns) {
  ASSERT_TRUE(testing::StartHostWideHelpers());
  const int before = OpenDescriptorCount();
  {
    TerminalRun run({"size"});
    int after_first = 0;
    for (int i = 1; i <= 100; ++i) {
      ASSERT_TRUE(run.link.Execute());
      ASSERT_TRUE(run.RunUntil([&] { return run.exits == i; }));
      if (i == 1) after_first = OpenDescriptorCount();
    }
    EXPECT_EQ(OpenDescriptorCount(), after_first);
    EXPECT_EQ(run.out_sink.Count(), 100u);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace spawnlink
