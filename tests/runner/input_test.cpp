// Lines and text sent to the child's input, and the end of that input.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunRecorder.h"

namespace spawnlink {
namespace {

using testing::RunRecorder;

TEST(Input, LinesArriveInOrderEndedByCrLfWhateverTheSeparator) {
  RunRecorder run;
  run.link.SetLineFeedChar(TLFChar::LF);
  run.Use("child-script", {"out:ready\\n", "echo", "out:done\\n"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // Queued in the same turn of the loop: both arrive, each with CR LF.
  ASSERT_TRUE(run.link.SendLine("x"));
  ASSERT_TRUE(run.link.SendLine("y"));
  ASSERT_TRUE(run.link.SendLine(""));
  // The empty line is sent last, so its echo marks the point where all three lines have come back.
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:[\\r]\r"); }));
  EXPECT_EQ(run.events, (std::vector<std::string>{"execute", "out:ready", "out:[x\\r]\r",
                                                  "out:[y\\r]\r", "out:[\\r]\r"}));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Input, AChildThatNeverReadsDoesNotBlockTheHost) {
  RunRecorder run;
  run.Use("child-script", {"out:ready\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // Far more than any pipe holds; each call only queues.
  const std::string line(64 * 1024, 'i');
  // 128 lines of 64 KiB plus CR LF come to about 8 MiB, well under the default queue limit of 64
  // MiB, so every SendLine is expected to return true even though the child reads none of it.
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(run.link.SendLine(line));
  // Terminate is called with most of the queue still unwritten; the run must still end.
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Input, AChildThatClosedItsInputLosesLinesButNotTheHost) {
  RunRecorder run;
  run.Use("child-script", {"close-in", "out:closed\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:closed"); }));
  // SendLine still reports true after the child closed its end: the bytes are queued and then
  // lost, and the host is not stopped by the closed pipe.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(run.link.SendLine("into the void"));
  // A predicate that is never true just pumps the loop for 100 ms, which gives the writer time to
  // meet the closed pipe before IsRunning is checked.
  run.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(run.link.IsRunning());
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Input, QueuedInputIsBoundedAndFreedWithTheRun) {
  RunRecorder run;
  // The default limit is 64 MiB.
  EXPECT_EQ(run.link.InputQueueLimit(), std::size_t{64} << 20);
  run.link.SetInputQueueLimit(std::size_t{1} << 20);
  run.Use("child-script", {"out:ready\\r\\n", "hang"});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
    // Each line costs a quarter of the limit with its CR LF; the child's input pipe takes far
    // less than one line, so the fifth cannot fit.
    const std::string line((std::size_t{256} << 10) - 2, 'q');
    int accepted = 0;
    // SendLine's bool adds 1 when accepted and 0 when refused. Four lines of 256 KiB fill 1 MiB
    // exactly, so the fifth through eighth are refused.
    for (int i = 0; i < 8; ++i) accepted += run.link.SendLine(line);
    EXPECT_EQ(accepted, 4);
    // A single 2 MiB line is larger than the whole limit, so it is refused even before anything
    // else is queued.
    EXPECT_FALSE(run.link.SendLine(std::string(std::size_t{2} << 20, 'q')));
    run.link.Terminate();
    // exits is never reset, so round N waits for the count to reach N + 1 rather than for an exit
    // event.
    ASSERT_TRUE(run.RunUntil([&] { return run.exits == round + 1; }));
    // Clearing the events makes the next round's HasEvent("out:ready") wait for the new child's
    // line. The second round's four accepted lines show that the first run's queued bytes were
    // freed.
    run.events.clear();
  }
}

// What child-echo-bytes read, as hex, once it has seen the end of its input and ended.
std::string EchoedBytes(RunRecorder& run) {
  // The child echoes what it read only after its input ends, so the single line it prints is read
  // once the run has exited with code 0.
  if (!run.RunUntilExit()) return "(no exit)";
  if (run.exit_code != 0) return "(exit " + std::to_string(run.exit_code) + ")";
  // An empty input gives one empty line, so an empty string is a real result and not a failure
  // marker.
  return run.out_sink.Count() == 1 ? std::string(run.out_sink[0]) : "(not one line)";
}

// Only the output separator is set to LF here; the input line end stays at its default CR LF,
// which is why most expected hex ends in 0d0a.
RunRecorder& EchoRun(RunRecorder& run) {
  run.link.SetLineFeedChar(TLFChar::LF);
  run.Use("child-echo-bytes", {});
  return run;
}

TEST(Input, CloseInputEndsTheInputAfterWhatIsQueued) {
  RunRecorder run;
  EchoRun(run);
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.SendLine("b"));
  ASSERT_TRUE(run.link.SendText("a"));  // the child's last bytes, with no line end
  ASSERT_TRUE(run.link.CloseInput());
  // The hex reads as 'b' 62, the CR LF 0d0a that SendLine added, and then 'a' 61, which SendText
  // sent with no line end after it.
  EXPECT_EQ(EchoedBytes(run), "620d0a61");
}

TEST(Input, SendAndCloseYieldFalseWhileIdleAndOnceClosedUntilTheNextRun) {
  RunRecorder run;
  EchoRun(run);
  // Before any Execute there is no input, so all three calls return false.
  EXPECT_FALSE(run.link.SendLine("idle"));
  EXPECT_FALSE(run.link.SendText("idle"));
  EXPECT_FALSE(run.link.CloseInput());
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.CloseInput());
  // A second CloseInput is refused, and nothing can be sent after the close.
  EXPECT_FALSE(run.link.CloseInput());
  EXPECT_FALSE(run.link.SendLine("late"));
  EXPECT_FALSE(run.link.SendText("late"));
  EXPECT_EQ(EchoedBytes(run), "");
  // The input stays closed after the run ends, until the next Execute opens a fresh one.
  EXPECT_FALSE(run.link.CloseInput());
  // The next run has an input of its own.
  run.out_sink.Clear();
  run.exits = 0;
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.SendLine("x"));
  ASSERT_TRUE(run.link.CloseInput());
  EXPECT_EQ(EchoedBytes(run), "780d0a");
}

TEST(Input, CloseInputInsideOnExecuteAppliesToTheChildItStarts) {
  RunRecorder run;
  EchoRun(run);
  std::vector<bool> results;
  // Inside OnExecute the input of the child being started is already usable. The first CloseInput
  // succeeds, and calls made after it fail just as they do outside.
  run.link.SetOnExecute([&](TSpawnlink& director) {
    results.push_back(director.SendLine("pre"));
    results.push_back(director.CloseInput());
    results.push_back(director.CloseInput());
    results.push_back(director.SendText("late"));
  });
  ASSERT_TRUE(run.link.Execute());
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false}));
  // Once Execute returns, the input that was closed inside OnExecute stays closed for this run.
  EXPECT_FALSE(run.link.CloseInput());  // still this run's input
  EXPECT_FALSE(run.link.SendLine("late"));
  // Only "pre" and its CR LF reach the child: 70 72 65 0d 0a.
  EXPECT_EQ(EchoedBytes(run), "7072650d0a");
}

TEST(Input, AStartThatFailsDropsAnInputClosedInOnExecute) {
  RunRecorder run;
  // The close is made for a start that will fail, because the program does not exist.
  run.link.SetOnExecute([](TSpawnlink& director) { director.CloseInput(); });
  run.Use("no-such-program-anywhere", {});
  EXPECT_FALSE(run.link.Execute());
  run.link.SetOnExecute({});
  EchoRun(run);
  // The failed start's closed input must not carry over; SendLine succeeding shows this run's
  // input is open.
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.SendLine("open"));
  ASSERT_TRUE(run.link.CloseInput());
  EXPECT_EQ(EchoedBytes(run), "6f70656e0d0a");
}

TEST(Input, SendLineEndsEachLineWithTheInputLineEnd) {
  struct Case {
    TLFChar end;
    std::string bytes;  // of "x" and its line end, as hex
  };
  const std::vector<Case> cases = {{TLFChar::CRLF, "780d0a"},
                                   {TLFChar::LF, "780a"},
                                   {TLFChar::CR, "780d"},
                                   {TLFChar::LFLF, "780a0a"},
                                   {TLFChar::LFCR, "780a0d"}};
  // A freshly made link's input line end is CR LF.
  EXPECT_EQ(RunRecorder().link.InputLineEnd(), TLFChar::CRLF);
  for (const Case& c : cases) {
    SCOPED_TRACE(LFCharName(c.end));
    RunRecorder run;
    EchoRun(run);
    run.link.SetInputLineEnd(c.end);
    EXPECT_EQ(run.link.InputLineEnd(), c.end);
    ASSERT_TRUE(run.link.Execute());
    ASSERT_TRUE(run.link.SendLine("x"));
    ASSERT_TRUE(run.link.CloseInput());
    EXPECT_EQ(EchoedBytes(run), c.bytes);
  }
}

TEST(Input, AnInputLineEndChangedDuringARunAppliesToTheNextRun) {
  RunRecorder run;
  EchoRun(run);
  ASSERT_TRUE(run.link.Execute());
  // The change is made mid-run, yet this run's SendLine still ends with CR LF (0d0a), while the
  // next run uses LF (0a).
  run.link.SetInputLineEnd(TLFChar::LF);
  ASSERT_TRUE(run.link.SendLine("x"));
  ASSERT_TRUE(run.link.CloseInput());
  EXPECT_EQ(EchoedBytes(run), "780d0a");
  run.out_sink.Clear();
  run.exits = 0;
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.link.SendLine("x"));
  ASSERT_TRUE(run.link.CloseInput());
  EXPECT_EQ(EchoedBytes(run), "780a");
}

TEST(Input, ClosingTheInputOfAChildThatClosedItAlreadyKeepsTheRun) {
  RunRecorder run;
  run.Use("child-script", {"close-in", "out:closed\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:closed"); }));
  // Both calls report success even though the child has already closed its input, and the run goes
  // on without failing.
  EXPECT_TRUE(run.link.SendLine("into the void"));
  EXPECT_TRUE(run.link.CloseInput());
  run.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(run.link.IsRunning());
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Input, QueuedTextCountsTowardTheLimitLikeLines) {
  RunRecorder run;
  run.link.SetInputQueueLimit(std::size_t{1} << 20);
  run.link.SetInputLineEnd(TLFChar::LF);
  run.Use("child-script", {"out:ready\\r\\n", "hang"});
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntil([&] { return run.HasEvent("out:ready"); }));
  // Each costs a quarter of the limit, a line with its one-byte line end; the child's input pipe
  // takes far less than one, so the fifth cannot fit.
  const std::size_t quarter = std::size_t{256} << 10;
  int accepted = 0;
  // Text costs 256 KiB and a line costs 256 KiB − 1 plus its LF. The first text, line, text and
  // line fill exactly 1 MiB, so the four calls after them are refused.
  for (int i = 0; i < 4; ++i) {
    accepted += run.link.SendText(std::string(quarter, 't'));
    accepted += run.link.SendLine(std::string(quarter - 1, 'l'));
  }
  EXPECT_EQ(accepted, 4);
  EXPECT_FALSE(run.link.SendText(std::string(std::size_t{2} << 20, 't')));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

TEST(Input, TheLimitCountsTheBytesReallyQueued) {
  RunRecorder run;
  run.link.SetInputQueueLimit(std::size_t{1} << 20);
  // LFLF makes every line end cost two bytes.
  run.link.SetInputLineEnd(TLFChar::LFLF);
  run.Use("child-script", {"hang"});
  // Before the start nothing is written yet, so the limit is met to the byte.
  const std::size_t quarter = std::size_t{256} << 10;
  std::vector<bool> results;
  run.link.SetOnExecute([&](TSpawnlink& director) {
    results.push_back(director.SendText(std::string(quarter, 't')));
    results.push_back(director.SendLine(std::string(quarter - 2, 'l')));
    results.push_back(director.SendText(std::string(quarter - 1, 't')));
    results.push_back(director.SendLine(std::string(quarter - 2, 'l')));
    results.push_back(director.SendLine(""));  // two bytes, one is left
    results.push_back(director.SendText("t"));
    results.push_back(director.SendText("t"));
  });
  ASSERT_TRUE(run.link.Execute());
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, false, true, false}));
  run.link.Terminate();
  ASSERT_TRUE(run.RunUntilExit());
}

}  // namespace
}  // namespace spawnlink
