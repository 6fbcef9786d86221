// Runs of real children: what arrives, in which order, on which thread, and how a run ends.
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
      // CR LF and LF mixed; a CR elsewhere, and a last one no LF follows, stay.
      {TLFChar::CRLFOrLF, "a\\r\\nb\\n\\r\\nc\\rd\\r", {"out:a", "out:b", "out:", "out:c\rd\r"}},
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

TEST(Run, LinesLongerThanTheMaximumArriveInPiecesOfIt) {
  // Both streams, and the last lines at the child's end; the large maximum holds lines longer
  // than the part of a line one batch keeps.
  struct Case {
    std::size_t max;
    std::size_t out_bytes;
    std::vector<std::size_t> out_lines;
  };
  const Case cases[] = {
      {1000, 2500, {1000, 1000, 500}},
      {1000, 2000, {1000, 1000}},
      {std::size_t{3} << 19,
       std::size_t{4} << 20,
       {std::size_t{3} << 19, std::size_t{3} << 19, std::size_t{1} << 20}},
      {0, 3000000, {3000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    RunRecorder run;
    run.link.SetMaxLineLength(c.max);
    run.Use("child-script", {"fill:" + std::to_string(c.out_bytes),
                             "err:" + std::string(1200, 'y') + "\\r\\n" + std::string(1001, 'z')});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < run.out_sink.Count(); ++i) {
      out.push_back(run.out_sink[i].size());
      EXPECT_EQ(run.out_sink[i].find_first_not_of('x'), std::string::npos);
    }
    EXPECT_EQ(out, c.out_lines);
    std::vector<std::string> err;
    for (std::size_t i = 0; i < run.err_sink.Count(); ++i) err.push_back(run.err_sink[i]);
    if (c.max == 1000) {
      EXPECT_EQ(err, (std::vector<std::string>{std::string(1000, 'y'), std::string(200, 'y'),
                                               std::string(1000, 'z'), "z"}));
    } else {
      EXPECT_EQ(err, (std::vector<std::string>{std::string(1200, 'y'), std::string(1001, 'z')}));
    }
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
    ASSERT_TRUE(run.link.Execute()) << "run " << i << ": " << run.link.LastError().message()
                                    << " (last event " << run.events.back() << ")";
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

TEST(Run, AHandlerThatThrowsFailsTheRunAndSaysWhy) {
  // Thrown by a sink, by a line event, and by a line event of the last lines after the end.
  struct Case {
    const char* name;
    std::initializer_list<std::string> script;
    bool in_sink;
  };
  const Case cases[] = {
      {"event", {"out:boom\\r\\n", "hang"}, false},
      {"sink", {"out:boom\\r\\n", "hang"}, true},
      {"last line", {"out:boom", "exit:5"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct ThrowingSink : TStringList {
      bool armed = false;
      void Add(const String& line) override {
        if (armed) throw std::runtime_error("boom");
        TStringList::Add(line);
      }
    } sink;
    RunRecorder run;
    run.Use("child-script", c.script);
    if (c.in_sink) {
      sink.armed = true;
      run.link.SetStdOutLines(&sink);
    } else {
      run.link.SetOnGetStdOut(
          [](std::uint32_t, const String&) { throw std::runtime_error("boom"); });
    }
    bool running_in_error = true;
    run.link.SetOnError([&](TSpawnlink& director, TProcessError code) {
      running_in_error = director.IsRunning();
      run.events.push_back("error:" + std::to_string(code));
    });
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    // Neither success nor a requested stop, and never the child's own code.
    EXPECT_EQ(run.events,
              (Events{"execute", "error:3", "exit:" + std::to_string(RunFailedExitCode)}));
    EXPECT_FALSE(running_in_error);
    EXPECT_FALSE(run.link.IsRunning());
    ASSERT_TRUE(run.link.FatalException());
    EXPECT_THROW(std::rethrow_exception(run.link.FatalException()), std::runtime_error);
    EXPECT_FALSE(run.link.LastError());  // a handler's exception carries no error code
    // A good run afterwards clears it.
    run.link.SetStdOutLines(nullptr);
    run.link.SetOnGetStdOut({});
    run.Use("child-script", {"exit:0"});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_FALSE(run.link.FatalException());
  }
}

TEST(Run, AStopRightAfterTheStartKeepsWhatTheChildWrote) {
  // A child that writes two lines and ends by itself with 7. Stopped at once, it either ended
  // first (then both lines must arrive) or was killed (exit code 0, and what it wrote arrives).
  RunRecorder run;
  run.Use("child-script", {"out:a\\r\\nb\\r\\n", "exit:7"});
  for (int i = 1; i <= 60; ++i) {
    SCOPED_TRACE(i);
    const std::size_t before = run.out_sink.Count();
    ASSERT_TRUE(run.link.Execute());
    run.link.Terminate();
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == i; }));
    const std::size_t lines = run.out_sink.Count() - before;
    if (run.exit_code == 7) {
      ASSERT_EQ(lines, 2u);
    } else {
      ASSERT_EQ(run.exit_code, 0);
      ASSERT_LE(lines, 2u);
    }
  }
}

TEST(Run, ASeparatorChangedDuringARunAppliesToTheNextOne) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "sleep:100", "out:a\\nb\\r\\n", "exit:0"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  run.link.SetLineFeedChar(TLFChar::LF);
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_TRUE(run.HasEvent("out:a\nb"));
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.exits == 2; }));
  EXPECT_TRUE(run.HasEvent("out:a"));
  EXPECT_TRUE(run.HasEvent("out:b\r"));
}

TEST(Run, LongLinesArriveWhole) {
  // Lines far longer than what one batch holds, cut or left unfinished at the end.
  struct Case {
    TLFChar separator;
    const char* flood;
    std::size_t lines;
    std::size_t length;
  };
  const Case cases[] = {
      {TLFChar::CRLF, "flood:3:5000000", 3, 5000000},
      {TLFChar::LF, "flood:2:3000000", 2, 3000001},    // each keeps its CR
      {TLFChar::LFLF, "flood:2:3000000", 1, 6000004},  // never cut: the unfinished line
      {TLFChar::CRLF, "flood:40000:100", 40000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flood);
    RunRecorder run;
    run.link.SetOnGetStdOut({});
    run.link.SetLineFeedChar(c.separator);
    run.Use("child-script", {c.flood});
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntilExit());
    ASSERT_EQ(run.out_sink.Count(), c.lines);
    for (std::size_t i = 0; i < c.lines; ++i) {
      const String& line = run.out_sink[i];
      ASSERT_EQ(line.size(), c.length) << "line " << i;
      ASSERT_EQ(line.find_first_not_of("x\r\n"), String::npos) << "line " << i;
      ASSERT_EQ(line.substr(0, 10), std::string(10, 'x'));
    }
  }
}

TEST(Run, ASilentChildWakesNobody) {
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
TEST(Run, ASlowHandlerGetsTheHostsLoopBackBetweenSlicesOfABatch) {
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

TEST(Run, ALineAfterASecondOfSilenceArrivesAtOnce) {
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
