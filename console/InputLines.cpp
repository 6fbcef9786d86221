/*
 * Splits fed bytes into lines at LF, keeping any tail without one in pending_ until more bytes or
 * TakeRest claim it.
 */
#include "InputLines.h"

namespace spawnlink::console {

void InputLines::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    pending_.append(bytes.substr(0, lf));
    bytes.remove_prefix(lf + 1);
    // Only one CR right before the LF is dropped: "a\r\r\n" gives "a\r".
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    // Moved out first: the callback may feed more input.
    const std::string line = std::move(pending_);
    pending_.clear();
    on_line_(line);
  }
}

std::string InputLines::TakeRest() {
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

}  // namespace spawnlink::console
