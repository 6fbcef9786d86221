#include "MemoPane_windows.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "WideText_windows.h"

namespace spawnlink::demo {

namespace {

constexpr int kMargin = 2;
// A row draws at most this many bytes of its line, so that a huge line (a child that never
// writes the separator) does not make every repaint slow; copying still takes the whole line.
constexpr std::size_t kMaxDrawnBytes = 40000;

// The clipboard, open for as long as this lives.
class ClipboardOpen {
 public:
  explicit ClipboardOpen(HWND owner) : open_(OpenClipboard(owner) != 0) {}
  ~ClipboardOpen() {
    if (open_) CloseClipboard();
  }
  ClipboardOpen(const ClipboardOpen&) = delete;
  ClipboardOpen& operator=(const ClipboardOpen&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  bool open_;
};

// Movable global memory, freed unless handed over (to the clipboard).
class GlobalMemory {
 public:
  explicit GlobalMemory(std::size_t bytes) : memory_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~GlobalMemory() {
    if (memory_ != nullptr) GlobalFree(memory_);
  }
  GlobalMemory(const GlobalMemory&) = delete;
  GlobalMemory& operator=(const GlobalMemory&) = delete;
  HGLOBAL get() const noexcept { return memory_; }
  HGLOBAL release() noexcept { return std::exchange(memory_, nullptr); }

 private:
  HGLOBAL memory_;
};

}  // namespace

std::wstring DisplayText(std::string_view Bytes) {
  std::wstring text = WideOfAnsi(Bytes);
  std::replace_if(
      text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
  return text;
}

TMemoPane::~TMemoPane() {
  if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

void TMemoPane::Create(HWND Parent, int Id, HWND Notify, WPARAM Which) {
  static const bool registered = [] {
    WNDCLASSEXW pane{};
    pane.cbSize = sizeof(pane);
    pane.style = CS_DBLCLKS;
    pane.lpfnWndProc = &TMemoPane::WindowProc;
    pane.hInstance = GetModuleHandleW(nullptr);
    pane.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_IBEAM));
    pane.lpszClassName = kClassName;
    return RegisterClassExW(&pane) != 0;
  }();
  if (!registered) return;
  notify_ = Notify;
  which_ = Which;
  window_ = CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, 0, 0, 0, 0, Parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                            GetModuleHandleW(nullptr), this);
  UpdateScrollBar();
}

void TMemoPane::Add(const String& S) {
  lines_.Append(S);
  if (show_posted_ || notify_ == nullptr) return;
  show_posted_ = true;
  PostMessageW(notify_, kShowLinesMessage, which_, 0);
}

std::size_t TMemoPane::VisibleRows() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return static_cast<std::size_t>(std::max<LONG>(1, (client.bottom - 2 * kMargin) / row_height_));
}

std::size_t TMemoPane::LastTop() const {
  const std::size_t rows = VisibleRows();
  return shown_ > rows ? shown_ - rows : 0;
}

void TMemoPane::ShowAddedLines() {
  show_posted_ = false;
  if (AddedCount() == 0) return;
  // Follow the end only when the view was there: a user who scrolled up stays where he is.
  const bool at_end = top_ >= LastTop();
  shown_ = lines_.Count();
  if (at_end) top_ = LastTop();
  UpdateScrollBar();
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::ScrollTo(std::size_t Row) {
  const std::size_t top = std::min(Row, LastTop());
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::UpdateScrollBar() {
  if (window_ == nullptr) return;
  const std::size_t rows = VisibleRows();
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = static_cast<int>(std::min<std::size_t>(shown_ == 0 ? 0 : shown_ - 1, INT_MAX));
  info.nPage = static_cast<UINT>(std::min<std::size_t>(rows, INT_MAX));
  info.nPos = static_cast<int>(std::min<std::size_t>(top_, INT_MAX));
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

std::wstring TMemoPane::LineText(std::size_t Index) const {
  if (Index >= shown_) return std::wstring();
  return DisplayText(lines_[Index]);
}

std::vector<std::wstring> TMemoPane::Lines() const {
  std::vector<std::wstring> lines;
  lines.reserve(shown_);
  for (std::size_t i = 0; i < shown_; ++i) lines.push_back(DisplayText(lines_[i]));
  return lines;
}

void TMemoPane::Select(std::size_t First, std::size_t Last) {
  if (shown_ == 0) return;
  anchor_ = std::min(First, shown_ - 1);
  caret_ = std::min(Last, shown_ - 1);
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::SelectAll() {
  Select(0, shown_ == 0 ? 0 : shown_ - 1);
}

std::optional<std::pair<std::size_t, std::size_t>> TMemoPane::Selection() const {
  if (!anchor_ || shown_ == 0) return std::nullopt;
  return std::make_pair(std::min(*anchor_, caret_), std::max(*anchor_, caret_));
}

bool TMemoPane::CopySelection() const {
  const auto selection = Selection();
  if (!selection) return false;
  std::wstring text;
  for (std::size_t i = selection->first; i <= selection->second; ++i) {
    if (i != selection->first) text += L"\r\n";
    text += LineText(i);
  }
  GlobalMemory memory((text.size() + 1) * sizeof(wchar_t));
  if (memory.get() == nullptr) return false;
  void* bytes = GlobalLock(memory.get());
  if (bytes == nullptr) return false;
  std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory.get());
  const ClipboardOpen clipboard(window_);
  if (!clipboard || !EmptyClipboard()) return false;
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return false;
  memory.release();  // the clipboard owns it now
  return true;
}

std::size_t TMemoPane::RowAt(int Y) const {
  const std::size_t row = top_ + static_cast<std::size_t>(std::max(0, Y - kMargin) / row_height_);
  return shown_ == 0 ? 0 : std::min(row, shown_ - 1);
}

void TMemoPane::MoveCaret(std::size_t Row, bool Extend) {
  if (shown_ == 0) return;
  Row = std::min(Row, shown_ - 1);
  if (!Extend || !anchor_) anchor_ = Row;
  caret_ = Row;
  // Keep the caret in view.
  const std::size_t rows = VisibleRows();
  if (caret_ < top_) {
    ScrollTo(caret_);
  } else if (caret_ >= top_ + rows) {
    ScrollTo(caret_ + 1 - rows);
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::Scroll(int Request) {
  const std::size_t rows = VisibleRows();
  switch (Request) {
    case SB_LINEUP:
      ScrollTo(top_ > 0 ? top_ - 1 : 0);
      break;
    case SB_LINEDOWN:
      ScrollTo(top_ + 1);
      break;
    case SB_PAGEUP:
      ScrollTo(top_ > rows ? top_ - rows : 0);
      break;
    case SB_PAGEDOWN:
      ScrollTo(top_ + rows);
      break;
    case SB_TOP:
      ScrollTo(0);
      break;
    case SB_BOTTOM:
      ScrollTo(LastTop());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(window_, SB_VERT, &info);
      ScrollTo(static_cast<std::size_t>(std::max(0, info.nTrackPos)));
      break;
    }
    default:
      break;
  }
}

void TMemoPane::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client{};
  GetClientRect(window_, &client);
  // Drawn off-screen first, so that a flood of repaints does not flicker.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap =
      CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom));
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  HGDIOBJ old_font = font_ != nullptr ? SelectObject(memory, font_) : nullptr;
  FillRect(memory, &client, GetSysColorBrush(COLOR_WINDOW));
  SetBkMode(memory, TRANSPARENT);
  const auto selection = Selection();
  const bool focused = GetFocus() == window_;
  const std::size_t end = std::min(shown_, top_ + VisibleRows() + 1);
  for (std::size_t i = top_; i < end; ++i) {
    RECT row{0, kMargin + static_cast<LONG>(i - top_) * row_height_, client.right, 0};
    row.bottom = row.top + row_height_;
    const bool selected = selection && i >= selection->first && i <= selection->second;
    if (selected) FillRect(memory, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(memory, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring text = DisplayText(lines_[i].substr(0, kMaxDrawnBytes));
    ExtTextOutW(memory, kMargin, row.top, ETO_CLIPPED, &row, text.data(),
                static_cast<UINT>(text.size()), nullptr);
    if (focused && anchor_ && i == caret_) DrawFocusRect(memory, &row);
  }
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  if (old_font != nullptr) SelectObject(memory, old_font);
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(window_, &paint);
}

LRESULT TMemoPane::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (Message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT: {
      font_ = reinterpret_cast<HFONT>(WParam);
      HDC dc = GetDC(window_);
      HGDIOBJ before = SelectObject(dc, font_);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, before);
      ReleaseDC(window_, dc);
      row_height_ = std::max<int>(1, metrics.tmHeight + metrics.tmExternalLeading);
      UpdateScrollBar();
      if (LOWORD(LParam) != 0) InvalidateRect(window_, nullptr, FALSE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE: {
      const bool at_end = top_ >= LastTop() || shown_ == 0;
      if (at_end) top_ = LastTop();
      top_ = std::min(top_, LastTop());
      UpdateScrollBar();
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    }
    case WM_VSCROLL:
      Scroll(LOWORD(WParam));
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(WParam) / WHEEL_DELTA;
      const std::size_t by = static_cast<std::size_t>(3 * std::abs(notches));
      ScrollTo(notches > 0 ? (top_ > by ? top_ - by : 0) : top_ + by);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(window_);
      SetCapture(window_);
      MoveCaret(RowAt(GET_Y_LPARAM(LParam)), (WParam & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == window_ && (WParam & MK_LBUTTON) != 0 && anchor_) {
        const int y = GET_Y_LPARAM(LParam);
        RECT client{};
        GetClientRect(window_, &client);
        // Dragging past the edges scrolls.
        if (y < 0) {
          MoveCaret(caret_ > 0 ? caret_ - 1 : 0, true);
        } else if (y >= client.bottom) {
          MoveCaret(caret_ + 1, true);
        } else {
          MoveCaret(RowAt(y), true);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window_) ReleaseCapture();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN: {
      const bool control = GetKeyState(VK_CONTROL) < 0;
      const std::size_t rows = VisibleRows();
      if (control && WParam == 'A') {
        SelectAll();
      } else if (control && (WParam == 'C' || WParam == VK_INSERT)) {
        CopySelection();
      } else if (WParam == VK_UP) {
        MoveCaret(caret_ > 0 ? caret_ - 1 : 0, shift);
      } else if (WParam == VK_DOWN) {
        MoveCaret(anchor_ ? caret_ + 1 : top_, shift);
      } else if (WParam == VK_PRIOR) {
        MoveCaret(caret_ > rows ? caret_ - rows : 0, shift);
      } else if (WParam == VK_NEXT) {
        MoveCaret(caret_ + rows, shift);
      } else if (WParam == VK_HOME) {
        if (control) {
          ScrollTo(0);
        } else {
          MoveCaret(0, shift);
        }
      } else if (WParam == VK_END) {
        if (control) {
          ScrollTo(LastTop());
        } else {
          MoveCaret(shown_ == 0 ? 0 : shown_ - 1, shift);
        }
      } else {
        break;
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, Message, WParam, LParam);
}

LRESULT CALLBACK TMemoPane::WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* pane = static_cast<TMemoPane*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    pane->window_ = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
  }
  auto* pane = reinterpret_cast<TMemoPane*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (pane == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  if (Message == WM_NCDESTROY) {
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    pane->window_ = nullptr;
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  return pane->HandleMessage(Message, WParam, LParam);
}

}  // namespace spawnlink::demo
