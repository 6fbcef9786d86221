// RunToEnd: one call that runs a program to its end and hands back its output and its end.
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>
#include <spawnlink/MainThread.h>
#include <spawnlink/RunToEnd.h>
#include <spawnlink/StartError.h>

#include "BinFolder.h"
#include "Pump.h"
#include "RunRecorder.h"
#include "TempFolder.h"

namespace spawnlink {
namespace {

using namespace std::chrono_literals;
using testing::RunRecorder;

// Options that run bin/<program> with `arguments` as its exact argv.
TRunToEndOptions Options(const std::string& program, std::initializer_list<std::string> arguments) {
  // The program path and each argument pass through QuoteArgument and are joined with single
  // spaces, so the child's argv matches `arguments` one for one.
  TRunToEndOptions options;
  options.CommandLine = QuoteArgument(testing::BinPath(program));
  for (const std::string& argument : arguments)
    options.CommandLine += " " + QuoteArgument(argument);
  return options;
}

TEST(RunToEnd, ItGivesTheLinesOfBothStreamsTheExitAndTakesInput) {
  // The arguments hold backslash escapes as text. The expected lines show that the child turns
  // them into real line ends, and that "\r\n" and a lone "\n" each end a line here.
  TRunToEndOptions options =
      Options("child-script", {"out:a\\r\\nb\\n", "err:c\\n", "echo", "exit:5"});
  // The input text goes to the child's stdin. With "echo" the child answers each input line in
  // brackets, so [in-1] and [in-2] come after a and b.
  const TRunToEndResult result = RunToEnd(options, "in-1\nin-2\n");
  ASSERT_TRUE(result.Started) << result.Error.message();
  EXPECT_EQ(result.StdOut, (std::vector<String>{"a", "b", "[in-1]", "[in-2]"}));
  EXPECT_EQ(result.ErrOut, (std::vector<String>{"c"}));
  // On a normal exit, ExitCode and Exit.ExitStatus both carry the child's 5. Compare the time-out
  // test, where they differ.
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Exit.Reason, TExitReason::erExited);
  EXPECT_EQ(result.Exit.ExitStatus, 5);
  EXPECT_FALSE(result.LimitReached);
  // A run that started leaves ProcessError at 0.
  EXPECT_EQ(result.ProcessError, 0);
}

TEST(RunToEnd, BytesComeAsTheChildWroteThem) {
  TRunToEndOptions options =
      Options("child-script", {"out:a\\r\\nb\\0\\r", "err:e\\n\\n", "out:c"});
  // In bytes mode the output is kept raw, with CR, LF and NUL intact. The pieces of two separate
  // writes ("...\0\r" and "c") are joined in order, and no lines are collected.
  options.Bytes = true;
  const TRunToEndResult result = RunToEnd(options);
  ASSERT_TRUE(result.Started);
  // The explicit length 7 counts a, CR, LF, b, NUL, CR and c. Without it the literal would stop at
  // the NUL.
  EXPECT_EQ(result.StdOutBytes, std::string("a\r\nb\0\rc", 7));
  EXPECT_EQ(result.ErrOutBytes, "e\n\n");
  EXPECT_TRUE(result.StdOut.empty());
}

TEST(RunToEnd, ATimeOutStopsTheRun) {
  struct Case {
    const char* name;
    TRunToEndOptions options;
    std::vector<String> lines;
    std::int32_t status;  // the child's own, in Exit
  };
  std::vector<Case> cases = {
      {"killed", Options("child-script", {"out:started\\n", "hang"}), {"started"}, 0}};
#ifndef _WIN32
  // With a grace the child answers the time-out's request by exiting with 3: still timed out.
  cases.push_back({"answered", Options("child-term", {"trap"}), {"ready", "last words"}, 3});
  // Only the POSIX case sets a grace. The "killed" case keeps the default settings.
  cases.back().options.Settings.TerminateGrace = 60s;
#endif
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.options.Settings.Timeout = 300ms;
    const auto began = std::chrono::steady_clock::now();
    const TRunToEndResult result = RunToEnd(c.options);
    // Finishing well under 20 s shows that the time-out ended the hung child instead of the run
    // waiting on it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.Exit.Reason, TExitReason::erTimedOut);
    // A timed-out run reports ExitCode 0 even when the child exited with 3. The child's own status
    // is kept only in Exit.ExitStatus.
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Exit.ExitStatus, c.status);
    // Lines written before the stop are still delivered.
    EXPECT_EQ(result.StdOut, c.lines);
  }
}

TEST(RunToEnd, InputTextWithAnInputFileIsRefusedBeforeTheStart) {
  testing::TempFolder folder("spawnlink-run-to-end");
  const std::string input = folder.File("input.txt");
  testing::WriteWholeFile(input, "from the file\n");
  TRunToEndOptions options = Options("child-script", {"echo"});
  options.Settings.InputFile = input;
  const TRunToEndResult result = RunToEnd(options, "from the text\n");
  // The conflict is found before any child is made, yet it is still reported as peCreateProcess,
  // like the other start failures.
  EXPECT_FALSE(result.Started);
  EXPECT_EQ(result.ProcessError, peCreateProcess);
  EXPECT_EQ(result.Error, StartError::kInputTextAndFile) << result.Error.message();
  // The specific StartError code also compares equal to the generic invalid_argument condition.
  EXPECT_EQ(result.Error, std::errc::invalid_argument);
  EXPECT_EQ(result.Error.message(),
            "input text and an input file given: the child's input takes one");
  // ErrorPath names the input file that was given alongside the text.
  EXPECT_EQ(result.ErrorPath, input);
  EXPECT_TRUE(result.StdOut.empty());
  // No child ran, so the exit reason stays erNone.
  EXPECT_EQ(result.Exit.Reason, TExitReason::erNone);
}

TEST(RunToEnd, AFailedStartSaysWhy) {
  testing::TempFolder folder("spawnlink-run-to-end");
  TRunToEndOptions missing_program = Options("no-such-program-anywhere", {});
  TRunToEndOptions missing_input = Options("child-count", {});
  missing_input.Settings.InputFile = folder.File("missing.txt");
  struct Case {
    const char* name;
    const TRunToEndOptions& options;
    std::errc condition;
    std::string path;
  };
  // The program is named as the command line names it.
  for (const Case& c : {Case{"program", missing_program, std::errc::no_such_file_or_directory,
                             testing::BinPath("no-such-program-anywhere")},
                        Case{"input file", missing_input, std::errc::no_such_file_or_directory,
                             missing_input.Settings.InputFile}}) {
    SCOPED_TRACE(c.name);
    const TRunToEndResult result = RunToEnd(c.options);
    EXPECT_FALSE(result.Started);
    EXPECT_EQ(result.ProcessError, peCreateProcess);
    // Both failures compare equal to the same condition. Only ErrorPath tells the missing program
    // from the missing input file.
    EXPECT_EQ(result.Error, c.condition) << result.Error.message();
    EXPECT_EQ(result.ErrorPath, c.path);
    EXPECT_EQ(result.Exit.Reason, TExitReason::erNone);
  }
}

TEST(RunToEnd, PastTheCollectionLimitTheRunIsStoppedAndTheRestDropped) {
  for (const bool bytes : {false, true}) {
    SCOPED_TRACE(bytes ? "bytes" : "lines");
    // Ten thousand lines of 100 bytes, then it would wait for ever.
    TRunToEndOptions options = Options("child-script", {"flood:10000:98", "hang"});
    options.Bytes = bytes;
    // Each flood line is 98 'x' plus CRLF, 100 bytes in all. Without the limit, "hang" would keep
    // the child alive for ever.
    options.CollectLimit = 50'000;
    const TRunToEndResult result = RunToEnd(options);
    ASSERT_TRUE(result.Started);
    EXPECT_TRUE(result.LimitReached);
    // Reaching the limit ends the run as erTerminated, not as a time-out or a normal exit.
    EXPECT_EQ(result.Exit.Reason, TExitReason::erTerminated);
    if (bytes) {
      // Exactly the limit: every byte up to it, in order.
      EXPECT_EQ(result.StdOutBytes.size(), 50'000u);
      // The first 100 bytes are exactly the first line with its CRLF, so bytes mode keeps the
      // separators.
      EXPECT_EQ(result.StdOutBytes.substr(0, 100), std::string(98, 'x') + "\r\n");
    } else {
      // The whole lines within the limit: 510 of 98 bytes, counted without their separators.
      EXPECT_EQ(result.StdOut.size(), 510u);
      EXPECT_EQ(result.StdOut.back(), std::string(98, 'x'));
    }
  }
}

TEST(RunToEnd, CalledInsideAnEventOrAQueuedCallItStartsNothingAndSaysSo) {
  const TRunToEndOptions options = Options("child-script", {"out:x\\n"});
  std::vector<TRunToEndResult> inside;
  RunRecorder run;
  // Setting LF lets the child's "\n"-ended line arrive through OnGetStdOut while the run is still
  // going.
  run.link.SetLineFeedChar(TLFChar::LF);
  run.Use("child-script", {"out:line\\n"});
  // OnExecute runs inside Execute itself, the others inside the main thread's queued calls.
  run.link.SetOnExecute([&](TSpawnlink&) { inside.push_back(RunToEnd(options)); });
  run.link.SetOnGetStdOut(
      [&](std::uint32_t, const String&) { inside.push_back(RunToEnd(options)); });
  run.link.SetOnExit([&](TSpawnlink&, std::int32_t) {
    inside.push_back(RunToEnd(options));
    ++run.exits;
  });
  ASSERT_TRUE(run.link.Execute());
  ASSERT_TRUE(run.RunUntilExit());
  bool queued_ran = false;
  QueueOnMainThread([&] {
    inside.push_back(RunToEnd(options));
    queued_ran = true;
  });
  // PumpUntil runs the main thread's queue until the queued call has run.
  ASSERT_TRUE(testing::PumpUntil([&] { return queued_ran; }));
  ASSERT_EQ(inside.size(), 4u);
  for (const TRunToEndResult& result : inside) {
    EXPECT_FALSE(result.Started);
    EXPECT_EQ(result.Error, StartError::kInsideEvent);
  }
  // Off the main thread it refuses too; on it, outside every event, it runs.
  TRunToEndResult off_main;
  // The thread is joined before off_main is read. Off the main thread the refusal is the generic
  // operation_not_permitted, not kInsideEvent.
  std::thread([&] { off_main = RunToEnd(options); }).join();
  EXPECT_FALSE(off_main.Started);
  EXPECT_EQ(off_main.Error, std::errc::operation_not_permitted);
  // The same options, run on the main thread outside every handler, start and collect "x". None of
  // the refusals left anything behind that blocks a later run.
  const TRunToEndResult outside = RunToEnd(options);
  EXPECT_TRUE(outside.Started);
  EXPECT_EQ(outside.StdOut, (std::vector<String>{"x"}));
}

}  // namespace
}  // namespace spawnlink
