#include "PaneLines.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "QtMainThreadWake.h"

namespace spawnlink::demo {

namespace {

// One turn inserts at least this many lines, then goes on while it is within its time.
constexpr std::size_t kMinLinesPerTurn = 1024;
constexpr qint64 kTurnBudgetNs = 8'000'000;
// Deliveries are held back above the first mark and let go again below the second.
constexpr std::size_t kHoldBackLines = 65536;
constexpr std::size_t kLetGoLines = 16384;

}  // namespace

TPaneLines::TPaneLines(QPlainTextEdit* pane)
    : pane_(pane), decoder_(QStringConverter::System, QStringConverter::Flag::Stateless) {}

TPaneLines::~TPaneLines() { HoldDeliveries(false); }

QString TPaneLines::DisplayText(const String& S) {
  QString text = decoder_.decode(QByteArrayView(S.data(), static_cast<qsizetype>(S.size())));
  // One appended line is one line of the pane: a CR or LF inside it (a line cut at another
  // separator) would otherwise start a new paragraph.
  for (QChar& c : text) {
    if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
      c = u' ';
    }
  }
  return text;
}

void TPaneLines::Add(const String& S) {
  pending_.push_back(S);
  PostFlush();
  if (pending_.size() > kHoldBackLines) HoldDeliveries(true);
}

void TPaneLines::PostFlush() {
  if (flush_posted_) return;
  flush_posted_ = true;
  // Queued to this object: dropped with it if it goes first.
  QMetaObject::invokeMethod(this, &TPaneLines::Flush, Qt::QueuedConnection);
}

void TPaneLines::HoldDeliveries(bool hold) {
  if (hold == holding_) return;
  holding_ = hold;
  if (hold) {
    TQtMainThreadWake::HoldDeliveries();
  } else {
    TQtMainThreadWake::LetGoDeliveries();
  }
}

void TPaneLines::Flush() {
  flush_posted_ = false;
  if (pending_.empty()) return;
  QElapsedTimer clock;
  clock.start();
  QScrollBar& bar = *pane_->verticalScrollBar();
  const bool at_end = bar.value() >= bar.maximum();

  QTextCursor cursor(pane_->document());
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  std::size_t inserted = 0;
  while (!pending_.empty()) {
    // The pane starts with one empty paragraph: the first line goes into it.
    if (inserted_any_) cursor.insertBlock();
    cursor.insertText(DisplayText(pending_.front()));
    pending_.pop_front();
    inserted_any_ = true;
    ++inserted;
    if (inserted >= kMinLinesPerTurn && inserted % 256 == 0 && clock.nsecsElapsed() > kTurnBudgetNs) {
      break;
    }
  }
  cursor.endEditBlock();
  // Follow the end only when the view was there: a user who scrolled up stays where he is.
  if (at_end) bar.setValue(bar.maximum());

  if (!pending_.empty()) PostFlush();
  if (pending_.size() < kLetGoLines) HoldDeliveries(false);
}

QStringList TPaneLines::Lines() const {
  QStringList lines;
  const QTextDocument* document = pane_->document();
  if (inserted_any_) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      lines.push_back(block.text());
    }
  }
  return lines;
}

}  // namespace spawnlink::demo
