// How a child's output becomes lines: sinks before events on the main thread, the separators,
// the longest line, and the last lines at the child's end.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;
using Events = std::vector<std::string>;

TEST(Lines, LinesReachSinkThenEventOnTheMainThreadInOrder) {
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

TEST(Lines, SeparatorChoiceAndTheUnfinishedLastLine) {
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

TEST(Lines, LinesLongerThanTheMaximumArriveInPiecesOfIt) {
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

TEST(Lines, LongLinesArriveWhole) {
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

TEST(Lines, ChildThatEndsAtOnceKeepsEverything) {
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

TEST(Lines, TheLastLineBeforeAnImmediateEndIsNeverLost) {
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

}  // namespace
}  // namespace spawnlink
