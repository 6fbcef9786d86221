#pragma once
// TMemoPane: a read-only pane of text lines with a vertical scroll bar, built for floods of
// output: lines are kept as the bytes they came as and decoded only when they are drawn, so an
// append costs the same however many lines the pane already holds (a rich-text document would pay
// for each new paragraph in its tree, several microseconds a line). The lines are packed into
// large blocks (TLineStore), at most HistoryLimit() of them: beyond it the oldest go first, and the
// rows in view and the selection stay on the lines they were on.
//
// It shows one line per row, in the widget's font. The view follows the end unless the user has
// scrolled up. Lines are selected with the mouse (drag, shift-click) or Ctrl+A, and Ctrl+C copies
// them, one per line. Its context menu holds "Copy", "Select All" and "Clear"; "Clear" asks its
// owner (ClearRequested), which empties it with Clear. Long lines can be scrolled to sideways (a
// row draws its first 10,000 characters). Below the last line the pane can show the stream's
// unfinished text (a prompt), in grey (halfway between text and background); it is no line: it is
// neither selected nor copied.
#include <cstddef>
#include <optional>
#include <string_view>

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <QStringList>

#include <spawnlink/String.h>

#include "LineStore.h"
#include "PendingTail.h"

namespace spawnlink::demo {

// The text a line of bytes shows as: decoded with the locale's code page, invalid bytes as
// replacement characters, and a CR or LF inside it (a line cut at another separator) as a blank,
// so that one line stays one row.
QString DisplayText(std::string_view Bytes);

class TMemoPane : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TMemoPane(QWidget* parent = nullptr);

  // Adds a line at the end; it shows with the next ShowAddedLines.
  void AddLine(std::string_view Bytes);
  // Shows every line added since the last call, with one update of the view.
  void ShowAddedLines();
  // Removes the last `Count` lines (shown or not), and every line.
  void DropLastLines(std::size_t Count);
  void Clear();
  // The most lines kept (at least 1); the oldest beyond it go at once and from then on.
  void SetHistoryLimit(std::size_t Lines);
  std::size_t HistoryLimit() const noexcept { return lines_.Limit(); }

  // The lines shown, and those added but not shown yet.
  std::size_t LineCount() const noexcept { return shown_; }
  std::size_t AddedCount() const noexcept { return lines_.Count() - shown_; }
  QString LineText(std::size_t Index) const;
  // Every line, decoded (for tests and copying).
  QStringList Lines() const;

  // Shows `Bytes` as the unfinished text below the last line, replacing what was shown there;
  // ClearPending takes it away.
  void ShowPending(std::string_view Bytes);
  void ClearPending();
  // The rows the unfinished text shows as, decoded; empty when none is shown.
  QStringList PendingRows() const;
  // The colour the unfinished text is drawn in.
  QColor PendingColor() const;

  // The selected lines, first and last (inclusive); nothing when none is selected.
  std::optional<std::pair<std::size_t, std::size_t>> Selection() const;
  void SelectAll();
  // Puts the selected lines on the clipboard, each ended by a line break but the last.
  void CopySelection() const;
  // The selected lines as CopySelection puts them on the clipboard; empty when none is selected.
  QString SelectedText() const;
  // The first row in view.
  std::size_t TopRow() const;

 signals:
  // After each ShowAddedLines that showed any: how many lines came.
  void LinesAppended(int Count);
  // The context menu's "Clear" was chosen.
  void ClearRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int LineHeight() const;
  int VisibleRows() const;
  std::size_t RowCount() const noexcept { return shown_ + pending_.RowCount(); }
  void UpdateScrollBars();
  void FollowEnd(bool AtEnd);
  std::size_t LineAt(int y) const;
  // After the store dropped its `Count` oldest lines: what is shown, selected and in view moves
  // up with the lines.
  void ForgetFirst(std::size_t Count);
  bool AtEnd() const;

  TLineStore lines_;
  std::size_t shown_ = 0;
  TPendingTail pending_;
  int widest_ = 0;  // the widest line drawn so far, for the sideways range
  // Rows dropped from the top since the scroll bar was last set: the row in view is the bar's
  // value less these.
  std::size_t top_shift_ = 0;
  std::optional<std::size_t> anchor_;
  std::size_t caret_ = 0;
};

}  // namespace spawnlink::demo
