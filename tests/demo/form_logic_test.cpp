// The form's logic without any toolkit: what each handler and each event of the runner shows in
// the panes and the view, with real children.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <spawnlink/CommandLine.h>
#include <spawnlink/EventText.h>
#include <spawnlink/MainThread.h>

#include "BinFolder.h"
#include "LogicDriver.h"
#include "PlatformChildren.h"
#include "Pump.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;
using Lines = std::vector<String>;

const String kScript = "child-script";

TEST(FormLogic, FormCreateShowsTheRunnersProgramAndTheFormsSettings) {
  LogicDriver driver;
  const TSpawnlink& runner = *driver.logic.Spawnlink1;
  EXPECT_EQ(runner.Name(), "Spawnlink1");
  EXPECT_EQ(runner.CommandLine(), "stdio.exe");
  EXPECT_EQ(runner.Option(), "");
  EXPECT_EQ(runner.GetProcessPriority(), TProcessPriority::ppNormal);
  EXPECT_EQ(runner.ThreadPriority(), TThreadPriority::tpNormal);
#ifdef _WIN32
  EXPECT_EQ(runner.GetLineFeedChar(), TLFChar::CRLF);
  EXPECT_EQ(runner.InputLineEnd(), TLFChar::CRLF);
#else
  EXPECT_EQ(runner.GetLineFeedChar(), TLFChar::CRLFOrLF);
  EXPECT_EQ(runner.InputLineEnd(), TLFChar::LF);
#endif
  // The list starts on the item naming the separator in force.
  EXPECT_EQ(LineFeedOfItem(kComboBox1Items.at(static_cast<std::size_t>(ComboBox1StartIndex()))),
            runner.GetLineFeedChar());
  EXPECT_EQ(driver.memo1.history_limit, kDefaultHistoryRows);
  EXPECT_EQ(driver.memo2.history_limit, kDefaultHistoryRows);
  EXPECT_TRUE(runner.OnExecute() && runner.OnExit() && runner.OnError() && runner.OnTerminate() &&
              runner.OnGetStdOut() && runner.OnGetErrOut());
  EXPECT_EQ(driver.view.edit1, "stdio.exe");
  EXPECT_FALSE(driver.logic.ShowsRunningLook());
  EXPECT_TRUE(driver.Memo1().empty());
}

TEST(FormLogic, NormalRunShowsEachLineTwiceThenTheExitLine) {
  LogicDriver driver;
  driver.Start(kScript, {R"(out:hello\r\n)", R"(err:oops\r\n)", "exit:0"});
  ASSERT_TRUE(driver.WaitRunEnded());
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  EXPECT_EQ(driver.Memo1(),
            Lines({"Execute", "hello", driver.GetText("hello"), "Exit[ExitCode:0]"}));
  EXPECT_EQ(driver.Memo2(), Lines({"oops", driver.GetText("oops")}));
  EXPECT_EQ(driver.view.button1_caption, "実行");
  EXPECT_TRUE(driver.view.combo_enabled);
}

TEST(FormLogic, RunningLookWhileTheChildRuns) {
  LogicDriver driver;
  driver.Start("stdio.exe");
  EXPECT_TRUE(driver.logic.ShowsRunningLook());
  EXPECT_EQ(driver.view.button1_caption, "中断");
  EXPECT_FALSE(driver.view.combo_enabled);
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  EXPECT_EQ(driver.Memo1()[1], "stdio.exe started: this line is on standard output");
  EXPECT_TRUE(driver.logic.ShowsRunningLook());
  driver.view.edit2 = "exit 0";
  char32_t key = kEnterKey;
  driver.logic.Edit2KeyPress(key);
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.view.button1_caption, "実行");
  EXPECT_TRUE(driver.view.combo_enabled);
}

TEST(FormLogic, MissingProgramShowsErrorAndReturnsToIdle) {
  LogicDriver driver;
  driver.Start("no-such-program-for-the-form-test");
  // The error pane says what failed and why.
  const char* const kWhy = "no-such-program-for-the-form-test: not found";
  // The look is decided as soon as the click returns.
  EXPECT_FALSE(driver.logic.ShowsRunningLook());
  EXPECT_EQ(driver.view.button1_caption, "実行");
  EXPECT_TRUE(driver.view.combo_enabled);
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  EXPECT_EQ(driver.Memo1(), Lines({"Execute"}));
  EXPECT_EQ(driver.Memo2(), Lines({"Error", kWhy}));
  // Another click starts again instead of trying to stop a run.
  driver.logic.Button1Click();
  ASSERT_TRUE(driver.WaitMemo2Count(4));
  EXPECT_EQ(driver.Memo1(), Lines({"Execute", "Execute"}));
  EXPECT_EQ(driver.Memo2(), Lines({"Error", kWhy, "Error", kWhy}));
}

TEST(FormLogic, AbortShowsTerminatedThenExitCodeZero) {
  LogicDriver driver;
  driver.Start(kScript, {R"(out:ready\r\n)", "hang"});
  // A child is stopped only once it has spoken (a stop right at its start is another test's).
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("ready")));
  ASSERT_EQ(driver.view.button1_caption, "中断");
  driver.logic.Button1Click();
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(),
            Lines({"Execute", "ready", driver.GetText("ready"), "Terminated", "Exit[ExitCode:0]"}));
  EXPECT_TRUE(driver.view.combo_enabled);
}

TEST(FormLogic, ExitCodesAreShownSigned) {
  struct Case {
    std::vector<String> arguments;
    const char* exit_line;
  };
  const Case cases[] = {
      {{"exit:3"}, "Exit[ExitCode:3]"},
      {{"exit:255"}, "Exit[ExitCode:255]"},
  };
  LogicDriver driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_line);
    driver.Start(kScript, c.arguments);
    ASSERT_TRUE(driver.WaitRunEnded());
    EXPECT_EQ(driver.Memo1().back(), c.exit_line);
  }
  // Negative codes, as each system makes them.
  for (const NegativeExit& c : NegativeExits()) {
    SCOPED_TRACE(c.exit_line);
    driver.Start(c.program, c.arguments);
    ASSERT_TRUE(driver.WaitRunEnded());
    EXPECT_EQ(driver.Memo1().back(), c.exit_line);
  }
}

TEST(FormLogic, EnterSendsAndEmptiesSendButtonSendsAndKeeps) {
  LogicDriver driver;
  driver.Start("stdio.exe");
  ASSERT_TRUE(driver.WaitMemo1Count(3));

  driver.view.edit2 = "by enter";
  char32_t other = U'a';
  driver.logic.Edit2KeyPress(other);  // other keys pass unchanged
  EXPECT_EQ(other, U'a');
  EXPECT_EQ(driver.view.edit2, "by enter");
  char32_t enter = kEnterKey;
  driver.logic.Edit2KeyPress(enter);
  EXPECT_EQ(enter, 0u);  // swallowed
  EXPECT_EQ(driver.view.edit2, "");
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("by enter")));

  driver.view.edit2 = "by button";
  driver.logic.Button3Click();
  EXPECT_EQ(driver.view.edit2, "by button");
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("by button")));

  driver.view.edit2 = "exit 0";
  driver.logic.Button3Click();
  ASSERT_TRUE(driver.WaitRunEnded());
  const Lines sent(driver.Memo1().begin() + 3, driver.Memo1().begin() + 7);
  EXPECT_EQ(sent, Lines({"by enter", driver.GetText("by enter"), "by button",
                         driver.GetText("by button")}));
}

TEST(FormLogic, WhileIdleNothingIsSentAndEnterStillEmptiesTheField) {
  LogicDriver driver;
  driver.view.edit2 = "typed while idle";
  char32_t enter = kEnterKey;
  driver.logic.Edit2KeyPress(enter);
  EXPECT_EQ(enter, 0u);
  EXPECT_EQ(driver.view.edit2, "");
  driver.view.edit2 = "sent while idle";
  driver.logic.Button3Click();
  EXPECT_EQ(driver.view.edit2, "sent while idle");
  EXPECT_TRUE(driver.Memo1().empty());

  // Nothing was kept for a later run either: the child's first input is its end.
  driver.Start("stdio.exe");
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  driver.view.edit2 = "exit 0";
  driver.logic.Button3Click();
  ASSERT_TRUE(driver.WaitRunEnded());
  for (const String& line : driver.Memo1()) EXPECT_EQ(line.find("idle"), String::npos) << line;
}

TEST(FormLogic, EachListPositionSetsTheSeparatorItsItemNames) {
  struct Case {
    int index;
    TLFChar set;
  };
  const Case cases[] = {
      {0, TLFChar::CRLF}, {1, TLFChar::LF},       {2, TLFChar::CR},         {3, TLFChar::LFCR},
      {4, TLFChar::LFLF}, {5, TLFChar::CRLFOrLF}, {6, TLFChar::AnyLineEnd}, {-1, TLFChar::CRLF},
      {7, TLFChar::CRLF}, {2, TLFChar::CR},
  };
  LogicDriver driver;
  ASSERT_EQ(kComboBox1Items.size(), 7u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Something else first, so that the selection is seen to set it.
    driver.logic.Spawnlink1->SetLineFeedChar(c.set == TLFChar::CR ? TLFChar::LF : TLFChar::CR);
    driver.logic.ComboBox1Select(c.index);
    EXPECT_EQ(driver.logic.Spawnlink1->GetLineFeedChar(), c.set);
  }
  EXPECT_EQ(LineFeedOfItem(""), TLFChar::CRLF);
  EXPECT_EQ(LineFeedOfItem("crlf"), TLFChar::CRLF);
}

TEST(FormLogic, TheChosenSeparatorCutsTheOutputAndTheListIsDisabledDuringTheRun) {
  struct Case {
    int index;
    Lines bare;  // the lines as the child's bytes were cut
  };
  // The child writes a LF b CR LF c LF CR d (and no end of line).
  const Case cases[] = {
      {0, {"a\nb", "c\n\rd"}},        // CRLF
      {1, {"a", "b\r", "c", "\rd"}},  // LF
      {3, {"a\nb\r\nc", "d"}},        // LFCR
  };
  LogicDriver driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    driver.logic.ComboBox1Select(c.index);
    const std::size_t before = driver.Memo1().size();
    driver.Start(kScript, {R"(out:a\nb\r\nc\n\rd)"});
    EXPECT_FALSE(driver.view.combo_enabled);
    ASSERT_TRUE(driver.WaitRunEnded());
    EXPECT_TRUE(driver.view.combo_enabled);
    Lines bare;
    for (std::size_t i = before + 1; i + 1 < driver.Memo1().size(); i += 2) {
      bare.push_back(driver.Memo1()[i]);
    }
    EXPECT_EQ(bare, c.bare);
  }
}

TEST(FormLogic, LinesAreSentWithTheSystemsLineEnd) {
  // The child shows each line it reads up to LF, and a CR left in it as \r.
  LogicDriver driver;
  driver.Start(kScript, {"echo"});
  driver.view.edit2 = "2+3";
  char32_t key = kEnterKey;
  driver.logic.Edit2KeyPress(key);
#ifdef _WIN32
  const String echoed = "[2+3\\r]";
#else
  const String echoed = "[2+3]";
#endif
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText(echoed)));
  driver.logic.Button1Click();
  ASSERT_TRUE(driver.WaitRunEnded());
}

TEST(FormLogic, WithAnyLineEndAProgressLineIsDrawnInPlace) {
  struct Case {
    const char* name;
    int item;
    Lines bare;  // the rows of the child's lines, without their GetText rows
  };
  // Three states of a progress line, each ended by a lone CR, then a CR LF and a plain line;
  // the same on standard error; a last state that nothing follows stays.
  const std::vector<String> script = {
      R"(out:10%\r)",         "sleep:80",        R"(out:20%\r)", "sleep:80",
      R"(out:30%\r\ndone\n)", R"(err:e1\re2\r)", "sleep:80",     R"(out:99%\r)"};
  const Case cases[] = {
      {"AnyLineEnd", 6, {"30%", "done", "99%"}},
      // Cut at every CR, the states are lines of their own.
      {"CR", 2, {"10%", "20%", "30%", "\ndone\n99%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogicDriver driver;
    driver.logic.ComboBox1Select(c.item);
    driver.Start(kScript, script);
    ASSERT_TRUE(driver.WaitRunEnded());
    const Lines& shown = driver.Memo1();
    ASSERT_GE(shown.size(), 2u);
    Lines bare;
    for (std::size_t i = 1; i + 1 < shown.size(); i += 2) {
      EXPECT_EQ(shown[i + 1], driver.GetText(shown[i]));
      bare.push_back(shown[i]);
    }
    EXPECT_EQ(bare, c.bare);
    EXPECT_EQ(shown.front(), "Execute");
    EXPECT_EQ(shown.back(), "Exit[ExitCode:0]");
    if (c.item == 6) {
      EXPECT_EQ(driver.Memo2(), Lines({"e2", driver.GetText("e2")}));
    }
  }
}

// A child that pauses inside its last CR LF past the lone-CR delay (dd, pv): the late LF ends
// the row, so the last state stays and the next line takes a row of its own, as on a terminal.
TEST(FormLogic, WithAnyLineEndALateLfKeepsTheLastStateOnItsRow) {
  LogicDriver driver;
  driver.logic.ComboBox1Select(6);  // AnyLineEnd
  driver.Start(kScript, {R"(out:50%\r)", R"(out:100%\r)", "sleep:300", R"(out:\ndone\n)"});
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(), Lines({"Execute", "100%", driver.GetText("100%"), "done",
                                   driver.GetText("done"), "Exit[ExitCode:0]"}));
}

TEST(FormLogic, ClearEmptiesAPaneAndAProgressLineBeforeItIsNotTakenBackAfter) {
  LogicDriver driver;
  driver.logic.ComboBox1Select(6);  // AnyLineEnd
  driver.Start(kScript, {R"(out:50%\r)", R"(err:kept\n)", "read", R"(out:60%\r\n)"});
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("50%")));
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  driver.logic.ClearPane(TPaneStream::StdOut);
  EXPECT_TRUE(driver.Memo1().empty());
  EXPECT_EQ(driver.Memo2().size(), 2u);
  // The next state comes after the pane was emptied: it is added, and nothing else goes.
  driver.view.edit2 = "go";
  driver.logic.Button3Click();
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(), Lines({"60%", driver.GetText("60%"), "Exit[ExitCode:0]"}));
  driver.logic.ClearPane(TPaneStream::ErrOut);
  EXPECT_TRUE(driver.Memo2().empty());
}

TEST(FormLogic, TheHistoryLimitGoesToBothPanes) {
  LogicDriver driver;
  driver.logic.SetHistoryLimit(250);
  EXPECT_EQ(driver.logic.HistoryLimit(), 250u);
  EXPECT_EQ(driver.memo1.history_limit, 250u);
  EXPECT_EQ(driver.memo2.history_limit, 250u);
  driver.logic.SetHistoryLimit(0);
  EXPECT_EQ(driver.memo1.history_limit, 1u);
}

TEST(FormLogic, HistoryRowsAreAPositiveDecimalNumber) {
  struct Case {
    const char* text;
    std::optional<std::size_t> rows;
  };
  const Case cases[] = {
      {"500000", 500000},    {"1", 1},
      {"0", std::nullopt},   {"", std::nullopt},
      {"-5", std::nullopt},  {"1e6", std::nullopt},
      {" 10", std::nullopt}, {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HistoryRowsOfText(c.text), c.rows);
  }
}

TEST(FormLogic, SuccessiveRunsAccumulateInThePanes) {
  LogicDriver driver;
  for (std::size_t run = 1; run <= 2; ++run) {
    driver.Start(kScript, {R"(out:hello\r\n)", R"(err:oops\r\n)"});
    ASSERT_TRUE(driver.WaitRunEnded());
    ASSERT_TRUE(driver.WaitMemo2Count(2 * run));
  }
  const Lines one_run = {"Execute", "hello", driver.GetText("hello"), "Exit[ExitCode:0]"};
  Lines both = one_run;
  both.insert(both.end(), one_run.begin(), one_run.end());
  // The process ids differ; compare the bare lines and the shapes.
  ASSERT_EQ(driver.Memo1().size(), 8u);
  for (std::size_t i : {0u, 1u, 3u, 4u, 5u, 7u}) EXPECT_EQ(driver.Memo1()[i], both[i]) << i;
  EXPECT_EQ(driver.Memo2().size(), 4u);
}

TEST(FormLogic, PendingTextGoesWithItsStreamsNextLineTheEndOfTheRunAndANewStart) {
  struct Case {
    const char* event;
    std::function<void(LogicDriver&)> happen;
    bool clears_out, clears_err;
  };
  const Case cases[] = {
      {"a standard-output line", [](LogicDriver& d) { d.logic.Spawnlink1GetStdOut(7, "line"); },
       true, false},
      {"a standard-error line", [](LogicDriver& d) { d.logic.Spawnlink1GetErrOut(7, "line"); },
       false, true},
      {"the exit", [](LogicDriver& d) { d.logic.Spawnlink1Exit(*d.logic.Spawnlink1, 0); }, true,
       true},
      {"a failed run", [](LogicDriver& d) { d.logic.Spawnlink1Error(*d.logic.Spawnlink1, 1); },
       true, true},
      {"a new start", [](LogicDriver& d) { d.logic.Spawnlink1Execute(*d.logic.Spawnlink1); }, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    LogicDriver driver;
    driver.logic.Spawnlink1GetPendingStdOut(7, ">>> ");
    driver.logic.Spawnlink1GetPendingErrOut(7, "Password: ");
    ASSERT_EQ(driver.view.pending[0], String(">>> "));
    ASSERT_EQ(driver.view.pending[1], String("Password: "));
    c.happen(driver);
    EXPECT_EQ(driver.view.pending[0].has_value(), !c.clears_out);
    EXPECT_EQ(driver.view.pending[1].has_value(), !c.clears_err);
    // The pending text is never one of the panes' lines.
    for (const String& line : driver.Memo1()) EXPECT_EQ(line.find(">>>"), String::npos) << line;
    for (const String& line : driver.Memo2()) EXPECT_EQ(line.find("Password"), String::npos);
  }
  // A pane that shows nothing pending is left alone by its lines (a flood repaints nothing more).
  LogicDriver driver;
  driver.logic.Spawnlink1GetStdOut(7, "line");
  driver.logic.Spawnlink1Exit(*driver.logic.Spawnlink1, 0);
  EXPECT_TRUE(driver.view.pending_log.empty());
}

TEST(FormLogic, PromptsShowAfterTheirDelayAreReplacedAndGoWithTheirLineAndTheRun) {
  LogicDriver driver;
  EXPECT_EQ(driver.logic.Spawnlink1->PendingLineDelay(), kPendingLineDelay);
  driver.Start(kScript,
               {"out:>>> ", "err:Password: ", "read", "out:more", "read", R"(out:\r\n)", "read"});
  ASSERT_TRUE(PumpUntil([&] { return driver.view.pending[0] && driver.view.pending[1]; }));
  EXPECT_EQ(*driver.view.pending[0], ">>> ");
  EXPECT_EQ(*driver.view.pending[1], "Password: ");
  EXPECT_EQ(driver.Memo1(), Lines({"Execute"}));
  EXPECT_TRUE(driver.Memo2().empty());

  // More text on the same line replaces what the pane shows.
  driver.view.edit2 = "1";
  driver.logic.Button3Click();
  ASSERT_TRUE(PumpUntil([&] { return driver.view.pending[0] == String(">>> more"); }));
  // Its end delivers the whole line, once, and the pane's pending text goes; the other stream's
  // stays.
  driver.view.edit2 = "2";
  driver.logic.Button3Click();
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText(">>> more")));
  EXPECT_EQ(driver.Memo1(), Lines({"Execute", ">>> more", driver.GetText(">>> more")}));
  EXPECT_FALSE(driver.view.pending[0].has_value());
  EXPECT_EQ(driver.view.pending[1], String("Password: "));

  // The end of the run takes the rest, and nothing comes back after it.
  driver.view.edit2 = "3";
  driver.logic.Button3Click();
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_FALSE(driver.view.pending[0].has_value());
  EXPECT_FALSE(driver.view.pending[1].has_value());
  const std::vector<std::string> log = driver.view.pending_log;
  CheckSynchronize(std::chrono::milliseconds(300));
  EXPECT_EQ(driver.view.pending_log, log);
  ASSERT_EQ(log.size(), 5u);
  // The two prompts come in either order.
  EXPECT_EQ(std::min(log[0], log[1]), "err shows Password: ");
  EXPECT_EQ(std::max(log[0], log[1]), "out shows >>> ");
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()),
            std::vector<std::string>({"out shows >>> more", "out clears", "err clears"}));
}

TEST(FormLogic, ChosenFileGoesIntoTheFieldAndTheRunnerQuotedWhenItMustBe) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "form logic test folder";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(fs::create_directories(folder));
  const fs::path child = fs::path(BinPath(kScript)).replace_extension(ProgramSuffix());
  const fs::path program = folder / ("it's a child" + ProgramSuffix());
  fs::copy_file(child, program);

  LogicDriver driver;
  // Cancelled: nothing changes.
  driver.logic.Button2Click();
  EXPECT_EQ(driver.view.dialogs, 1);
  EXPECT_EQ(driver.view.edit1, "stdio.exe");
  EXPECT_EQ(driver.logic.Spawnlink1->CommandLine(), "stdio.exe");

  driver.view.chosen_file = program.string();
  driver.logic.Button2Click();
  const String command_line = driver.logic.Spawnlink1->CommandLine();
  EXPECT_EQ(driver.view.edit1, command_line);
  EXPECT_NE(command_line, program.string());  // quoted
  const auto words = SplitCommandLine(command_line + " more");
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, std::vector<std::string>({program.string(), "more"}));

  driver.view.edit3 = Arguments({R"(out:found\r\n)"});
  driver.logic.Button1Click();
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(),
            Lines({"Execute", "found", driver.GetText("found"), "Exit[ExitCode:0]"}));
  fs::remove_all(folder, ignored);

  EXPECT_EQ(ProgramWord("stdio.exe"), "stdio.exe");
}

TEST(FormLogic, QuitButtonClosesTheView) {
  LogicDriver driver;
  driver.logic.Button4Click();
  EXPECT_EQ(driver.view.closes, 1);
}

TEST(FormLogic, ShutdownDuringARunEndsTheChildAndNothingReachesTheViewAfter) {
  LogicDriver driver;
  driver.Start("stdio.exe");
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  const std::uint32_t pid = driver.logic.Spawnlink1->dwProcessID();
  ASSERT_FALSE(ProcessGone(pid));
  const int changes = driver.view.changes;
  const Lines memo1 = driver.Memo1();
  const Lines memo2 = driver.Memo2();
  driver.logic.Shutdown();
  EXPECT_EQ(driver.logic.Spawnlink1, nullptr);
  EXPECT_TRUE(ProcessGone(pid));
  // Whatever was still queued for the main thread runs now and reaches neither view nor panes.
  CheckSynchronize(std::chrono::milliseconds(100));
  // The handlers of the view's controls do nothing any more.
  driver.logic.Button1Click();
  driver.logic.Button3Click();
  char32_t enter = kEnterKey;
  driver.logic.Edit2KeyPress(enter);
  driver.logic.ComboBox1Select(1);
  driver.logic.Shutdown();
  EXPECT_EQ(driver.view.changes, changes);
  EXPECT_EQ(driver.Memo1(), memo1);
  EXPECT_EQ(driver.Memo2(), memo2);
}

TEST(FormLogic, ShutdownWhileOutputFloodsInIsClean) {
  LogicDriver driver;
  driver.Start(kScript, {"flood:100000000:80"});
  ASSERT_TRUE(driver.WaitMemo1Count(1000));
  const std::uint32_t pid = driver.logic.Spawnlink1->dwProcessID();
  driver.logic.Button1Click();  // "中断": the stop is under way...
  driver.logic.Shutdown();      // ...when the window goes
  EXPECT_TRUE(ProcessGone(pid));
  const std::size_t shown = driver.Memo1().size();
  CheckSynchronize(std::chrono::milliseconds(100));
  EXPECT_EQ(driver.Memo1().size(), shown);
}

}  // namespace
}  // namespace spawnlink::testing
