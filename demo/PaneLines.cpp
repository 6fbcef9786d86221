#include "PaneLines.h"

namespace spawnlink::demo {

TPaneLines::TPaneLines(TMemoPane* pane) : pane_(pane) {}

TPaneLines::~TPaneLines() = default;

void TPaneLines::Add(const String& S) {
  pane_->AddLine(S);
  if (flush_posted_) return;
  flush_posted_ = true;
  // Queued to this object: dropped with it if it goes first.
  QMetaObject::invokeMethod(this, &TPaneLines::Flush, Qt::QueuedConnection);
}

void TPaneLines::Flush() {
  flush_posted_ = false;
  pane_->ShowAddedLines();
}

}  // namespace spawnlink::demo
