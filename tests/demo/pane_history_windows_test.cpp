// The Win32 panes' bounded history and context menu: beyond its limit a pane drops its oldest
// rows, and what the user looks at and selected stays on its lines; "Clear" in the menu empties
// the pane it was opened on. The smallest window keeps every control in reach.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FormGeometry.h"
#include "Win32FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

// Appends rows "row FIRST" .. "row FIRST+COUNT-1" to `pane` and lets the window show them.
void AddRows(TMemoPane& pane, int first, int count) {
  for (int i = first; i < first + count; ++i) pane.Add("row " + std::to_string(i));
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.AddedCount() == 0; }));
}

std::wstring TopText(const TMemoPane& pane) {
  return pane.LineText(pane.TopRow());
}

TEST(Win32PaneHistory, OldestRowsGoAndTheViewAndTheSelectionStayOnTheirLines) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  form.Logic().SetHistoryLimit(100);
  TMemoPane& pane = form.Memo1;
  AddRows(pane, 0, 100);
  pane.ScrollTo(50);  // the user scrolls up
  const int row = pane.RowHeight();
  SendMessageW(pane.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 2 + 5 * row + row / 2));
  SendMessageW(pane.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 2 + 5 * row + row / 2));
  ASSERT_EQ(pane.SelectedText(), L"row 55");

  AddRows(pane, 100, 30);
  EXPECT_EQ(pane.LineCount(), 100u);
  EXPECT_EQ(pane.LineText(0), L"row 30");
  EXPECT_EQ(TopText(pane), L"row 50");
  EXPECT_EQ(pane.SelectedText(), L"row 55");

  AddRows(pane, 130, 5000);
  EXPECT_FALSE(pane.Selection().has_value());
  EXPECT_EQ(pane.LineText(0), L"row 5030");
  EXPECT_EQ(TopText(pane), L"row 5030");
  form.Logic().SetHistoryLimit(10);
  EXPECT_EQ(pane.Lines().front(), L"row 5120");
}

TEST(Win32PaneHistory, ClearInTheContextMenuEmptiesThatPane) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  driver.Start(L"child-script", LR"("out:one\r\n" "err:two\r\n")");
  ASSERT_TRUE(driver.WaitRunEnded());
  ASSERT_TRUE(driver.WaitMemo2Count(2));
  // A right click opens the menu; its last item, "Clear", is chosen with the keyboard (Up from
  // none chosen goes to the last item, Enter takes it) while the menu runs.
  HWND pane = form.Memo1.Handle();
  PostMessageW(pane, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(pane, WM_KEYDOWN, VK_RETURN, 0);
  POINT at{10, 10};
  ClientToScreen(pane, &at);
  SendMessageW(pane, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane), MAKELPARAM(at.x, at.y));
  EXPECT_TRUE(PumpMessagesUntil([&] { return driver.Memo1().empty(); }));
  EXPECT_EQ(driver.Memo2().size(), 2u);

  driver.Start(L"child-script", LR"("out:three\r\n")");
  ASSERT_TRUE(driver.WaitRunEnded());
  EXPECT_EQ(driver.Memo1(),
            std::vector<std::wstring>(
                {L"Execute", L"three", driver.GetText(L"three"), L"Exit[ExitCode:0]"}));
}

TEST(Win32PaneHistory, AtItsSmallestEveryControlIsInReach) {
  Win32FormDriver driver;
  TForm1& form = driver.form();
  ASSERT_EQ(form.Dpi(), 96);
  SetWindowPos(form.Handle(), nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, kFormMinClientWidth);
  EXPECT_EQ(client.bottom, kFormMinClientHeight);
  for (HWND control : {form.Edit1, form.Edit2, form.Edit3, form.Button1, form.Button2, form.Button3,
                       form.Button4, form.ComboBox1, form.Memo1.Handle(), form.Memo2.Handle()}) {
    const RECT place = PlaceIn(control, form.Handle());
    EXPECT_TRUE(place.left >= 0 && place.top >= 0 && place.right <= client.right &&
                place.bottom <= client.bottom)
        << GetDlgCtrlID(control) << ": " << place.left << "," << place.top << "-" << place.right
        << "," << place.bottom;
  }
  EXPECT_GE(form.Memo1.VisibleRows(), 2u);
}

}  // namespace
}  // namespace spawnlink::testing
