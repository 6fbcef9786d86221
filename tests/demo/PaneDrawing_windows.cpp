/*
 * Captures a pane's client area by having the pane paint itself into an offscreen 32-bit top-down
 * DIB section, then copies the pixels into a flat row-major vector of COLORREF. The constructor
 * does all the capture. Darkest and DarkestInRow only read pixels_. A zero-sized pane or a failed
 * bitmap leaves pixels_ empty, so every query then answers 256.
 */
#include "PaneDrawing_windows.h"

#include <algorithm>

namespace spawnlink::testing {

// The weights sum to 100, so any colour lands in 0..255 with the division truncating: white gives
// 25500/100 = 255, pure red (255,0,0) gives 7650/100 = 76.
int Grey(COLORREF colour) {
  return (30 * GetRValue(colour) + 59 * GetGValue(colour) + 11 * GetBValue(colour)) / 100;
}

PaneDrawing::PaneDrawing(const demo::TMemoPane& pane) : row_height_(pane.RowHeight()) {
  RECT client{};
  GetClientRect(pane.Handle(), &client);
  width_ = client.right;
  height_ = client.bottom;
  // A pane with no area returns here with pixels_ empty, which Darkest reports as all background.
  if (width_ <= 0 || height_ <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ before = SelectObject(dc, bitmap);
    SendMessageW(pane.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // GDI may batch drawing; flushing makes the pane's painting land in bits before they are read.
    GdiFlush();
    const auto* quads = static_cast<const RGBQUAD*>(bits);
    pixels_.reserve(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (int i = 0; i < width_ * height_; ++i) {
      // RGBQUAD stores blue, green, red; RGB rebuilds a COLORREF so pixels compare directly with
      // GetSysColor.
      pixels_.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
    }
    // The previous bitmap is selected back first, since GDI does not delete a bitmap still
    // selected into a DC.
    SelectObject(dc, before);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteDC(dc);
}

int PaneDrawing::Darkest(int left, int top, int right, int bottom) const {
  if (pixels_.empty()) return 256;
  const COLORREF background = GetSysColor(COLOR_WINDOW);
  int darkest = 256;
  // Bounds are clamped to the captured area, so out-of-range or inverted rectangles scan nothing
  // and give 256.
  for (int y = std::max(0, top); y < std::min(bottom, height_); ++y) {
    for (int x = std::max(0, left); x < std::min(right, width_); ++x) {
      const COLORREF pixel = pixels_[static_cast<std::size_t>(y) * width_ + x];
      if (pixel != background) darkest = std::min(darkest, Grey(pixel));
    }
  }
  return darkest;
}

int PaneDrawing::DarkestInRow(int row) const {
  // Row 0 starts at y = 2, below the margin; with a row height of 15, row 3 covers y 47 to 61.
  const int top = 2 + row * row_height_;
  return Darkest(0, top, width_, top + row_height_);
}

}  // namespace spawnlink::testing
