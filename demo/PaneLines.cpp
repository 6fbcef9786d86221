#include "PaneLines.h"

namespace spawnlink::demo {

TPaneLines::TPaneLines(TMemoPane* pane) : pane_(pane) {}

TPaneLines::~TPaneLines() = default;

void TPaneLines::Add(const String& S) {
  pending_.push_back(S);
  if (flush_posted_) return;
  flush_posted_ = true;
  // Queued to this object: dropped with it if it goes first.
  QMetaObject::invokeMethod(this, &TPaneLines::Flush, Qt::QueuedConnection);
}

void TPaneLines::Flush() {
  flush_posted_ = false;
  pane_->AppendLines(pending_);
}

}  // namespace spawnlink::demo
