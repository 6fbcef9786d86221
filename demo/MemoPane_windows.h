#pragma once
// TMemoPane: a read-only pane of text lines with a vertical scroll bar, and its line sink, as a
// window class of its own. It keeps no per-line data beyond the line store (TLineStore): it
// draws the visible rows from the bytes as they came, decoded from the system's code page when
// drawn, so an append costs the same however many lines the pane already holds. (A list box with
// no data of its own re-counts its rows on every growth, which made a flood quadratic.)
//
// Lines appended (Add) are kept at once; they show together with the next turn of the message
// loop (one posted message per batch, not one per line). The view follows the end unless the
// user has scrolled up. Lines are selected with the mouse (click, drag, Shift+click) and the
// keyboard (arrows, Page Up/Down, Home/End, with Shift to extend; Ctrl+A), and Ctrl+C copies
// them, one per line. Its context menu holds "Copy", "Select All" and "Clear"; "Clear" asks its
// owner (kClearMessage), which empties it with Clear. It keeps at most HistoryLimit() lines:
// beyond it the oldest go first, and the rows in view and the selection stay on the lines they
// were on. A row draws its whole line, and long lines are
// scrolled to sideways (a horizontal scroll bar, Left and Right, the horizontal wheel). Below the
// last line the pane can show the stream's unfinished text (a prompt) in the system's grey text
// colour; it is no line: it is neither selected nor copied.
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LineStore.h"
#include "PaneSink.h"
#include "PendingTail.h"

namespace spawnlink::demo {

// The text a line of bytes shows as: decoded with the system's code page, and a CR or LF inside
// it (a line cut at another separator) as a blank, so that one line stays one row.
std::wstring DisplayText(std::string_view Bytes);

class TMemoPane : public TPaneSink {
 public:
  // The message the pane posts to `Notify` (with `Which` as its wParam) when lines wait to be
  // shown; the owner answers it with ShowAddedLines.
  static constexpr UINT kShowLinesMessage = WM_APP + 2;
  // The message the pane sends to `Notify` (with `Which`) when "Clear" is chosen in its menu.
  static constexpr UINT kClearMessage = WM_APP + 3;
  // The context menu's items, as the WM_COMMAND it sends to the pane names them.
  enum TMenuCommand : int { kCopyCommand = 1, kSelectAllCommand, kClearCommand };
  // The pane's window class.
  static constexpr wchar_t kClassName[] = L"TMemo";

  TMemoPane() = default;
  ~TMemoPane() override;
  TMemoPane(const TMemoPane&) = delete;
  TMemoPane& operator=(const TMemoPane&) = delete;

  // Creates the pane as a child of `Parent`; lines wait for their message at `Notify`.
  void Create(HWND Parent, int Id, HWND Notify, WPARAM Which);
  HWND Handle() const noexcept { return window_; }

  // TStrings: appends a line; it shows with the next ShowAddedLines.
  void Add(const String& S) override;
  // Shows every line added since the last call, with one update of the view.
  void ShowAddedLines();
  // TPaneSink: takes back the last lines (shown or not), empties the pane, bounds its history.
  void DropLast(std::size_t Count) override;
  void Clear() override;
  void SetHistoryLimit(std::size_t Rows) override;
  std::size_t HistoryLimit() const noexcept { return lines_.Limit(); }

  // The lines shown, and those added but not shown yet.
  std::size_t LineCount() const noexcept { return shown_; }
  std::size_t AddedCount() const noexcept { return lines_.Count() - shown_; }
  std::wstring LineText(std::size_t Index) const;
  // Every line shown, decoded (for tests).
  std::vector<std::wstring> Lines() const;

  // Shows `Bytes` as the unfinished text below the last line, replacing what was shown there;
  // ClearPending takes it away.
  void ShowPending(std::string_view Bytes);
  void ClearPending();
  // The rows the unfinished text shows as, decoded; empty when none is shown.
  std::vector<std::wstring> PendingRows() const;
  // The colour the unfinished text is drawn in.
  static COLORREF PendingColor() { return GetSysColor(COLOR_GRAYTEXT); }

  // The first row in view, the rows that fit, and the height of one.
  std::size_t TopRow() const noexcept { return top_; }
  std::size_t VisibleRows() const;
  int RowHeight() const noexcept { return row_height_; }
  // Scrolls so that `Row` is the first in view (as far as the lines reach).
  void ScrollTo(std::size_t Row);
  // The pixel of the rows at the left edge, and the width of the widest row drawn so far.
  int LeftPixel() const noexcept { return left_; }
  int WidestRow() const noexcept { return widest_; }
  // Scrolls sideways so that pixel `Left` of the rows is at the left edge (as far as the widest
  // row drawn reaches).
  void ScrollSideways(int Left);

  // Selects the lines `First` to `Last` (inclusive), or every line.
  void Select(std::size_t First, std::size_t Last);
  void SelectAll();
  // The selected lines, first and last (inclusive); nothing when none is selected.
  std::optional<std::pair<std::size_t, std::size_t>> Selection() const;
  // Puts the selected lines on the clipboard, each ended by a line break but the last; false
  // when nothing is selected or the clipboard was not there.
  bool CopySelection() const;
  // The selected lines as CopySelection puts them on the clipboard; empty when none is selected.
  std::wstring SelectedText() const;
  // Shows the context menu at `Screen` (screen pixels); it sends its choice as a WM_COMMAND.
  void ShowContextMenu(POINT Screen);

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
  // One piece of a long row: its characters end at `end` and its drawing at pixel `right`.
  struct TRowPiece {
    std::size_t end;
    int right;
  };
  void Paint(HDC Target);
  std::vector<TRowPiece> MeasureRow(HDC Dc, const std::wstring& Text) const;
  // The pieces of row `Index`, measured once for a long row.
  const std::vector<TRowPiece>& RowPieces(HDC Dc, std::size_t Index, const std::wstring& Text,
                                          std::vector<TRowPiece>& Scratch);
  void UpdateScrollBar();
  std::size_t RowCount() const noexcept { return shown_ + pending_.RowCount(); }
  std::size_t LastTop() const;
  int ClientWidth() const;
  int LastLeft() const;
  // Whether the view is at the end, as of the rows last shown.
  bool AtEnd() const;
  void FollowEnd(bool AtEnd);
  void ScrollSidewaysBy(int Request);
  std::size_t RowAt(int Y) const;
  void MoveCaret(std::size_t Row, bool Extend);
  void Scroll(int Request);
  // After the store dropped its `Count` oldest lines: what is shown, selected and in view moves
  // up with the lines.
  void ForgetFirst(std::size_t Count);
  void MenuCommand(int Command);

  HWND window_ = nullptr;
  HWND notify_ = nullptr;
  WPARAM which_ = 0;
  HFONT font_ = nullptr;  // the font given with WM_SETFONT, owned by the one who gave it
  int row_height_ = 12;
  int char_width_ = 6;
  TLineStore lines_;
  std::size_t shown_ = 0;
  TPendingTail pending_;
  std::size_t top_ = 0;
  int left_ = 0;
  int widest_ = 0;  // the widest row drawn so far, for the sideways range
  // What the sideways scroll bar was last set to.
  struct SideBar {
    int max, page, pos;
    bool operator==(const SideBar&) const = default;
  };
  std::optional<SideBar> side_bar_;
  // The pieces of the long lines drawn so far, by line (counted from the store's first line
  // ever, so that dropping the oldest keeps them), in the current font; and those of the
  // long rows of the unfinished text shown, by row.
  std::unordered_map<std::size_t, std::vector<TRowPiece>> long_rows_;
  std::unordered_map<std::size_t, std::vector<TRowPiece>> long_pending_rows_;
  std::optional<std::size_t> anchor_;
  std::size_t caret_ = 0;
  bool show_posted_ = false;
  // Rows went from the top since the last show; whether the view was at the end before.
  bool forgot_since_shown_ = false;
  bool following_end_ = false;
};

}  // namespace spawnlink::demo
