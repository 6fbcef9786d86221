#include "PaneLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace spawnlink::demo {

TPaneLines::TPaneLines(QPlainTextEdit* pane)
    : pane_(pane), decoder_(QStringConverter::System, QStringConverter::Flag::Stateless) {}

TPaneLines::~TPaneLines() = default;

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
  if (pending_count_ > 0) pending_ += u'\n';
  pending_ += DisplayText(S);
  ++pending_count_;
  if (!flush_posted_) {
    flush_posted_ = true;
    // Queued to this object: dropped with it if it goes first.
    QMetaObject::invokeMethod(this, &TPaneLines::Flush, Qt::QueuedConnection);
  }
}

void TPaneLines::Flush() {
  flush_posted_ = false;
  if (pending_count_ == 0) return;
  QString text;
  text.swap(pending_);
  pending_count_ = 0;
  // A pane that shows only one empty line counts as empty to appendPlainText, which would then
  // write into that line instead of below it.
  if (inserted_any_ && pane_->document()->isEmpty()) text.prepend(u'\n');
  inserted_any_ = true;
  // appendPlainText keeps the view at the end when it was there, and leaves it where the user
  // scrolled to otherwise.
  pane_->appendPlainText(text);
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
