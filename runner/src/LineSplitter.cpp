#include "LineSplitter.h"

#include <algorithm>

#include "AnsiPos.h"

namespace spawnlink {

void LineSplitter::Cut(std::string_view buffer, std::string_view separator,
                       std::vector<Span>& spans) {
  Search(buffer, separator, spans, false);
}

void LineSplitter::Finish(std::string_view buffer, std::string_view separator,
                          std::vector<Span>& spans) {
  Search(buffer, separator, spans, true);
}

void LineSplitter::Search(std::string_view buffer, std::string_view separator,
                          std::vector<Span>& spans, bool at_end) {
  if (separator.empty()) return;
  // Where a match may begin: after what earlier searches ruled out, unless a match's validity
  // depends on the bytes before it (then from the start of the line, a character boundary). In
  // the first case the multibyte-aware search is a plain byte search, done here without a call
  // per line.
  const bool resumable = AnsiSearchResumable(separator);
  std::size_t from = resumable ? scan_from_ : start_;
  for (;;) {
    std::size_t at;
    if (resumable) {
      at = buffer.find(separator, from);
      if (at == std::string_view::npos) break;
    } else {
      bool undecided = false;
      const std::size_t position = at_end ? AnsiPosFrom(separator, buffer, from)
                                          : AnsiPosInPrefix(separator, buffer, from, undecided);
      if (position == 0) break;  // also when undecided: the next search starts at the line again
      at = position - 1;
    }
    spans.push_back(Span{start_, at - start_});
    start_ = at + separator.size();
    from = start_;
  }
  const std::size_t tail = separator.size() - 1;  // a separator may straddle the next bytes
  scan_from_ = std::max(start_, buffer.size() > tail ? buffer.size() - tail : 0);
}

}  // namespace spawnlink
