// The Win32 panes' unfinished text (a prompt): drawn below the last line in grey, replaced as it
// changes, gone with the stream's next line and the end of the run; never a line of the pane.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PaneDrawing_windows.h"
#include "Win32FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;
using Rows = std::vector<std::wstring>;

std::wstring ClipboardText() {
  if (!OpenClipboard(nullptr)) return L"(no clipboard)";
  std::wstring text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

TEST(Win32PanePending, DrawnBelowTheLastLineInGreyNeverALineAndGoneWhenCleared) {
  Win32FormDriver driver;
  TMemoPane& pane = driver.form().Memo1;
  ASSERT_LT(Grey(GetSysColor(COLOR_WINDOWTEXT)), Grey(TMemoPane::PendingColor()));
  pane.Add("first line");
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 1; }));
  pane.ShowPending("Python 3\n>>> ");
  EXPECT_EQ(pane.PendingRows(), Rows({L"Python 3", L">>> "}));
  EXPECT_EQ(pane.Lines(), Rows({L"first line"}));
  {
    const PaneDrawing drawn(pane);
    ASSERT_TRUE(drawn.RowInked(0));
    EXPECT_TRUE(drawn.RowInked(1));
    EXPECT_TRUE(drawn.RowInked(2));
    EXPECT_FALSE(drawn.RowInked(3));
    // The line in the text's colour, the pending rows lighter.
    EXPECT_LT(drawn.DarkestInRow(0), drawn.DarkestInRow(1));
    EXPECT_LT(drawn.DarkestInRow(0), drawn.DarkestInRow(2));
  }
  // Selecting and copying take the lines only.
  pane.SelectAll();
  EXPECT_EQ(pane.Selection(), std::make_optional(std::make_pair<std::size_t, std::size_t>(0, 0)));
  ASSERT_TRUE(pane.CopySelection());
  EXPECT_EQ(ClipboardText(), L"first line");

  // Replaced as it changes.
  pane.ShowPending(">>> pri");
  EXPECT_EQ(pane.PendingRows(), Rows({L">>> pri"}));
  {
    const PaneDrawing drawn(pane);
    EXPECT_TRUE(drawn.RowInked(1));
    EXPECT_FALSE(drawn.RowInked(2));
  }
  pane.ClearPending();
  EXPECT_TRUE(pane.PendingRows().empty());
  const PaneDrawing drawn(pane);
  EXPECT_TRUE(drawn.RowInked(0));
  EXPECT_FALSE(drawn.RowInked(1));
}

TEST(Win32PanePending, AtTheEndTheViewFollowsItsRowsAndGivesThemBack) {
  Win32FormDriver driver;
  TMemoPane& pane = driver.form().Memo2;
  for (int i = 0; i < 40; ++i) pane.Add("line " + std::to_string(i));
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 40; }));
  ASSERT_LT(pane.VisibleRows(), 40u);
  ASSERT_EQ(pane.TopRow() + pane.VisibleRows(), 40u);
  pane.ShowPending("one\ntwo\n>>> ");
  EXPECT_EQ(pane.TopRow() + pane.VisibleRows(), 43u);
  SCROLLINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(pane.Handle(), SB_VERT, &bar));
  EXPECT_EQ(bar.nMax, 42);
  pane.ClearPending();
  EXPECT_EQ(pane.TopRow() + pane.VisibleRows(), 40u);
}

TEST(Win32PanePending, TheWindowShowsAPromptUntilItsLineAndTheRunEnds) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  driver.Start(L"child-script", LR"("out:>>> " "err:Password: " read "out:done\r\n" hang)");
  ASSERT_TRUE(PumpMessagesUntil([&] {
    return form.Memo1.PendingRows() == Rows({L">>> "}) &&
           form.Memo2.PendingRows() == Rows({L"Password: "});
  }));
  EXPECT_EQ(driver.Memo1(), Rows({L"Execute"}));
  EXPECT_TRUE(driver.Memo2().empty());

  // The prompt's line ends: the pane has it as a line, and the pending text goes.
  SetWindowTextW(form.Edit2, L"answer");
  driver.Click(form.Button3);
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText(L">>> done")));
  EXPECT_TRUE(form.Memo1.PendingRows().empty());
  EXPECT_EQ(form.Memo2.PendingRows(), Rows({L"Password: "}));

  driver.Click(form.Button1);  // "中断"
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_TRUE(form.Memo1.PendingRows().empty());
  EXPECT_TRUE(form.Memo2.PendingRows().empty());
  PumpMessagesUntil([] { return false; }, 300);
  EXPECT_TRUE(form.Memo2.PendingRows().empty());
}

}  // namespace
}  // namespace spawnlink::testing
