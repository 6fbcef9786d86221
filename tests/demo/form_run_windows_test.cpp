// Runs through the Win32 window, driven with window messages: clicks, Enter, the list's keys,
// the panes and their copying, and closing during a run.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformChildren.h"
#include "WideText_windows.h"
#include "Win32FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;
using Lines = std::vector<std::wstring>;

// The keyboard state of this thread with Ctrl held, for as long as this lives.
class CtrlHeld {
 public:
  // The state holds 256 entries, one per virtual key; the high bit 0x80 marks a key as down, so
  // only Ctrl changes in the copy that is installed.
  CtrlHeld() {
    GetKeyboardState(saved_);
    BYTE held[256];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(held));
    held[VK_CONTROL] = 0x80;
    SetKeyboardState(held);
  }
  // Putting back the saved state releases Ctrl when the scope ends, also when an ASSERT returns
  // early.
  ~CtrlHeld() { SetKeyboardState(saved_); }

 private:
  BYTE saved_[256] = {};
};

// Returns the clipboard's Unicode text, an empty string when it has none, and a marker text when
// it cannot be opened, so a failed open shows in the failure message.
std::wstring ClipboardText() {
  if (!OpenClipboard(nullptr)) return L"(no clipboard)";
  std::wstring text;
  // The data is a global memory handle: it is locked to read it, and the text is copied before it
  // is unlocked.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  // The clipboard is closed on every path that opened it.
  CloseClipboard();
  return text;
}

TEST(Win32FormRun, DefaultChildRunsRightAfterStartAndStops) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  // The field's default command line runs stdio.exe.
  driver.Click(form.Button1);
  EXPECT_TRUE(form.ShowsRunningLook());
  EXPECT_EQ(WindowText(form.Button1), L"中断");
  EXPECT_FALSE(IsWindowEnabled(form.ComboBox1));
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  // The start of stdio.exe also yields two rows in the error pane.
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  EXPECT_EQ(driver.Memo1()[1], L"stdio.exe started: this line is on standard output");
  EXPECT_EQ(driver.Memo1()[2],
            driver.GetText(L"stdio.exe started: this line is on standard output"));
  // The button now reads 中断, so this click stops the child.
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitRunEnded());
  const Lines memo1 = driver.Memo1();
  // Only the last two rows are fixed, since the rows before them depend on how far the child got.
  EXPECT_EQ(Lines(memo1.end() - 2, memo1.end()), Lines({L"Terminated", L"Exit[ExitCode:0]"}));
  EXPECT_EQ(WindowText(form.Button1), L"実行");
  EXPECT_TRUE(IsWindowEnabled(form.ComboBox1));
}

TEST(Win32FormRun, BothPanesShowTheirLinesTwiceAndAMissingProgramShowsError) {
  Win32FormDriver driver;
  driver.Start(L"child-script", LR"("out:hello\r\n" "err:oops\r\n" exit:-1)");
  ASSERT_TRUE(driver.WaitRunEnded());
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  EXPECT_EQ(driver.Memo1(),
            Lines({L"Execute", L"hello", driver.GetText(L"hello"), L"Exit[ExitCode:-1]"}));
  EXPECT_EQ(driver.Memo2(), Lines({L"oops", driver.GetText(L"oops")}));

  // The same driver starts again, so the failed start's rows follow the first run's.
  driver.Start(L"no-such-program-for-the-window-test");
  EXPECT_FALSE(driver.form().ShowsRunningLook());
  ASSERT_TRUE(driver.WaitMemo2Count(4));
  // A failed start adds only Execute to Memo1; Memo2 gets Error and then the reason.
  EXPECT_EQ(driver.Memo1().back(), L"Execute");
  const Lines memo2 = driver.Memo2();
  EXPECT_EQ(Lines(memo2.end() - 2, memo2.end()),
            Lines({L"Error", L"no-such-program-for-the-window-test: not found"}));
}

TEST(Win32FormRun, EnterSendsAndEmptiesSendButtonSendsAndKeeps) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitMemo1Count(3));

  SetFocus(form.Edit2);
  SetWindowTextW(form.Edit2, L"by enter");
  // Enter sends the field's text and then empties the field.
  driver.PressKey(form.Edit2, VK_RETURN);
  EXPECT_EQ(WindowText(form.Edit2), L"");
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText(L"by enter")));
  // Other characters reach the field unchanged.
  SendMessageW(form.Edit2, WM_CHAR, L'x', 1);
  EXPECT_EQ(WindowText(form.Edit2), L"x");

  SetWindowTextW(form.Edit2, L"by button");
  driver.Click(form.Button3);
  // The button sends the text and leaves it in the field.
  EXPECT_EQ(WindowText(form.Edit2), L"by button");
  ASSERT_TRUE(driver.WaitMemo1Has(driver.GetText(L"by button")));

  SetWindowTextW(form.Edit2, L"exit 0");
  driver.PressKey(form.Edit2, VK_RETURN);
  ASSERT_TRUE(driver.WaitRunEnded());
  const Lines memo1 = driver.Memo1();
  // Rows 3 to 6 come after Execute, the start line and its GetText row; each sent line comes back
  // bare and as its GetText row.
  EXPECT_EQ(Lines(memo1.begin() + 3, memo1.begin() + 7),
            Lines({L"by enter", driver.GetText(L"by enter"), L"by button",
                   driver.GetText(L"by button")}));
}

TEST(Win32FormRun, ListKeysSetTheSeparatorEachItemNamesAndTheListIsDisabledDuringARun) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  // The separator that each list position stands for, by index 0 to 6.
  const TLFChar by_position[] = {TLFChar::CRLF,      TLFChar::LF,   TLFChar::CR,
                                 TLFChar::LFCR,      TLFChar::LFLF, TLFChar::CRLFOrLF,
                                 TLFChar::AnyLineEnd};
  ASSERT_EQ(SendMessageW(form.ComboBox1, CB_GETCOUNT, 0, 0), 7);
  EXPECT_EQ(SendMessageW(form.ComboBox1, CB_GETCURSEL, 0, 0), 0);
  SetFocus(form.ComboBox1);
  // Each Down moves one position and sets the runner's separator at once, without a run; the Up
  // loop then walks back to position 0.
  for (int index = 1; index <= 6; ++index) {
    driver.PressKey(form.ComboBox1, VK_DOWN);
    ASSERT_EQ(SendMessageW(form.ComboBox1, CB_GETCURSEL, 0, 0), index);
    EXPECT_EQ(form.Spawnlink1->GetLineFeedChar(), by_position[index]) << index;
  }
  for (int index = 5; index >= 0; --index) {
    driver.PressKey(form.ComboBox1, VK_UP);
    ASSERT_EQ(SendMessageW(form.ComboBox1, CB_GETCURSEL, 0, 0), index);
    EXPECT_EQ(form.Spawnlink1->GetLineFeedChar(), by_position[index]) << index;
  }

  // LF: the child's a LF b shows as two lines.
  driver.PressKey(form.ComboBox1, VK_DOWN);
  // One Down from position 0 selects LF.
  ASSERT_EQ(form.Spawnlink1->GetLineFeedChar(), TLFChar::LF);
  // sleep:300 keeps the child running long enough to test the disabled list.
  driver.Start(L"child-script", LR"("out:a\nb\n" "sleep:300")");
  EXPECT_FALSE(IsWindowEnabled(form.ComboBox1));
  // A disabled window takes no focus, so no key reaches it.
  SetFocus(form.ComboBox1);
  EXPECT_NE(GetFocus(), form.ComboBox1);
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_TRUE(IsWindowEnabled(form.ComboBox1));
  // Cut at LF, a and b arrive as two lines, each followed by its GetText row.
  EXPECT_EQ(driver.Memo1(), Lines({L"Execute", L"a", driver.GetText(L"a"), L"b",
                                   driver.GetText(L"b"), L"Exit[ExitCode:0]"}));
}

TEST(Win32FormRun, PaneShowsTheLinesOfOneTurnTogetherAndFollowsTheEnd) {
  Win32FormDriver driver;
  TMemoPane& pane = driver.form().Memo1;
  // All 5000 adds happen within one turn of the message loop, so the pane only queues them.
  for (int i = 0; i < 5000; ++i) pane.Add("line " + std::to_string(i));
  EXPECT_EQ(pane.LineCount(), 0u);  // nothing shown before the loop turns
  // AddedCount counts the queued lines as soon as Add returns.
  EXPECT_EQ(pane.AddedCount(), 5000u);
  // One pumped turn shows all 5000 together.
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 5000; }));
  EXPECT_EQ(pane.LineText(4999), L"line 4999");
  ASSERT_GT(pane.VisibleRows(), 5u);
  // Following the end, the top row is the last full page: with R visible rows it is 5000 − R, so
  // row 4999 is at the bottom.
  EXPECT_EQ(pane.TopRow(), 5000 - pane.VisibleRows());
  SCROLLINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(pane.Handle(), SB_VERT, &bar));
  // The scroll bar has one unit per line (0 to 4999), a page of the visible rows, and the top row
  // as its position.
  EXPECT_EQ(bar.nMax, 4999);
  EXPECT_EQ(bar.nPage, pane.VisibleRows());
  EXPECT_EQ(static_cast<std::size_t>(bar.nPos), pane.TopRow());

  // Scrolled up (by the scroll bar), the view stays where the user put it.
  SendMessageW(pane.Handle(), WM_VSCROLL, SB_TOP, 0);
  SendMessageW(pane.Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(pane.TopRow(), 1u);
  pane.Add("one more");
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 5001; }));
  // A new line does not move a view that was scrolled away from the end.
  EXPECT_EQ(pane.TopRow(), 1u);
  // Ctrl+End goes back to the end, which the view follows again.
  {
    CtrlHeld ctrl;
    // The pane reads Ctrl from the keyboard state, hence CtrlHeld; an lParam of 1 is a repeat
    // count of 1.
    SendMessageW(pane.Handle(), WM_KEYDOWN, VK_END, 1);
  }
  // Back at the end after the new line: 5001 − R.
  EXPECT_EQ(pane.TopRow(), 5001 - pane.VisibleRows());
  // A CR or LF inside a line shows as a blank.
  pane.Add("a\rb\nc");
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 5002; }));
  // Both the CR and the LF became blanks.
  EXPECT_EQ(pane.LineText(5001), L"a b c");
}

TEST(Win32FormRun, CtrlCCopiesTheSelectedLinesAndCtrlASelectsAll) {
  Win32FormDriver driver;
  TMemoPane& pane = driver.form().Memo2;
  for (const char* line : {"first", "second", "third", "fourth"}) pane.Add(line);
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 4; }));
  // A click on the second row, a Shift+click on the third.
  const int row = pane.RowHeight();
  // Rows are RowHeight pixels tall with 2 pixels above the first row, so y = 2 + row + row/2 is
  // the middle of row index 1; the Shift click below aims at index 2.
  SendMessageW(pane.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 2 + row + row / 2));
  SendMessageW(pane.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 2 + row + row / 2));
  // MK_SHIFT extends the selection from the row clicked before.
  SendMessageW(pane.Handle(), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT,
               MAKELPARAM(5, 2 + 2 * row + row / 2));
  SendMessageW(pane.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 2 + 2 * row + row / 2));
  EXPECT_EQ(GetFocus(), pane.Handle());
  ASSERT_TRUE(pane.Selection().has_value());
  // The selection is the inclusive pair of first and last row indexes.
  EXPECT_EQ(*pane.Selection(), std::make_pair(std::size_t{1}, std::size_t{2}));
  {
    CtrlHeld ctrl;
    SendMessageW(pane.Handle(), WM_KEYDOWN, 'C', 1);
  }
  // The copied rows are joined by CR LF, with no line end after the last row.
  EXPECT_EQ(ClipboardText(), L"second\r\nthird");
  {
    CtrlHeld ctrl;
    // Ctrl+A selects all four rows; Ctrl+C in the same scope copies them.
    SendMessageW(pane.Handle(), WM_KEYDOWN, 'A', 1);
    SendMessageW(pane.Handle(), WM_KEYDOWN, 'C', 1);
  }
  EXPECT_EQ(ClipboardText(), L"first\r\nsecond\r\nthird\r\nfourth");
}

TEST(Win32FormRun, QuitDuringARunClosesTheWindowAndEndsTheChild) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  driver.Click(form.Button1);
  ASSERT_TRUE(driver.WaitMemo1Count(3));
  // The process id is read while the window is still open.
  const std::uint32_t pid = form.Spawnlink1->dwProcessID();
  ASSERT_FALSE(ProcessGone(pid));
  const HWND window = form.Handle();
  // Quitting closes the window and, during a run, ends the child before the click returns.
  driver.Click(form.Button4);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_TRUE(ProcessGone(pid));
  // The condition is never true, so this pumps for the full 100 ms and handles, after the window
  // is gone, whatever the ended run had posted.
  PumpMessagesUntil([] { return false; }, 100);  // whatever was still posted runs now
}

TEST(Win32FormRun, DestroyingTheWindowWhileOutputFloodsInIsClean) {
  Win32FormDriver driver;
  driver.Start(L"child-script", L"flood:100000000:80");
  // A thousand rows show the flood is under way before the stop.
  ASSERT_TRUE(driver.WaitMemo1Count(1000));
  const std::uint32_t pid = driver.form().Spawnlink1->dwProcessID();
  driver.Click(driver.form().Button1);  // "中断": the stop is under way...
  // The window is destroyed before the stop's end is reported.
  driver.DestroyForm();                 // ...when the window goes
  EXPECT_TRUE(ProcessGone(pid));
  PumpMessagesUntil([] { return false; }, 100);
}

}  // namespace
}  // namespace spawnlink::testing
