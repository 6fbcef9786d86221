#pragma once
// TPaneSink: a pane of the window as the form's logic writes it. Lines are appended (TStrings,
// also by the runner); the last ones can be taken back, to draw a progress line in place; the
// pane can be emptied; and it keeps at most a set number of lines, dropping the oldest first.
#include <cstddef>

#include <spawnlink/Strings.h>

namespace spawnlink::demo {

class TPaneSink : public TStrings {
 public:
  // Removes the last `Count` lines (all of them when it holds fewer).
  virtual void DropLast(std::size_t Count) = 0;
  // Removes every line.
  virtual void Clear() = 0;
  // Keeps at most `Rows` lines (at least 1), dropping the oldest at once and from then on.
  virtual void SetHistoryLimit(std::size_t Rows) = 0;
};

}  // namespace spawnlink::demo
