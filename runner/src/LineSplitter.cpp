#include "LineSplitter.h"

#include <algorithm>
#include <cstring>

#include "AnsiPos.h"

namespace spawnlink {

void LineSplitter::Cut(std::string_view buffer, const Rules& rules, std::vector<Span>& spans) {
  if (rules.uncut) return TakeAll(buffer, spans);
  if (rules.lone_cr) return CutAnyEnd(buffer, rules, spans, false);
  Search(buffer, rules, spans, false);
}

void LineSplitter::Finish(std::string_view buffer, const Rules& rules, std::vector<Span>& spans) {
  if (rules.uncut) return TakeAll(buffer, spans);
  if (rules.lone_cr) return CutAnyEnd(buffer, rules, spans, true);
  Search(buffer, rules, spans, true);
}

void LineSplitter::TakeAll(std::string_view buffer, std::vector<Span>& spans) {
  if (buffer.size() > start_) spans.push_back(Span{start_, buffer.size() - start_, End::kPiece});
  start_ = scan_from_ = buffer.size();
}

void LineSplitter::EndAtCR(std::string_view buffer, const Rules& rules, std::vector<Span>& spans) {
  if (!WaitsAtCR(buffer, rules)) return;
  AddAnyEnd(spans, buffer.size() - 1 - start_, End::kLoneCR);
  start_ = scan_from_ = buffer.size();
  carried_ = 0;
  after_cr_ = true;
}

std::size_t LineSplitter::WholeCharacters(std::string_view text) {
  // A character still arriving is the text's last and is no longer than a few bytes: step back
  // until the byte before the end lies in a whole character.
  std::size_t end = text.size();
  while (end > 0 && AnsiCharStart(text, 0, end - 1, true) == std::string_view::npos) --end;
  return end;
}

void LineSplitter::AddAnyEnd(std::vector<Span>& spans, std::size_t length, End end) {
  spans.push_back(Span{start_, length, end, over_cr_});
  over_cr_ = end == End::kLoneCR;
}

void LineSplitter::CutAnyEnd(std::string_view buffer, const Rules& rules, std::vector<Span>& spans,
                             bool at_end) {
  // CR and LF are never part of a multibyte character, so the search is a plain byte search; only
  // a cut at the maximum length looks for character boundaries.
  const std::size_t size = buffer.size();
  if (after_cr_ && size > start_) {
    // The first byte after a CR that EndAtCR took as lone: a LF makes the two a CR LF, which that
    // CR has ended already.
    after_cr_ = false;
    if (buffer[start_] == '\n') {
      scan_from_ = ++start_;
      over_cr_ = false;  // the row is ended: the next line starts a row of its own
    }
  }
  std::size_t from = std::max(scan_from_, start_);
  std::size_t waiting_cr = std::string_view::npos;  // a last CR that the next bytes decide
  for (;;) {
    std::size_t found = buffer.find_first_of("\r\n", from);
    End end = End::kSeparator;
    std::size_t next = found + 1;
    if (found != std::string_view::npos && buffer[found] == '\r') {
      if (found + 1 < size) {
        if (buffer[found + 1] == '\n') {
          end = End::kCRSeparator;
          next = found + 2;
        } else {
          end = End::kLoneCR;
        }
      } else if (at_end) {
        end = End::kLoneCR;
      } else {
        waiting_cr = found;
        found = std::string_view::npos;
      }
    }
    std::size_t limit = std::string_view::npos;  // first byte past the maximum length
    if (rules.max_length != 0) {
      limit = start_ + (rules.max_length > carried_ ? rules.max_length - carried_ : 0);
    }
    if (found != std::string_view::npos && found <= limit) {
      AddAnyEnd(spans, found - start_, end);
      start_ = from = next;
      carried_ = 0;
      continue;
    }
    // No line end within the maximum length: cut there, unless the line may still end within it
    // (at a waiting CR, or with bytes still to come).
    const std::size_t known = waiting_cr != std::string_view::npos ? waiting_cr : size;
    if (limit == std::string_view::npos || known <= limit) break;
    std::size_t cut = limit;
    if (limit > start_) {
      const std::size_t char_start = AnsiCharStart(buffer, start_, limit, !at_end);
      if (char_start == std::string_view::npos) break;
      if (char_start > start_) cut = char_start;
    }
    AddAnyEnd(spans, cut - start_, End::kMaxLength);
    start_ = cut;
    carried_ = 0;
    from = std::max(from, start_);
    waiting_cr = std::string_view::npos;
  }
  scan_from_ = waiting_cr != std::string_view::npos ? waiting_cr : std::max(start_, size);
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
  if (resumable && !at_end && CutPlain(buffer, rules, spans)) return;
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
      spans.push_back(
          Span{start_, end - start_, end < found ? End::kCRSeparator : End::kSeparator});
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
    spans.push_back(Span{start_, cut - start_, End::kMaxLength});
    start_ = cut;
    carried_ = 0;
    from = std::max(from, start_);
  }
  const std::size_t tail = separator.size() - 1;  // a separator may straddle the next bytes
  scan_from_ = std::max(start_, buffer.size() > tail ? buffer.size() - tail : 0);
}

bool LineSplitter::CutPlain(std::string_view buffer, const Rules& rules, std::vector<Span>& spans) {
  // Every byte is a character of its own as far as the separator goes: a search for its first
  // byte, then a comparison of the rest, with nothing per line beyond the cut itself. A line that
  // reaches the maximum length is left to the full search. The state is kept in locals and the
  // spans are gathered in small runs, so that the loop does not go through memory per line.
  const char* const data = buffer.data();
  const std::size_t size = buffer.size();
  const char* const separator = rules.separator.data();
  const std::size_t length = rules.separator.size();
  const std::size_t max_length = rules.max_length == 0 ? std::string_view::npos : rules.max_length;
  constexpr std::size_t kRun = 64;
  Span run[kRun];
  std::size_t in_run = 0;
  std::size_t start = start_;
  std::size_t carried = carried_;
  std::size_t from = scan_from_;
  bool within_max = true;
  while (size >= length && from <= size - length) {
    const void* hit = std::memchr(data + from, separator[0], size - length - from + 1);
    if (hit == nullptr) break;
    const std::size_t found = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (length > 1 && std::memcmp(data + found + 1, separator + 1, length - 1) != 0) {
      from = found + 1;
      continue;
    }
    std::size_t end = found;
    if (rules.drop_cr && found > start && data[found - 1] == '\r') --end;
    if (end - start + carried > max_length) {
      within_max = false;
      from = found;
      break;
    }
    run[in_run++] = Span{start, end - start, end < found ? End::kCRSeparator : End::kSeparator};
    if (in_run == kRun) {
      spans.insert(spans.end(), run, run + in_run);
      in_run = 0;
    }
    start = found + length;
    carried = 0;
    from = start;
  }
  spans.insert(spans.end(), run, run + in_run);
  start_ = start;
  carried_ = carried;
  if (!within_max) {
    scan_from_ = from;
    return false;
  }
  const std::size_t tail = length - 1;  // a separator may straddle the next bytes
  scan_from_ = std::max(start, size > tail ? size - tail : 0);
  return size - start + carried <= max_length;
}

}  // namespace spawnlink
