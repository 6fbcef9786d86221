#include "PendingTail.h"

namespace spawnlink::demo {

namespace {

// What a row of a terminal shows of `Row`: the part after its last CR that is followed by text
// (a CR at its end only moves back to the row's start).
std::string_view Visible(std::string_view Row) {
  while (!Row.empty() && Row.back() == '\r') Row.remove_suffix(1);
  const std::size_t cr = Row.rfind('\r');
  return cr == std::string_view::npos ? Row : Row.substr(cr + 1);
}

}  // namespace

void TPendingTail::Set(std::string_view Text) {
  rows_.clear();
  text_.assign(Text);
  if (text_.empty()) return;
  const std::string_view text = text_;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) break;
    rows_.push_back(Visible(text.substr(start, lf - start)));
    start = lf + 1;
  }
  // The text after the last LF is the row the cursor is on; after a final LF it is empty, and
  // still shows (the cursor waits on a new row).
  rows_.push_back(Visible(text.substr(start)));
}

void TPendingTail::Clear() noexcept {
  rows_.clear();
  text_.clear();
}

}  // namespace spawnlink::demo
