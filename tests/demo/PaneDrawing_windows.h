#pragma once
// A Win32 pane's client area as it draws itself (WM_PRINTCLIENT into a bitmap of this process),
// so that a test sees what each row shows without reading the screen back.
#include <windows.h>

#include <vector>

#include "MemoPane_windows.h"

namespace spawnlink::testing {

class PaneDrawing {
 public:
  explicit PaneDrawing(const demo::TMemoPane& pane);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  // The darkest grey (0 to 255) of the pixels in [left, right) x [top, bottom) that are not the
  // window's background; 256 when every one is background.
  int Darkest(int left, int top, int right, int bottom) const;
  // The same over row `row` of the pane (rows start below the 2-pixel margin).
  int DarkestInRow(int row) const;
  bool RowInked(int row) const { return DarkestInRow(row) < 256; }

 private:
  int width_ = 0;
  int height_ = 0;
  int row_height_;
  std::vector<COLORREF> pixels_;
};

// The grey level of a colour.
int Grey(COLORREF colour);

}  // namespace spawnlink::testing
