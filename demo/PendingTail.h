#pragma once
// TPendingTail: the unfinished text at the end of a pane's stream (a prompt, a progress line),
// kept apart from the pane's lines and cut into the rows it shows as: a new row at each LF (a CR
// right before it dropped), and in each row only what follows its last lone CR, as a terminal
// would show a line drawn over itself ("50%\r60%" shows "60%"). Empty when nothing is pending.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace spawnlink::demo {

class TPendingTail {
 public:
  // Replaces the text; an empty text shows nothing.
  void Set(std::string_view Text);
  void Clear() noexcept;

  bool Empty() const noexcept { return rows_.empty(); }
  std::size_t RowCount() const noexcept { return rows_.size(); }
  // Valid until the next Set or Clear.
  std::string_view Row(std::size_t Index) const { return rows_[Index]; }

 private:
  std::string text_;
  std::vector<std::string_view> rows_;
};

}  // namespace spawnlink::demo
