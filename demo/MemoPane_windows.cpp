/*
 * A Win32 form of the line pane: the window procedure finds the TMemoPane in the window's user
 * data and routes every message to HandleMessage. Add stores a line and posts one
 * kShowLinesMessage to the notify window; show_posted_ blocks further posts until ShowAddedLines
 * clears it, so a flood of lines is shown in a single update. The view's place is kept in top_
 * (rows) and left_ (pixels), which UpdateScrollBar copies into the scroll bars. Each change goes
 * through FollowEnd, which decides whether to follow the end. Rows longer than kPieceChars are
 * measured once in pieces and cached by absolute line number, so the cache survives dropped lines.
 * Entries are pruned when their lines go or the font changes.
 */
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
// A row is measured and drawn in pieces of about this many characters: a huge line (a child that
// never writes the separator) is measured once, and a repaint draws only the pieces in view.
constexpr std::size_t kPieceChars = 1024;

// The clipboard, open for as long as this lives.
class ClipboardOpen {
 public:
  // Records whether OpenClipboard succeeded, and the destructor closes the clipboard only then, so
  // every return in CopySelection leaves it closed.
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
  // Allocated movable, the kind of memory SetClipboardData takes. A failed allocation leaves a
  // null handle, which callers check through get().
  explicit GlobalMemory(std::size_t bytes) : memory_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~GlobalMemory() {
    if (memory_ != nullptr) GlobalFree(memory_);
  }
  GlobalMemory(const GlobalMemory&) = delete;
  GlobalMemory& operator=(const GlobalMemory&) = delete;
  HGLOBAL get() const noexcept { return memory_; }
  // Leaves a null handle behind, so the destructor does not free memory the clipboard now owns.
  HGLOBAL release() noexcept { return std::exchange(memory_, nullptr); }

 private:
  HGLOBAL memory_;
};

}  // namespace

std::wstring DisplayText(std::string_view Bytes) {
  // A CR or LF inside the line becomes a blank, so one line stays one row.
  std::wstring text = WideOfAnsi(Bytes);
  std::replace_if(
      text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
  return text;
}

TMemoPane::~TMemoPane() {
  // The user data is cleared, so WindowProc finds no pane and passes any later message to
  // DefWindowProcW instead of calling this object.
  if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

void TMemoPane::Create(HWND Parent, int Id, HWND Notify, WPARAM Which) {
  // The class is registered once per process. If that fails, no window is created and the later
  // calls see a null window_.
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
  // `this` goes in as the creation parameter. WindowProc stores it at WM_NCCREATE, so the messages
  // sent during creation already reach the pane and window_ is set before this call returns.
  window_ = CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL, 0, 0, 0,
                            0, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                            GetModuleHandleW(nullptr), this);
  UpdateScrollBar();
}

void TMemoPane::ForgetFirst(std::size_t Count) {
  if (Count == 0) return;
  // Whether the view follows the end is decided by where it was before the rows went.
  if (!forgot_since_shown_) following_end_ = top_ >= LastTop();
  forgot_since_shown_ = true;
  shown_ -= std::min(shown_, Count);
  // The view moves up with the lines: top_ 10 with 4 lines dropped becomes 6, so the same lines
  // stay in view.
  top_ -= std::min(top_, Count);
  if (anchor_) {
    if (std::max(*anchor_, caret_) < Count) {
      anchor_.reset();
      caret_ = 0;
    } else {
      anchor_ = *anchor_ - std::min(*anchor_, Count);
      caret_ -= std::min(caret_, Count);
    }
  }
}

void TMemoPane::Add(const String& S) {
  ForgetFirst(lines_.Append(S));
  // Only one show message is outstanding at a time. Without a notify window, lines are stored but
  // wait for an explicit ShowAddedLines.
  if (show_posted_ || notify_ == nullptr) return;
  show_posted_ = true;
  PostMessageW(notify_, kShowLinesMessage, which_, 0);
}

std::size_t TMemoPane::VisibleRows() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  // Without a window the client rectangle stays empty, and the result is 1.
  return static_cast<std::size_t>(std::max<LONG>(1, (client.bottom - 2 * kMargin) / row_height_));
}

std::size_t TMemoPane::LastTop() const {
  const std::size_t rows = VisibleRows();
  // The highest top row that still fills the view: 100 rows with 20 in view give 80.
  return RowCount() > rows ? RowCount() - rows : 0;
}

int TMemoPane::ClientWidth() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return client.right;
}

int TMemoPane::LastLeft() const {
  // The farthest left_ can go: the widest row plus both margins, less the client width.
  return std::max(0, widest_ + 2 * kMargin - ClientWidth());
}

bool TMemoPane::AtEnd() const {
  // While drops are waiting to be shown, the answer remembered by ForgetFirst is used instead of
  // top_.
  return forgot_since_shown_ ? following_end_ : top_ >= LastTop();
}

void TMemoPane::FollowEnd(bool AtEnd) {
  forgot_since_shown_ = false;
  if (AtEnd) top_ = LastTop();
  // Clamped also when not following, because the rows may have shrunk below the old top_.
  top_ = std::min(top_, LastTop());
  UpdateScrollBar();
  if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::ShowAddedLines() {
  // Cleared first, so the next Add posts again even when nothing was added.
  show_posted_ = false;
  if (AddedCount() == 0) return;
  // Follow the end only when the view was there: a user who scrolled up stays where he is.
  const bool at_end = AtEnd();
  shown_ = lines_.Count();
  // Forget the measures of the lines that went.
  std::erase_if(long_rows_,
                [first = lines_.First()](const auto& row) { return row.first < first; });
  FollowEnd(at_end);
}

void TMemoPane::DropLast(std::size_t Count) {
  const bool at_end = AtEnd();
  lines_.DropLast(Count);
  shown_ = std::min(shown_, lines_.Count());
  if (anchor_) {
    if (shown_ == 0 || std::min(*anchor_, caret_) >= shown_) {
      anchor_.reset();
      caret_ = 0;
    } else {
      anchor_ = std::min(*anchor_, shown_ - 1);
      caret_ = std::min(caret_, shown_ - 1);
    }
  }
  // Drops the measures of lines at or past the new end, which is also an absolute line number.
  std::erase_if(long_rows_, [end = lines_.First() + lines_.Count()](const auto& row) {
    return row.first >= end;
  });
  FollowEnd(at_end);
}

void TMemoPane::Clear() {
  lines_.Clear();
  shown_ = 0;
  anchor_.reset();
  caret_ = 0;
  top_ = 0;
  left_ = 0;
  widest_ = 0;
  long_rows_.clear();
  FollowEnd(true);
}

void TMemoPane::SetHistoryLimit(std::size_t Rows) {
  const bool at_end = AtEnd();
  ForgetFirst(lines_.SetLimit(Rows));
  std::erase_if(long_rows_,
                [first = lines_.First()](const auto& row) { return row.first < first; });
  FollowEnd(at_end);
}

void TMemoPane::ShowPending(std::string_view Bytes) {
  const bool at_end = AtEnd();
  pending_.Set(Bytes);
  // Pending rows are cached by their row index, which no longer matches once the text is replaced.
  long_pending_rows_.clear();
  FollowEnd(at_end);
}

void TMemoPane::ClearPending() {
  if (pending_.Empty()) return;
  const bool at_end = AtEnd();
  pending_.Clear();
  long_pending_rows_.clear();
  FollowEnd(at_end);
}

std::vector<std::wstring> TMemoPane::PendingRows() const {
  std::vector<std::wstring> rows;
  for (std::size_t i = 0; i < pending_.RowCount(); ++i)
    rows.push_back(DisplayText(pending_.Row(i)));
  return rows;
}

void TMemoPane::ScrollTo(std::size_t Row) {
  const std::size_t top = std::min(Row, LastTop());
  // An unchanged top row causes no scroll bar update and no repaint.
  if (top == top_) return;
  top_ = top;
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::ScrollSideways(int Left) {
  const int left = std::clamp(Left, 0, LastLeft());
  if (left == left_) return;
  left_ = left;
  UpdateScrollBar();
  InvalidateRect(window_, nullptr, FALSE);
}

void TMemoPane::UpdateScrollBar() {
  if (window_ == nullptr) return;
  const std::size_t rows = VisibleRows();
  const std::size_t count = RowCount();
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // nMax is the last row index and nPage the rows in view, so the thumb reaches LastTop: 100 rows
  // with 20 in view give nMax 99, nPage 20, and positions 0..80.
  info.nMax = static_cast<int>(std::min<std::size_t>(count == 0 ? 0 : count - 1, INT_MAX));
  info.nPage = static_cast<UINT>(std::min<std::size_t>(rows, INT_MAX));
  info.nPos = static_cast<int>(std::min<std::size_t>(top_, INT_MAX));
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
  // The sideways bar changes far less often than the lines come: it is set only when it does.
  const SideBar side_bar{widest_ + 2 * kMargin - 1, std::max(0, ClientWidth()), left_};
  // The sideways values are compared with those last set, and SetScrollInfo is skipped when
  // nothing changed.
  if (side_bar == side_bar_) return;
  side_bar_ = side_bar;
  SCROLLINFO side{};
  side.cbSize = sizeof(side);
  side.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  side.nMin = 0;
  side.nMax = side_bar.max;
  side.nPage = static_cast<UINT>(side_bar.page);
  side.nPos = side_bar.pos;
  SetScrollInfo(window_, SB_HORZ, &side, TRUE);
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

std::wstring TMemoPane::SelectedText() const {
  const auto selection = Selection();
  if (!selection) return std::wstring();
  // One string grown in place: the history is bounded, and so is the text.
  std::size_t bytes = 0;
  for (std::size_t i = selection->first; i <= selection->second; ++i) bytes += lines_[i].size() + 2;
  std::wstring text;
  // Reserves the bytes plus two per line for the CR LF between lines, an estimate of the wide
  // characters needed.
  text.reserve(bytes);
  for (std::size_t i = selection->first; i <= selection->second; ++i) {
    if (i != selection->first) text += L"\r\n";
    text += DisplayText(lines_[i]);
  }
  return text;
}

bool TMemoPane::CopySelection() const {
  if (!Selection()) return false;
  const std::wstring text = SelectedText();
  // Room for the text and its terminating null, copied together below.
  GlobalMemory memory((text.size() + 1) * sizeof(wchar_t));
  if (memory.get() == nullptr) return false;
  void* bytes = GlobalLock(memory.get());
  if (bytes == nullptr) return false;
  std::memcpy(bytes, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory.get());
  const ClipboardOpen clipboard(window_);
  // EmptyClipboard must succeed before the data is set. On any failure the function returns false
  // and GlobalMemory frees the block.
  if (!clipboard || !EmptyClipboard()) return false;
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return false;
  memory.release();  // the clipboard owns it now
  return true;
}

std::size_t TMemoPane::RowAt(int Y) const {
  // Below the top margin, each row_height_ pixels is one row from top_. The result is clamped to
  // the shown lines, so a click below them or on a pending row gives the last line.
  const std::size_t row = top_ + static_cast<std::size_t>(std::max(0, Y - kMargin) / row_height_);
  return shown_ == 0 ? 0 : std::min(row, shown_ - 1);
}

void TMemoPane::MoveCaret(std::size_t Row, bool Extend) {
  if (shown_ == 0) return;
  Row = std::min(Row, shown_ - 1);
  // Extend keeps the existing anchor. Without an anchor there is nothing to extend, so a new
  // selection starts.
  if (!Extend || !anchor_) anchor_ = Row;
  caret_ = Row;
  // Keep the caret in view.
  const std::size_t rows = VisibleRows();
  // Scrolls only as far as needed: with top_ 10 and 20 rows in view, caret 35 scrolls to 16 so
  // that it is the last row in view.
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
      // Subtractions are guarded against wrapping below 0 in size_t, and ScrollTo clamps the upper
      // end.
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
      // The thumb position is read through SIF_TRACKPOS because the message's own position field
      // is 16 bits and cannot hold large row numbers.
      GetScrollInfo(window_, SB_VERT, &info);
      ScrollTo(static_cast<std::size_t>(std::max(0, info.nTrackPos)));
      break;
    }
    default:
      break;
  }
}

void TMemoPane::ScrollSidewaysBy(int Request) {
  // A page is one average character narrower than the client area, so one column stays in view
  // across a page.
  const int page = std::max(1, ClientWidth() - char_width_);
  switch (Request) {
    case SB_LINELEFT:
      ScrollSideways(left_ - char_width_);
      break;
    case SB_LINERIGHT:
      ScrollSideways(left_ + char_width_);
      break;
    case SB_PAGELEFT:
      ScrollSideways(left_ - page);
      break;
    case SB_PAGERIGHT:
      ScrollSideways(left_ + page);
      break;
    case SB_LEFT:
      ScrollSideways(0);
      break;
    case SB_RIGHT:
      ScrollSideways(LastLeft());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(window_, SB_HORZ, &info);
      ScrollSideways(info.nTrackPos);
      break;
    }
    default:
      break;
  }
}

std::vector<TMemoPane::TRowPiece> TMemoPane::MeasureRow(HDC Dc, const std::wstring& Text) const {
  std::vector<TRowPiece> pieces;
  std::size_t start = 0;
  int right = 0;
  // Each piece holds its end index and the right edge of everything up to it: 2500 characters give
  // pieces ending at 1024, 2048 and 2500.
  while (start < Text.size()) {
    std::size_t end = std::min(Text.size(), start + kPieceChars);
    // A surrogate pair stays in one piece.
    if (end < Text.size() && IS_HIGH_SURROGATE(Text[end - 1])) ++end;
    SIZE size{};
    GetTextExtentPoint32W(Dc, Text.data() + start, static_cast<int>(end - start), &size);
    right =
        static_cast<int>(std::min<long long>(INT_MAX / 2, right + static_cast<long long>(size.cx)));
    pieces.push_back({end, right});
    start = end;
  }
  return pieces;
}

const std::vector<TMemoPane::TRowPiece>& TMemoPane::RowPieces(HDC Dc, std::size_t Index,
                                                              const std::wstring& Text,
                                                              std::vector<TRowPiece>& Scratch) {
  // Short rows are measured on every paint into Scratch, and only long rows are cached.
  if (Text.size() <= kPieceChars) {
    Scratch = MeasureRow(Dc, Text);
    return Scratch;
  }
  auto& known_rows = Index < shown_ ? long_rows_ : long_pending_rows_;
  // A line's key is its absolute number, which stays valid as old lines are dropped. A pending
  // row's key is its row index.
  const std::size_t key = Index < shown_ ? lines_.First() + Index : Index - shown_;
  auto known = known_rows.find(key);
  if (known == known_rows.end()) known = known_rows.emplace(key, MeasureRow(Dc, Text)).first;
  return known->second;
}

void TMemoPane::Paint(HDC dc) {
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
  const std::size_t end = std::min(RowCount(), top_ + VisibleRows() + 1);
  const int origin = kMargin - left_;
  int widest = widest_;
  std::vector<TRowPiece> scratch;
  for (std::size_t i = top_; i < end; ++i) {
    RECT row{0, kMargin + static_cast<LONG>(i - top_) * row_height_, client.right, 0};
    row.bottom = row.top + row_height_;
    // The lines, then the rows of the unfinished text.
    const bool pending = i >= shown_;
    const bool selected = !pending && selection && i >= selection->first && i <= selection->second;
    if (selected) FillRect(memory, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(memory, pending    ? PendingColor()
                         : selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                    : GetSysColor(COLOR_WINDOWTEXT));
    const std::wstring text = DisplayText(pending ? pending_.Row(i - shown_) : lines_[i]);
    const std::vector<TRowPiece>& pieces = RowPieces(memory, i, text, scratch);
    // Only the pieces in view are drawn.
    std::size_t start = 0;
    int left = 0;
    for (const TRowPiece& piece : pieces) {
      // Pieces past the right edge are skipped, and so are pieces that end left of the client
      // area.
      if (origin + left >= client.right) break;
      if (origin + piece.right > 0) {
        ExtTextOutW(memory, origin + left, row.top, ETO_CLIPPED, &row, text.data() + start,
                    static_cast<UINT>(piece.end - start), nullptr);
      }
      start = piece.end;
      left = piece.right;
    }
    if (!pieces.empty()) widest = std::max(widest, pieces.back().right);
    // The caret is marked only while the pane has focus and a selection exists.
    if (focused && anchor_ && i == caret_) DrawFocusRect(memory, &row);
  }
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  // The old font and bitmap are selected back before the bitmap and DC are deleted.
  if (old_font != nullptr) SelectObject(memory, old_font);
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  // Only a wider row changes the sideways range, and that change is made after drawing.
  if (widest != widest_) {
    widest_ = widest;
    UpdateScrollBar();
  }
}

void TMemoPane::ShowContextMenu(POINT Screen) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const auto state = [](bool enabled) { return MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED); };
  AppendMenuW(menu, state(Selection().has_value()), kCopyCommand, L"Copy\tCtrl+C");
  AppendMenuW(menu, state(shown_ > 0), kSelectAllCommand, L"Select All\tCtrl+A");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, state(lines_.Count() > 0), kClearCommand, L"Clear");
  // The choice comes back to the pane as a WM_COMMAND.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, Screen.x, Screen.y, 0,
                 window_, nullptr);
  DestroyMenu(menu);
}

void TMemoPane::MenuCommand(int Command) {
  switch (Command) {
    case kCopyCommand:
      CopySelection();
      break;
    case kSelectAllCommand:
      SelectAll();
      break;
    case kClearCommand:
      // Sent rather than posted, so the owner handles the request before this returns.
      if (notify_ != nullptr) SendMessageW(notify_, kClearMessage, which_, 0);
      break;
    default:
      break;
  }
}

LRESULT TMemoPane::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  // Read once here for the key handling below.
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (Message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      Paint(dc);
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(WParam));
      return 0;
    case WM_ERASEBKGND:
      // Returns 1 without erasing, because Paint fills the whole client area and the off-screen
      // drawing avoids flicker.
      return 1;
    case WM_SETFONT: {
      font_ = reinterpret_cast<HFONT>(WParam);
      HDC dc = GetDC(window_);
      HGDIOBJ before = SelectObject(dc, font_);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, before);
      ReleaseDC(window_, dc);
      // The row height is the font's height plus its external leading, never below 1, because it
      // is used as a divisor.
      row_height_ = std::max<int>(1, metrics.tmHeight + metrics.tmExternalLeading);
      char_width_ = std::max<int>(1, metrics.tmAveCharWidth);
      // Rows are measured again in the new font.
      long_rows_.clear();
      long_pending_rows_.clear();
      widest_ = 0;
      left_ = 0;
      UpdateScrollBar();
      // The low word of LParam is the redraw flag of WM_SETFONT.
      if (LOWORD(LParam) != 0) InvalidateRect(window_, nullptr, FALSE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE: {
      // An empty pane also counts as at the end, so lines that come later are followed.
      const bool at_end = top_ >= LastTop() || shown_ == 0;
      if (at_end) top_ = LastTop();
      top_ = std::min(top_, LastTop());
      left_ = std::min(left_, LastLeft());
      UpdateScrollBar();
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    }
    case WM_VSCROLL:
      Scroll(LOWORD(WParam));
      return 0;
    case WM_CONTEXTMENU: {
      POINT at{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
      if (at.x == -1 && at.y == -1) {
        // From the keyboard (the menu key, Shift+F10): at the pane's top left.
        at = POINT{kMargin, kMargin};
        ClientToScreen(window_, &at);
      }
      ShowContextMenu(at);
      return 0;
    }
    case WM_COMMAND:
      // A zero LParam with a zero notification code marks a menu command.
      if (LParam == 0 && HIWORD(WParam) == 0) MenuCommand(LOWORD(WParam));
      return 0;
    case WM_HSCROLL:
      ScrollSidewaysBy(LOWORD(WParam));
      return 0;
    case WM_MOUSEHWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(WParam) / WHEEL_DELTA;
      ScrollSideways(left_ + 3 * char_width_ * notches);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(WParam) / WHEEL_DELTA;
      // Three rows per whole wheel notch. The subtraction is guarded so the top row stops at 0.
      const std::size_t by = static_cast<std::size_t>(3 * std::abs(notches));
      ScrollTo(notches > 0 ? (top_ > by ? top_ - by : 0) : top_ + by);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(window_);
      // The capture keeps mouse moves coming while a drag goes past the window's edges.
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
          // Past an edge, each move steps the caret by one row, and MoveCaret scrolls to keep it
          // in view.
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
      // Asks the dialog manager to pass the arrow keys and characters on to the pane.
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
      } else if (WParam == VK_LEFT) {
        ScrollSidewaysBy(SB_LINELEFT);
      } else if (WParam == VK_RIGHT) {
        ScrollSidewaysBy(SB_LINERIGHT);
      } else if (WParam == VK_UP) {
        MoveCaret(caret_ > 0 ? caret_ - 1 : 0, shift);
      } else if (WParam == VK_DOWN) {
        // With no selection yet, Down starts one at the top row in view.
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
        // Keys not handled here go on to DefWindowProcW.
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
  // WM_NCCREATE brings the creation parameter from Create. The pane is stored in the user data
  // before any other message is handled.
  if (Message == WM_NCCREATE) {
    auto* pane = static_cast<TMemoPane*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    pane->window_ = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
  }
  auto* pane = reinterpret_cast<TMemoPane*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (pane == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  // When the window goes, both links are cleared, so the pane's window_ never refers to a
  // destroyed window.
  if (Message == WM_NCDESTROY) {
    SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    pane->window_ = nullptr;
    return DefWindowProcW(Window, Message, WParam, LParam);
  }
  return pane->HandleMessage(Message, WParam, LParam);
}

}  // namespace spawnlink::demo
