#include "LineSplitter.h"

#include <algorithm>

#include "AnsiPos.h"

namespace spawnlink {

void LineSplitter::Feed(std::string_view bytes, std::string_view separator, std::string& lines,
                        std::vector<Span>& spans) {
  if (start_ > 0) {  // drop the lines cut by earlier feeds; what is left is one unfinished line
    buffer_.erase(0, start_);
    scan_from_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
  if (separator.empty()) return;

  // Where a match may begin: after what earlier searches ruled out, unless a match's validity
  // depends on the bytes before it (then from the start of the line, a character boundary).
  std::size_t from = AnsiSearchResumable(separator) ? scan_from_ : start_;
  for (;;) {
    const std::size_t position = AnsiPosFrom(separator, buffer_, from);
    if (position == 0) break;
    const std::size_t at = position - 1;
    spans.push_back(Span{lines.size(), at - start_});
    lines.append(buffer_, start_, at - start_);
    start_ = at + separator.size();
    from = start_;
  }
  const std::size_t tail = separator.size() - 1;  // a separator may straddle the next feed
  scan_from_ = std::max(start_, buffer_.size() > tail ? buffer_.size() - tail : 0);
}

void LineSplitter::Clear() noexcept {
  buffer_.clear();
  start_ = 0;
  scan_from_ = 0;
}

}  // namespace spawnlink
