// libFuzzer target: LineSplitter::Cut against a naive reference.
//
// The input picks a separator, a code page and a chunking of the text; the text is appended to
// one buffer piece by piece with a Cut after each piece, and at chosen points the lines found so
// far are taken out and the unfinished line is moved to the front followed by Rebase (what the
// reader does between batches). After every Cut the lines cut so far and the unfinished rest must
// be exactly those of the reference over all the text appended so far. Under every line end, the
// lone-CR delay may run out after a piece (EndAtCR): a last CR then ends its line at once, and a
// LF right after it is the rest of that CR LF, so the lines are still those of the whole text.
//
// The reference walks the character boundaries from each line start with mbrlen (an invalid or
// incomplete sequence, and NUL, count as one byte) and takes the first boundary where the
// separator's bytes follow.
//
// Input layout:
//   byte 0     bits 0-2: separator (CRLF, LF, CR, LFLF, LFCR; 5-7 one given in the input)
//              bits 3-4: code page ("C", ja_JP.SJIS, C.UTF-8; one falls back to "C" when missing)
//              bits 5-6: where the reader moves the unfinished line: at the marks of the chunk
//                        bytes, after every Cut, never, or into a new buffer at the marks
//              bit 7:    a rules byte follows
//   (separator given in the input: one length byte, 1-4 bytes)
//   (rules byte: bit 0 a CR before the separator goes with it; bits 1-6 maximum length, 0 none;
//    bit 7 every line end: LF, CR LF and a lone CR, whatever separator byte 0 picked. CRLFOrLF is
//    LF with the CR rule, AnyLineEnd LF with the CR rule and bit 7.)
//   byte       count of chunk bytes (0-15) that follow; each: bits 0-5 piece length - 1,
//              bit 6 the lone-CR delay runs out after this piece (every line end only),
//              bit 7 move the unfinished line after this piece. They repeat over the text.
//   the rest   the text
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "LineSplitter.h"
#include "Printable.h"

namespace {

using spawnlink::LineSplitter;

constexpr const char* kSeparators[] = {"\r\n", "\n", "\r", "\n\n", "\n\r"};

// One line of the reference: its bytes and where the text after its separator begins.
struct RefLine {
  std::size_t begin;
  std::size_t length;
  std::size_t next;
};

// The length of the character at `at`; 0 when `in_prefix` and it is cut off by the end of `text`
// (it may go on in bytes still to come).
std::size_t CharLength(std::string_view text, std::size_t at, bool in_prefix) {
  std::mbstate_t state{};
  const std::size_t r = std::mbrlen(text.data() + at, text.size() - at, &state);
  if (r == static_cast<std::size_t>(-2)) return in_prefix ? 0 : 1;
  if (r == static_cast<std::size_t>(-1) || r == 0) return 1;
  return r;
}

// The lines of `text`. With `in_prefix`, `text` is the beginning of a longer one: no line is cut
// past a character that the end of `text` cuts off, as the bytes after it may still change it.
// With `any_end`, lines end at LF, CR LF and a lone CR instead (a last CR of a prefix waits,
// unless `cr_expired`: its delay ran out and it ends its line).
std::vector<RefLine> ReferenceLines(std::string_view text, std::string_view separator,
                                    bool in_prefix, bool drop_cr = false,
                                    std::size_t max_length = 0, bool any_end = false,
                                    bool cr_expired = false) {
  std::vector<RefLine> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  std::size_t last_char = 0;  // start of the character before `at` (valid when at > start)
  const std::size_t lookahead = any_end ? 1 : separator.size() + (drop_cr ? 1 : 0);
  for (;;) {
    const std::size_t limit = max_length == 0 ? std::string_view::npos : start + max_length;
    if (any_end && at < text.size() && (text[at] == '\n' || text[at] == '\r') && at <= limit) {
      std::size_t next = at + 1;
      if (text[at] == '\r') {
        if (at + 1 == text.size() && in_prefix && !cr_expired) break;  // the next bytes decide
        if (at + 1 < text.size() && text[at + 1] == '\n') next = at + 2;
      }
      lines.push_back(RefLine{start, at - start, next});
      start = next;
      at = start;
      continue;
    }
    if (!any_end && at + separator.size() <= text.size() &&
        text.substr(at, separator.size()) == separator) {
      std::size_t end = at;
      if (drop_cr && at > start && last_char == at - 1 && text[at - 1] == '\r') end = at - 1;
      if (end <= limit) {
        lines.push_back(RefLine{start, end - start, at + separator.size()});
        start = at + separator.size();
        at = start;
        continue;
      }
    }
    if (at >= text.size()) break;
    const std::size_t length = CharLength(text, at, in_prefix);
    if (limit != std::string_view::npos && at + (length == 0 ? text.size() - at : length) > limit) {
      // No separator ends the line within the maximum: it is cut once that is settled.
      if (in_prefix ? text.size() < limit + lookahead : text.size() <= limit) break;
      if (length == 0) break;  // the character's end is not known yet
      // A CR at the maximum that the separator follows ends the line at the maximum.
      const bool cr_then_separator = !any_end && drop_cr && length == 1 && text[at] == '\r' &&
                                     text.substr(at + 1, separator.size()) == separator;
      if (!cr_then_separator) {
        const std::size_t cut = at == start ? limit : at;
        lines.push_back(RefLine{start, cut - start, cut});
        start = cut;
        at = cut;
        continue;
      }
    }
    if (length == 0) break;
    last_char = at;
    at += length;
  }
  return lines;
}

using spawnlink::fuzz::Printable;

[[noreturn]] void Mismatch(const char* what, std::string_view separator, const char* locale,
                           std::string_view text, std::size_t appended, std::size_t line,
                           std::string_view expected, std::string_view got) {
  std::fprintf(stderr,
               "line splitter mismatch: %s\n  separator \"%s\", LC_CTYPE %s\n  text \"%s\"\n"
               "  after %zu bytes, line %zu\n  expected \"%s\"\n  got      \"%s\"\n",
               what, Printable(separator).c_str(), locale, Printable(text).c_str(), appended, line,
               Printable(expected).c_str(), Printable(got).c_str());
  std::abort();
}

const char* UseLocale(unsigned choice) {
  static const bool sjis = std::setlocale(LC_CTYPE, "ja_JP.SJIS") != nullptr ||
                           std::setlocale(LC_CTYPE, "ja_JP.sjis") != nullptr;
  static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  const char* name = "C";
  if (choice == 1 && sjis) name = "ja_JP.SJIS";
  if (choice == 2 && utf8) name = "C.UTF-8";
  if (std::setlocale(LC_CTYPE, name) == nullptr) std::setlocale(LC_CTYPE, name = "C");
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_CTYPE, "ja_JP.SJIS") == nullptr &&
      std::setlocale(LC_CTYPE, "ja_JP.sjis") == nullptr) {
    std::fprintf(stderr, "line splitter fuzzer: no Shift-JIS locale, its inputs run with C\n");
  }
  std::setlocale(LC_CTYPE, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const unsigned head = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);

  std::string separator;
  if ((head & 7) < 5) {
    separator = kSeparators[head & 7];
  } else {
    if (input.empty()) return 0;
    const std::size_t length = static_cast<unsigned char>(input[0]) % 4 + 1;
    input.remove_prefix(1);
    if (input.size() < length) return 0;
    separator = input.substr(0, length);
    input.remove_prefix(length);
  }
  bool drop_cr = false;
  std::size_t max_length = 0;
  bool any_end = false;
  if ((head & 0x80) != 0) {
    if (input.empty()) return 0;
    const unsigned rules = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    drop_cr = (rules & 1) != 0;
    max_length = (rules >> 1) & 0x3f;
    any_end = (rules & 0x80) != 0;
  }
  if (any_end) {
    separator = "\n";
    drop_cr = true;
  }
  const LineSplitter::Rules cutting{separator, drop_cr, max_length, any_end};
  const char* locale = UseLocale((head >> 3) & 3);
  const unsigned moves = (head >> 5) & 3;  // 0 at marks, 1 every Cut, 2 never, 3 new buffer

  if (input.empty()) return 0;
  const std::size_t chunk_count = static_cast<unsigned char>(input[0]) % 16;
  input.remove_prefix(1);
  if (input.size() < chunk_count) return 0;
  const std::string_view chunks = input.substr(0, chunk_count);
  const std::string_view text = input.substr(chunk_count);

  // The lines of the whole text, once it has ended; the lines known after each piece must be the
  // first of them.
  const std::vector<RefLine> final_lines =
      ReferenceLines(text, separator, false, drop_cr, max_length, any_end);

  LineSplitter splitter;
  std::string buffer;
  std::vector<LineSplitter::Span> spans;  // cut since the last move, offsets into `buffer`
  std::size_t taken = 0;                  // lines taken out before the last move
  std::size_t appended = 0;               // bytes of `text` appended so far

  // Compares the lines cut so far and the unfinished rest with `expected`: lines one by one
  // first, so that a line cut too early shows as that line.
  auto check = [&](const std::vector<RefLine>& expected) {
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const std::size_t index = taken + i;
      const std::string_view want = index < expected.size()
                                        ? text.substr(expected[index].begin, expected[index].length)
                                        : std::string_view("<no line>");
      if (spans[i].offset > buffer.size() || spans[i].length > buffer.size() - spans[i].offset) {
        Mismatch("a span outside the buffer", separator, locale, text, appended, index, want, "");
      }
      const std::string_view got =
          std::string_view(buffer).substr(spans[i].offset, spans[i].length);
      if (index >= expected.size()) {
        Mismatch("a line too many", separator, locale, text, appended, index, want, got);
      }
      if (got != want) {
        Mismatch("a line differs", separator, locale, text, appended, index, want, got);
      }
    }
    const std::size_t complete = expected.size();
    const std::size_t rest_begin = complete == 0 ? 0 : expected[complete - 1].next;
    if (taken + spans.size() != complete) {
      const std::string got_count = std::to_string(taken + spans.size()) + " lines";
      Mismatch("the number of lines cut differs", separator, locale, text, appended, complete,
               std::to_string(complete) + " lines", got_count);
    }
    const std::string_view want_rest = text.substr(rest_begin, appended - rest_begin);
    const std::size_t start = splitter.LineStart();
    const std::string_view got_rest = start <= buffer.size()
                                          ? std::string_view(buffer).substr(start)
                                          : std::string_view("<past end>");
    if (got_rest != want_rest) {
      Mismatch("the unfinished line differs", separator, locale, text, appended, complete,
               want_rest, got_rest);
    }
  };

  std::size_t piece = 0;
  while (appended < text.size()) {
    const unsigned chunk =
        chunks.empty() ? 0x3f : static_cast<unsigned char>(chunks[piece % chunks.size()]);
    ++piece;
    const std::size_t length = std::min<std::size_t>((chunk & 0x3f) + 1, text.size() - appended);
    buffer.append(text.substr(appended, length));
    appended += length;
    splitter.Cut(buffer, cutting, spans);

    // Every line that the text so far settles is cut now, and no other.
    const std::vector<RefLine> now =
        ReferenceLines(text.substr(0, appended), separator, true, drop_cr, max_length, any_end);
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (i >= final_lines.size() || now[i].next != final_lines[i].next) {
        Mismatch("the reference is not a prefix of itself", separator, locale, text, appended, i,
                 "", "");
      }
    }
    check(now);

    if (any_end && (chunk & 0x40) != 0) {
      // The delay runs out: a last CR ends its line now. A LF that comes next, right after it,
      // ends no line: the reference over the longer text finds the CR LF there.
      splitter.EndAtCR(buffer, cutting, spans);
      check(ReferenceLines(text.substr(0, appended), separator, true, drop_cr, max_length, any_end,
                           true));
    }
    const std::size_t start = splitter.LineStart();

    const bool move = moves == 1 || ((moves == 0 || moves == 3) && (chunk & 0x80) != 0);
    if (move) {
      taken += spans.size();
      spans.clear();
      if (moves == 3) {
        std::string fresh(buffer.substr(start));
        buffer.swap(fresh);
      } else {
        buffer.erase(0, start);
      }
      splitter.Rebase();
    }
  }
  // At the end, what the end settles is cut too: then every line of the whole text is there.
  splitter.Finish(buffer, cutting, spans);
  check(final_lines);
  return 0;
}
