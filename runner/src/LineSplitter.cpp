#include "LineSplitter.h"

#include <algorithm>

#include "AnsiPos.h"

namespace spawnlink {

void LineSplitter::Cut(std::string_view buffer, const Rules& rules, std::vector<Span>& spans) {
  Search(buffer, rules, spans, false);
}

void LineSplitter::Finish(std::string_view buffer, const Rules& rules, std::vector<Span>& spans) {
  Search(buffer, rules, spans, true);
}

void LineSplitter::Search(std::string_view buffer, const Rules& rules, std::vector<Span>& spans,
                          bool at_end) {
  const std::string_view separator = rules.separator;
  if (separator.empty()) return;
  // Where a match may begin: after what earlier searches ruled out, unless a match's validity
  // depends on the bytes before it (then from the start of the line, a character boundary). In
  // the first case the multibyte-aware search is a plain byte search, done here without a call
  // per line.
  const bool resumable = AnsiSearchResumable(separator);
  std::size_t from = resumable ? scan_from_ : start_;
  // The next separator found and not yet cut at (`found`), or none up to the end of the buffer
  // (`searched`). A line cut at the maximum length ends on a character boundary, so a separator
  // found beyond it stays valid and is not searched for again.
  std::size_t found = std::string_view::npos;
  bool searched = false;
  // A separator with a CR before it may begin one byte earlier; so many bytes past a point tell
  // that no separator begins there.
  const std::size_t lookahead = separator.size() + (rules.drop_cr ? 1 : 0);
  for (;;) {
    if (found == std::string_view::npos && !searched) {
      if (resumable) {
        found = buffer.find(separator, from);
      } else {
        bool undecided = false;
        const std::size_t position = at_end ? AnsiPosFrom(separator, buffer, from)
                                            : AnsiPosInPrefix(separator, buffer, from, undecided);
        // Also when undecided: the next search starts at the line again.
        found = position == 0 ? std::string_view::npos : position - 1;
      }
      searched = found == std::string_view::npos;
    }
    // Where the line ends, with a CR before the separator (a character of its own) left out.
    std::size_t end = found;
    if (found != std::string_view::npos && rules.drop_cr && found > start_ &&
        buffer[found - 1] == '\r' &&
        (resumable || AnsiCharStart(buffer, start_, found - 1, false) == found - 1)) {
      --end;
    }
    std::size_t limit = std::string_view::npos;  // first byte past the maximum length
    if (rules.max_length != 0) {
      limit = start_ + (rules.max_length > carried_ ? rules.max_length - carried_ : 0);
    }
    if (found != std::string_view::npos && end <= limit) {
      spans.push_back(Span{start_, end - start_});
      start_ = found + separator.size();
      carried_ = 0;
      from = start_;
      found = std::string_view::npos;
      continue;
    }
    // No separator within the maximum length: cut there once no separator can begin at it.
    const bool past_limit =
        limit != std::string_view::npos &&
        (found != std::string_view::npos || buffer.size() >= limit + lookahead ||
         (at_end && buffer.size() > limit));
    if (!past_limit) break;
    std::size_t cut = limit;
    if (limit > start_) {
      // A character that holds the byte at the limit goes to the next line, unless it is the
      // line's first (longer than the maximum by itself): then it is cut. One still arriving
      // waits for its end.
      const std::size_t char_start = AnsiCharStart(buffer, start_, limit, !at_end);
      if (char_start == std::string_view::npos) break;
      if (char_start > start_) {
        cut = char_start;
      } else if (!resumable) {
        // The cut splits a character: its rest begins the next line, where a separator may now
        // begin although it could not inside the character. Search from there again.
        found = std::string_view::npos;
        searched = false;
      }
    }
    spans.push_back(Span{start_, cut - start_});
    start_ = cut;
    carried_ = 0;
    from = std::max(from, start_);
  }
  const std::size_t tail = separator.size() - 1;  // a separator may straddle the next bytes
  scan_from_ = std::max(start_, buffer.size() > tail ? buffer.size() - tail : 0);
}

}  // namespace spawnlink
