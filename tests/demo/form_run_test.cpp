// Runs through the window: what each event of the runner shows, and the window's two looks.
#include <gtest/gtest.h>

#include <spawnlink/EventText.h>

#include "FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

const QString kScript = QStringLiteral("child-script");

TEST(FormRun, NormalRunShowsEachLineTwiceThenTheExitLine) {
  FormDriver driver;
  // The argument string is split like a command line: each single-quoted word is one step for the
  // child, and the steps run in the order given.
  driver.Start(kScript, QStringLiteral(R"('out:hello\r\n' 'err:oops\r\n' exit:0)"));
  ASSERT_TRUE(driver.WaitRunEnded());
  // Each standard-output line shows bare and then as its GetText row, between the Execute line and
  // the exit line; Memo2 gets standard-error lines the same way, with no Execute or Exit row.
  EXPECT_EQ(driver.Memo1(),
            QStringList({"Execute", "hello", driver.GetText("hello"), "Exit[ExitCode:0]"}));
  EXPECT_EQ(driver.Memo2(), QStringList({"oops", driver.GetText("oops")}));
  // Once the run has ended, the window is back in its idle look: the separator list is enabled and
  // Button1 reads 実行 again.
  EXPECT_FALSE(driver.form().ShowsRunningLook());
  EXPECT_TRUE(driver.form().ComboBox1->isEnabled());
  EXPECT_EQ(driver.form().Button1->text(), QStringLiteral("実行"));
}

TEST(FormRun, RunningLookWhileTheChildRuns) {
  FormDriver driver;
  // With no arguments the default child runs; it prints a start line and then waits for input.
  driver.Start(QStringLiteral("stdio.exe"));
  // Start sets the running look before any output arrives: Button1 reads 中断 and the separator list
  // is disabled.
  EXPECT_TRUE(driver.form().ShowsRunningLook());
  EXPECT_EQ(driver.form().Button1->text(), QStringLiteral("中断"));
  EXPECT_FALSE(driver.form().ComboBox1->isEnabled());
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  EXPECT_TRUE(driver.form().ShowsRunningLook());
  driver.form().Edit2->setText(QStringLiteral("exit 0"));
  // stdio.exe ends when it reads "exit 0", so this Enter ends the run.
  driver.PressEnterInEdit2();
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1().constLast(), QStringLiteral("Exit[ExitCode:0]"));
}

TEST(FormRun, MissingProgramShowsErrorAndReturnsToIdle) {
  FormDriver driver;
  driver.Start(QStringLiteral("no-such-program-for-the-window-test"));
  // The error pane says what failed and why.
  const char* const kWhy = "no-such-program-for-the-window-test: not found";
  // The look is decided as soon as the click returns.
  EXPECT_FALSE(driver.form().ShowsRunningLook());
  // The runner itself reports no running child, not just the window's look.
  EXPECT_FALSE(driver.form().Spawnlink1->IsRunning());
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  EXPECT_EQ(driver.Memo1(), QStringList({"Execute"}));
  EXPECT_EQ(driver.Memo2(), QStringList({"Error", kWhy}));
  // Another click starts again instead of trying to stop a run.
  driver.Click(driver.form().Button1);
  ASSERT_TRUE(driver.WaitMemo2Count(4));
  EXPECT_EQ(driver.Memo1(), QStringList({"Execute", "Execute"}));
  EXPECT_EQ(driver.Memo2(), QStringList({"Error", kWhy, "Error", kWhy}));
}

TEST(FormRun, AbortShowsTerminatedThenExitCodeZero) {
  FormDriver driver;
  driver.Start(kScript, QStringLiteral(R"('out:ready\r\n' hang)"));
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText("ready")));
  ASSERT_EQ(driver.form().Button1->text(), QStringLiteral("中断"));
  // With a child running, the same button stops it; Terminated comes before the exit line, and the
  // code shown after an abort is 0.
  driver.Click(driver.form().Button1);
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(), QStringList({"Execute", "ready", driver.GetText("ready"), "Terminated",
                                         "Exit[ExitCode:0]"}));
  EXPECT_TRUE(driver.form().ComboBox1->isEnabled());
}

// One run per case: the program, its argument string, and the exit line expected as the last row
// of Memo1.
struct ExitCase {
  const char* program;
  const char* arguments;
  const char* exit_line;
};

TEST(FormRun, ExitCodesAreShownSigned) {
  const ExitCase cases[] = {
      {"child-script", "exit:3", "Exit[ExitCode:3]"},
      {"child-script", "exit:255", "Exit[ExitCode:255]"},
      // A child ended by a signal reports minus the signal's number (15: SIGTERM, 9: SIGKILL).
      {"child-raise", "15", "Exit[ExitCode:-15]"},
      {"child-raise", "9", "Exit[ExitCode:-9]"},
  };
  // One driver serves every case, so the panes keep growing and only the newest last row is
  // compared.
  FormDriver driver;
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.exit_line);
    driver.Start(QString::fromLatin1(c.program), QString::fromLatin1(c.arguments));
    ASSERT_TRUE(driver.WaitRunEnded());
    EXPECT_EQ(driver.Memo1().constLast(), QString::fromLatin1(c.exit_line));
  }
}

TEST(FormRun, ExitLineFormatsTheFullSignedRange) {
  EXPECT_EQ(ExitLine(0), "Exit[ExitCode:0]");
  // 0x80000000 cast to int32 is the most negative value, -2147483648, so the widest negative code
  // must fit the line.
  EXPECT_EQ(ExitLine(static_cast<std::int32_t>(0x80000000u)), "Exit[ExitCode:-2147483648]");
  // All bits set reads as -1, not as 4294967295.
  EXPECT_EQ(ExitLine(static_cast<std::int32_t>(0xFFFFFFFFu)), "Exit[ExitCode:-1]");
  EXPECT_EQ(ExitLine(0x7FFFFFFF), "Exit[ExitCode:2147483647]");
  // The process id is unsigned: the largest uint32 prints as it is.
  EXPECT_EQ(GetTextLine(4294967295u, "x"), "GetText[PrcessID:4294967295]: x");
}

TEST(FormRun, SuccessiveRunsAccumulateInThePanes) {
  FormDriver driver;
  // The panes are not cleared between runs, so the second run's rows follow the first run's.
  for (int run = 1; run <= 2; ++run) {
    driver.Start(kScript, QStringLiteral(R"('out:hello\r\n' 'err:oops\r\n')"));
    ASSERT_TRUE(driver.WaitRunEnded());
    // Memo2 gains two rows per run: 2 after the first run, 4 after the second.
    ASSERT_TRUE(driver.WaitMemo2Count(2 * run));
  }
  const QStringList memo1 = driver.Memo1();
  ASSERT_EQ(memo1.size(), 8);
  // Rows 2 and 6 are GetText rows with each run's own process id, so only the fixed rows are
  // compared.
  EXPECT_EQ(memo1.mid(0, 2), QStringList({"Execute", "hello"}));
  EXPECT_EQ(memo1.mid(4, 2), QStringList({"Execute", "hello"}));
  EXPECT_EQ(memo1[7], QStringLiteral("Exit[ExitCode:0]"));
  EXPECT_EQ(driver.Memo2().size(), 4);
}

TEST(FormRun, OutputBytesAreShownDecodedWithInvalidBytesReplaced) {
  FormDriver driver;
  // "日本" in UTF-8, then a byte that starts no character.
  driver.Start(kScript, QStringLiteral(R"('out:\xe6\x97\xa5\xe6\x9c\xac \xff end\r\n')"));
  ASSERT_TRUE(driver.WaitRunEnded());
  ASSERT_GE(driver.Memo1().size(), 2);
  // The six UTF-8 bytes become 日本, the lone 0xFF becomes U+FFFD, and the spaces around it stay.
  EXPECT_EQ(driver.Memo1()[1], QStringLiteral("日本 \uFFFD end"));
}

}  // namespace
}  // namespace spawnlink::testing
