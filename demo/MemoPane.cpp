/*
 * Keeps output lines as the raw bytes they came in, in a TLineStore, and decodes only the rows
 * being painted or copied. AddLine stores a line, and ShowAddedLines makes the stored lines
 * visible. Every change to the rows (a drop, a clear, a new limit, new pending text) first records
 * whether the view sat at the end, then adjusts the counters, then calls FollowEnd, which resets
 * top_shift_, re-ranges the scroll bars and either returns to the end or restores the previous top
 * row. The selection is an anchor and a caret, both line indices, which painting and copying read.
 * The pending rows come after the last shown line and are never selected.
 */
#include "MemoPane.h"

#include <algorithm>
#include <climits>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>

namespace spawnlink::demo {

namespace {

// The gap in pixels around the text, used in row positions, in the visible-row count and in the
// sideways range.
constexpr int kMargin = 2;
// A row draws at most this many characters of its line, so that a huge line (a child that never
// writes the separator) does not make every repaint slow; copying still takes the whole line.
constexpr qsizetype kMaxDrawnChars = 10000;

}  // namespace

// The decoder is stateless, so each line decodes on its own and no partial character carries into
// the next call. Decoded CR, LF and the Unicode line and paragraph separators all become blanks.
QString DisplayText(std::string_view Bytes) {
  QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
  for (QChar& c : text) {
    if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
      c = u' ';
    }
  }
  return text;
}

TMemoPane::TMemoPane(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  UpdateScrollBars();
}

int TMemoPane::LineHeight() const {
  // Never below 1, so the divisions by the line height in VisibleRows and LineAt cannot divide by
  // zero.
  return std::max(1, fontMetrics().lineSpacing());
}

int TMemoPane::VisibleRows() const {
  // For example, a 104-pixel viewport with 20-pixel lines gives (104 - 4) / 20 = 5 rows, and any
  // smaller result still counts as 1.
  return std::max(1, (viewport()->height() - 2 * kMargin) / LineHeight());
}

void TMemoPane::UpdateScrollBars() {
  // The vertical range is in rows: with 100 rows and 5 in view it runs 0..95. The count is capped
  // at INT_MAX because the bar holds ints. The sideways range is in pixels and comes from widest_.
  const std::size_t count = std::min<std::size_t>(RowCount(), INT_MAX);
  const int rows = VisibleRows();
  QScrollBar& bar = *verticalScrollBar();
  bar.setRange(0, std::max(0, static_cast<int>(count) - rows));
  bar.setPageStep(rows);
  bar.setSingleStep(1);
  QScrollBar& side = *horizontalScrollBar();
  side.setRange(0, std::max(0, widest_ + 2 * kMargin - viewport()->width()));
  side.setPageStep(viewport()->width());
  side.setSingleStep(fontMetrics().averageCharWidth());
}

void TMemoPane::AddLine(std::string_view Bytes) {
  // Append returns how many of the oldest lines the store dropped to stay within its limit. The
  // scroll bar is left for ShowAddedLines to set.
  ForgetFirst(lines_.Append(Bytes));
}

std::size_t TMemoPane::TopRow() const {
  const auto value = static_cast<std::size_t>(verticalScrollBar()->value());
  // Until FollowEnd resets top_shift_, the bar's value still counts rows that have been dropped.
  // For example, value 50 with 3 lines dropped gives row 47, and when more lines were dropped than
  // the value, the result is 0.
  return value > top_shift_ ? value - top_shift_ : 0;
}

bool TMemoPane::AtEnd() const {
  // Compared against the maximum from the last UpdateScrollBars, so this reports where the user's
  // view was before the current change.
  const QScrollBar& bar = *verticalScrollBar();
  return bar.value() >= bar.maximum();
}

void TMemoPane::ForgetFirst(std::size_t Count) {
  // shown_ loses the dropped lines. A selection with both ends among the dropped lines is cleared,
  // and otherwise both ends move up, stopping at 0: anchor 2 and caret 10 with Count 5 become 0
  // and 5.
  if (Count == 0) return;
  shown_ -= std::min(shown_, Count);
  top_shift_ += Count;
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

void TMemoPane::FollowEnd(bool AtEnd) {
  // Read before top_shift_ is reset, because after the reset the bar's value would no longer be
  // corrected for the dropped rows.
  const std::size_t top = TopRow();
  top_shift_ = 0;
  UpdateScrollBars();
  // Follow the end only when the view was there: a user who scrolled up stays on his lines.
  QScrollBar& bar = *verticalScrollBar();
  bar.setValue(AtEnd ? bar.maximum() : static_cast<int>(std::min<std::size_t>(top, INT_MAX)));
  viewport()->update();
}

void TMemoPane::ShowAddedLines() {
  // When no line was added but lines were dropped (top_shift_ > 0), the bar still has to be set,
  // so only the case with neither returns early. The end is checked before shown_ grows.
  const std::size_t added = AddedCount();
  if (added == 0 && top_shift_ == 0) return;
  const bool at_end = AtEnd();
  shown_ = lines_.Count();
  FollowEnd(at_end);
  // The count is capped at INT_MAX to fit the signal's int.
  if (added > 0) emit LinesAppended(static_cast<int>(std::min<std::size_t>(added, INT_MAX)));
}

void TMemoPane::DropLastLines(std::size_t Count) {
  const bool at_end = AtEnd();
  // Both selection ends are clamped to the new last line. The selection is cleared when both ends
  // are past it: with 10 lines, dropping 3 clears 8..9 and turns 4..9 into 4..6.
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
  FollowEnd(at_end);
}

void TMemoPane::Clear() {
  // widest_ is reset too, so the sideways range shrinks to fit again. FollowEnd(true) puts the
  // view at row 0.
  lines_.Clear();
  shown_ = 0;
  top_shift_ = 0;
  anchor_.reset();
  caret_ = 0;
  widest_ = 0;
  FollowEnd(true);
}

void TMemoPane::SetHistoryLimit(std::size_t Lines) {
  const bool at_end = AtEnd();
  // SetLimit returns how many of the oldest lines it removed at once.
  ForgetFirst(lines_.SetLimit(Lines));
  FollowEnd(at_end);
}

void TMemoPane::ShowPending(std::string_view Bytes) {
  const bool at_end = AtEnd();
  // Pending rows count in RowCount, so they change the scroll range.
  pending_.Set(Bytes);
  FollowEnd(at_end);
}

void TMemoPane::ClearPending() {
  // Returns early when nothing is pending, so no scroll bar update or repaint is made.
  if (pending_.Empty()) return;
  const bool at_end = AtEnd();
  pending_.Clear();
  FollowEnd(at_end);
}

QStringList TMemoPane::PendingRows() const {
  QStringList rows;
  for (std::size_t i = 0; i < pending_.RowCount(); ++i)
    rows.push_back(DisplayText(pending_.Row(i)));
  return rows;
}

// Averages each channel. For example, black text on a white base gives (127, 127, 127).
QColor TMemoPane::PendingColor() const {
  // Halfway between the text and the background: apart from the lines, still easy to read.
  const QColor text = palette().color(QPalette::Text);
  const QColor base = palette().color(QPalette::Base);
  return QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                (text.blue() + base.blue()) / 2);
}

QString TMemoPane::LineText(std::size_t Index) const {
  // A line that was added but is not shown yet reads as empty.
  if (Index >= shown_) return QString();
  return DisplayText(lines_[Index]);
}

QStringList TMemoPane::Lines() const {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(shown_));
  for (std::size_t i = 0; i < shown_; ++i) lines.push_back(DisplayText(lines_[i]));
  return lines;
}

std::optional<std::pair<std::size_t, std::size_t>> TMemoPane::Selection() const {
  // The pair is ordered whatever the drag direction. Nothing is returned when no lines are shown,
  // even if an anchor is set.
  if (!anchor_ || shown_ == 0) return std::nullopt;
  return std::make_pair(std::min(*anchor_, caret_), std::max(*anchor_, caret_));
}

void TMemoPane::SelectAll() {
  if (shown_ == 0) return;
  anchor_ = 0;
  caret_ = shown_ - 1;
  viewport()->update();
}

QString TMemoPane::SelectedText() const {
  const auto selection = Selection();
  if (!selection) return QString();
  // The lines' bytes joined first and decoded at once: the history is bounded, and so is the text.
  // A CR or LF inside a line shows as a blank, as DisplayText shows it (in the code pages the
  // locale can have, those bytes are never part of another character).
  std::size_t bytes = 0;
  // One extra byte per line for the '\n' that joins it to the next.
  for (std::size_t i = selection->first; i <= selection->second; ++i) bytes += lines_[i].size() + 1;
  QByteArray joined;
  joined.reserve(static_cast<qsizetype>(std::min<std::size_t>(bytes, INT_MAX / 2)));
  for (std::size_t i = selection->first; i <= selection->second; ++i) {
    if (i != selection->first) joined += '\n';
    const qsizetype start = joined.size();
    joined.append(lines_[i].data(), static_cast<qsizetype>(lines_[i].size()));
    // Starts at `start`, so the '\n' separator just appended is kept while the line's own CR and
    // LF bytes become blanks.
    for (qsizetype at = start; at < joined.size(); ++at) {
      if (joined[at] == '\r' || joined[at] == '\n') joined[at] = ' ';
    }
  }
  QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(joined);
  // Separators produced by decoding become blanks, as in DisplayText.
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u' ';
  }
  return text;
}

void TMemoPane::CopySelection() const {
  // With no selection the clipboard is left as it was.
  if (!Selection()) return;
  QGuiApplication::clipboard()->setText(SelectedText());
}

void TMemoPane::contextMenuEvent(QContextMenuEvent* event) {
  // Built for each showing, and gone once it closes.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* copy = menu->addAction(QStringLiteral("Copy"), this, [this] { CopySelection(); });
  // Each action is enabled from the pane's state when the menu opens. Clear only emits
  // ClearRequested, and the owner decides whether to clear.
  copy->setEnabled(Selection().has_value());
  QAction* select_all =
      menu->addAction(QStringLiteral("Select All"), this, [this] { SelectAll(); });
  select_all->setEnabled(shown_ > 0);
  menu->addSeparator();
  QAction* clear =
      menu->addAction(QStringLiteral("Clear"), this, [this] { emit ClearRequested(); });
  clear->setEnabled(lines_.Count() > 0);
  menu->popup(event->globalPos());
  event->accept();
}

std::size_t TMemoPane::LineAt(int y) const {
  // Below the top margin, each LineHeight pixels is one row: with line height 20, y = 45 is row 2.
  // The index is clamped to the shown lines, so a click below the last line or on a pending row
  // picks the last line.
  const long row = std::max(0, y - kMargin) / LineHeight();
  const std::size_t index = TopRow() + static_cast<std::size_t>(row);
  return shown_ == 0 ? 0 : std::min(index, shown_ - 1);
}

void TMemoPane::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int height = LineHeight();
  const int ascent = fontMetrics().ascent();
  const int left = kMargin - horizontalScrollBar()->value();
  const auto selection = Selection();
  const std::size_t first = TopRow();
  // One row past the visible count, so a partly visible last row is drawn too.
  const std::size_t end = std::min(RowCount(), first + static_cast<std::size_t>(VisibleRows()) + 1);
  int widest = widest_;
  for (std::size_t i = first; i < end; ++i) {
    const int top = kMargin + static_cast<int>(i - first) * height;
    // The lines, then the rows of the unfinished text.
    const bool pending = i >= shown_;
    const std::string_view bytes = pending ? pending_.Row(i - shown_) : lines_[i];
    // Before decoding, the bytes are cut to four per drawn character, which bounds the decoding
    // cost of a huge line. The decoded text is then cut to kMaxDrawnChars.
    QString text = DisplayText(bytes.substr(0, 4 * static_cast<std::size_t>(kMaxDrawnChars)));
    if (text.size() > kMaxDrawnChars) text.truncate(kMaxDrawnChars);
    const bool selected = !pending && selection && i >= selection->first && i <= selection->second;
    if (selected) {
      painter.fillRect(QRect(0, top, viewport()->width(), height), palette().highlight());
      painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
      painter.setPen(pending ? PendingColor() : palette().color(QPalette::Text));
    }
    painter.drawText(left, top + ascent, text);
    widest = std::max(widest, fontMetrics().horizontalAdvance(text));
  }
  // widest starts at widest_ and only grows, so the range is set again only when a wider row was
  // drawn.
  if (widest != widest_) {
    widest_ = widest;
    UpdateScrollBars();
  }
}

void TMemoPane::resizeEvent(QResizeEvent* event) {
  QScrollBar& bar = *verticalScrollBar();
  // Read before the base class resizes, because the visible rows and the range change with the
  // size.
  const bool at_end = bar.value() >= bar.maximum();
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  if (at_end) bar.setValue(bar.maximum());
}

void TMemoPane::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::Copy) {
    CopySelection();
  } else if (event == QKeySequence::MoveToStartOfDocument) {
    verticalScrollBar()->setValue(0);
  } else if (event == QKeySequence::MoveToEndOfDocument) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

void TMemoPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || shown_ == 0) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const std::size_t line = LineAt(event->position().toPoint().y());
  // A shift-click extends the selection from the existing anchor. Any other click starts a new
  // selection on the clicked line.
  if (!(event->modifiers() & Qt::ShiftModifier) || !anchor_) anchor_ = line;
  caret_ = line;
  viewport()->update();
}

void TMemoPane::mouseMoveEvent(QMouseEvent* event) {
  // Acts only while the left button is held and a selection has started. The y used for the caret
  // is clamped into the viewport, so the caret lands on the first or last row in view.
  if (!(event->buttons() & Qt::LeftButton) || !anchor_) return;
  const int y = event->position().toPoint().y();
  // Dragging past the edges scrolls.
  if (y < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (y > viewport()->height())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  caret_ = LineAt(std::clamp(y, 0, viewport()->height() - 1));
  viewport()->update();
}

void TMemoPane::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Widths change with the font, so widest_ starts again from 0 and the next paint measures
    // anew.
    widest_ = 0;
    UpdateScrollBars();
  }
}

}  // namespace spawnlink::demo
