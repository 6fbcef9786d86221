// The Win32 panes draw each row whole and scroll sideways to a long line's end.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "PaneDrawing_windows.h"
#include "Win32FormDriver.h"

namespace spawnlink::testing {
namespace {

using namespace spawnlink::demo;

SCROLLINFO SidewaysBar(const TMemoPane& pane) {
  SCROLLINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.fMask = SIF_ALL;
  GetScrollInfo(pane.Handle(), SB_HORZ, &bar);
  return bar;
}

// The width of `text` in the pane's font.
int TextWidth(const TMemoPane& pane, const std::wstring& text) {
  HDC dc = GetDC(pane.Handle());
  HGDIOBJ before =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(pane.Handle(), WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, before);
  ReleaseDC(pane.Handle(), dc);
  return size.cx;
}

TEST(Win32PaneSideways, ALongRowScrollsToItsEndWhichIsDrawn) {
  Win32FormDriver driver;
  TMemoPane& pane = driver.form().Memo1;
  EXPECT_TRUE(GetWindowLongPtrW(pane.Handle(), GWL_STYLE) & WS_HSCROLL);
  pane.Add("short");
  // Far longer than the pane and than any cut a row once had (40,000 bytes); 'x' and '.' keep it
  // measurable in any face.
  const std::string long_line = std::string(60000, 'x') + "...END";
  pane.Add(long_line);
  ASSERT_TRUE(PumpMessagesUntil([&] { return pane.LineCount() == 2; }));
  ASSERT_TRUE(UpdateWindow(pane.Handle()));
  const PaneDrawing start(pane);
  ASSERT_TRUE(start.RowInked(1));

  // The range covers the whole row, and a page is the pane's width.
  const int row_width = TextWidth(pane, std::wstring(long_line.begin(), long_line.end()));
  ASSERT_GT(row_width, 40000 * 2);
  EXPECT_EQ(pane.WidestRow(), row_width);
  const SCROLLINFO bar = SidewaysBar(pane);
  EXPECT_EQ(bar.nMax + 1, row_width + 4);
  EXPECT_EQ(static_cast<int>(bar.nPage), start.Width());
  EXPECT_EQ(bar.nPos, 0);

  // Scrolled to the right end, the row's last characters are drawn at the pane's right edge,
  // and the short row is out of view.
  SendMessageW(pane.Handle(), WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(pane.LeftPixel(), row_width + 4 - start.Width());
  EXPECT_EQ(SidewaysBar(pane).nPos, pane.LeftPixel());
  const PaneDrawing end(pane);
  const int row_top = 2 + pane.RowHeight();
  const int end_text = TextWidth(pane, L"...END");
  EXPECT_LT(
      end.Darkest(end.Width() - 2 - end_text, row_top, end.Width(), row_top + pane.RowHeight()),
      256);
  EXPECT_FALSE(end.RowInked(0));

  // Step by step and back: a line step, the keys, the start.
  SendMessageW(pane.Handle(), WM_HSCROLL, SB_LINELEFT, 0);
  const int stepped = pane.LeftPixel();
  EXPECT_LT(stepped, row_width + 4 - start.Width());
  SendMessageW(pane.Handle(), WM_KEYDOWN, VK_RIGHT, 1);
  EXPECT_GT(pane.LeftPixel(), stepped);
  SendMessageW(pane.Handle(), WM_HSCROLL, SB_LEFT, 0);
  EXPECT_EQ(pane.LeftPixel(), 0);
  const PaneDrawing back(pane);
  EXPECT_TRUE(back.RowInked(0));
  // Never past the ends.
  pane.ScrollSideways(-50);
  EXPECT_EQ(pane.LeftPixel(), 0);
  pane.ScrollSideways(row_width * 2);
  EXPECT_EQ(pane.LeftPixel(), row_width + 4 - start.Width());
}

}  // namespace
}  // namespace spawnlink::testing
